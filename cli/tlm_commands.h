// The commands of veltara-tlm: csv, records, frames and summary over the capture files of one
// load.
#pragma once

#include <string>
#include <string_view>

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

// JSON string literal of text, quotes included. Bytes of 0x80 and above are taken as
// Latin-1 characters when latin1 is true (time-stamp texts), else read as UTF-8: a byte that
// is not part of a well-formed sequence (a file name in another encoding) becomes U+FFFD, so
// that every line stays valid JSON.
std::string JsonString(std::string_view text, bool latin1 = false);

// Text from a capture or a file name made safe for a terminal: control characters (C0, DEL,
// C1, whether as one byte or UTF-8 encoded) are shown as \xNN, so that a crafted time stamp
// or file name can neither recolour the terminal nor forge lines. Everything else, other
// bytes of a foreign encoding included, passes as the system gave it.
std::string TerminalText(std::string_view text);

}  // namespace veltara::cli
