// The layout of VeltaraSat-1 (decoding/layout/veltarasat1.yaml), built into the program as the
// text of its file.
#pragma once

#include <string_view>

#include "decoding/layout/layout.h"

namespace veltara::decoding::layout {

// The file's text, byte for byte.
std::string_view BuiltInLayoutText();

// The built-in layout, read and checked once; the file is part of the build, so a fault in it
// is a fault of the program (a test reads it).
const Layout& BuiltInLayout();

}  // namespace veltara::decoding::layout
