// What a layout must not hold, beyond its form: quantities whose bits overlap, a quantity
// beyond its frame type's length, two frame types whose rules both match one frame, derived
// quantities that name no quantity of their frame type or depend on themselves, captions or
// frame type names given twice.
#pragma once

#include <vector>

#include "decoding/layout/layout.h"
#include "decoding/layout/layout_reader.h"

namespace veltara::decoding::layout {

// Checks layout and resolves its expressions (and their evaluation order) on the way; errors
// are appended.
void CheckLayout(Layout& layout, std::vector<LayoutError>& errors);

// Whether some frame could be of both frame types: no position where their rules ask for
// different bytes, and lengths that both allow.
bool RulesOverlap(const FrameType& a, const FrameType& b);

}  // namespace veltara::decoding::layout
