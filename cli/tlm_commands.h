// The commands of veltara-tlm, one row each: csv, records, frames, summary and events over the
// frame sources of one load (capture files or an archive range), import, listen, serve and
// share. main() hands the command line to RunTlm, which reads it with the tables of
// tlm_options.h and runs the command's row.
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
