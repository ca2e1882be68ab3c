// The commands of veltara-tlm: csv, records, frames and summary over the capture files of one
// load, and listen.
#pragma once

#include <span>

#include "cli/text_escapes.h"
#include "cli/tlm_options.h"

namespace veltara::cli {

// argv as main() receives it; returns the process exit code (0 all well, 1 a file could not
// be read or the output not written, 2 a usage error).
int RunTlm(int argc, const char* const* argv);

// Every command of the tool, in the order of --help.
std::span<const CommandInfo> Commands();

}  // namespace veltara::cli
