// Layout files: YAML that a satellite team writes by hand (docs/layouts.md). Reading builds the
// layout and says what is malformed, with the line of each fault; the checks of
// layout_check.h follow, and a layout with any error is not used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/layout/layout.h"

namespace veltara::decoding::layout {

struct LayoutError {
    std::size_t line = 0;  // 1-based; 0 where the fault has no line (an unreadable file)
    std::string text;
};

struct LayoutLoad {
    std::optional<Layout> layout;  // only when errors is empty
    std::vector<LayoutError> errors;
};

// Only the reading: the layout as written (expressions parsed, not yet resolved) and the
// faults of form; nullopt when the text is no YAML at all.
std::optional<Layout> ReadLayout(std::string_view text, std::vector<LayoutError>& errors);

// Reading and checking; the layout is ready to decode when there are no errors.
LayoutLoad LoadLayout(std::string_view text);
LayoutLoad LoadLayoutFile(const std::filesystem::path& path);

// "line 12: ..." one per line, ordered by line.
std::string ErrorsText(const std::vector<LayoutError>& errors, std::string_view fileName = {});

}  // namespace veltara::decoding::layout
