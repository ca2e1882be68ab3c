// The commands of veltara-tlm: csv, records, frames and summary over the capture files of one
// load.
#pragma once

#include <string>
#include <string_view>

namespace veltara::cli {

// argv as main() receives it; returns the process exit code (0 all well, 1 a file could not
// be read or the output not written, 2 a usage error).
int RunTlm(int argc, const char* const* argv);

// JSON string literal of text, quotes included. Bytes of 0x80 and above are taken as
// Latin-1 characters when latin1 is true (time-stamp texts), else passed through as UTF-8.
std::string JsonString(std::string_view text, bool latin1 = false);

}  // namespace veltara::cli
