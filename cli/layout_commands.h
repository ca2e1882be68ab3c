// veltara-tlm layout check|show|export: a team's layout file checked, a layout's table printed,
// the built-in layout written out as the starting point of a team's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltara::cli {

// What `layout --help` shows.
inline constexpr std::string_view kLayoutUsage =
    "Usage: veltara-tlm layout check FILE...      says what is wrong in layout files\n"
    "       veltara-tlm layout show [FILE]        prints a layout's frame types and quantities\n"
    "                                             (the built-in layout without FILE)\n"
    "       veltara-tlm layout export [-o FILE]   writes the built-in layout as YAML\n";

// words: the words after `layout` (check FILE..., show [FILE], export); output: the file of -o.
// Returns the usage error to say, or "".
std::string CheckLayoutWords(const std::vector<std::string>& words, bool output);
// Runs words that CheckLayoutWords took; returns the exit status.
int RunLayout(const std::vector<std::string>& words, const std::string& output);

}  // namespace veltara::cli
