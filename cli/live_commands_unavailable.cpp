// listen and --follow in a build without Qt.
#include <cstdio>

#include "cli/live_commands.h"

namespace veltara::cli {

namespace {
// Shared by both commands: the message goes to stderr and the status is 1, as for any failure of
// the real commands.
int Unavailable() {
    std::fputs("veltara-tlm: listen and --follow are not part of this build (no Qt)\n", stderr);
    return 1;
}
}  // namespace

// Every argument is ignored, so nothing is connected to, decoded or written, whatever the target,
// sink or hooks.
int Listen(int, const char* const*, const ListenTarget&, decoding::RecordSink&,
           decoding::CaptureDecoder::Hooks, OutputFile&, const std::function<bool()>&) {
    return Unavailable();
}

int Follow(int, const char* const*, const FollowedFile&, decoding::CaptureDecoder&, OutputFile&) {
    return Unavailable();
}

}  // namespace veltara::cli
