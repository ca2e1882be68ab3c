// veltara-tlm layout check|show|export: a team's layout file checked, a layout's table printed,
// the built-in layout written out as the starting point of a team's own.
#pragma once

#include <optional>

namespace veltara::cli {

// Runs `veltara-tlm layout ...` and returns its exit status; nullopt when the command is
// another one.
std::optional<int> RunLayoutCommand(int argc, const char* const* argv);

}  // namespace veltara::cli
