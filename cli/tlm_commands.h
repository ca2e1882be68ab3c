// The commands of veltara-tlm: csv, records, frames and summary over the capture files of one
// load, and listen.
#pragma once

#include <span>

#include "cli/text_escapes.h"
#include "cli/tlm_options.h"
#include "decoding/capture_decoder.h"

namespace veltara::cli {

// Frames from elsewhere than capture files (an archive range): decoded in place of the one
// capture that the command line names.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    virtual std::string Name() const = 0;
    virtual decoding::FileResult Decode(decoding::CaptureDecoder& decoder) = 0;
    // What summary says of the source after its totals.
    virtual void AppendSummary(std::string& out) = 0;
};

// argv as main() receives it; returns the process exit code (0 all well, 1 a file could not
// be read or the output not written, 2 a usage error).
int RunTlm(int argc, const char* const* argv, FrameSource* source = nullptr);

// Every command of the tool, in the order of --help.
std::span<const CommandInfo> Commands();

}  // namespace veltara::cli
