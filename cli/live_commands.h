// The commands of veltara-tlm that run until stopped: listen (a modem's KISS TCP port) and
// --follow (a capture that grows). Both write their lines as they come and end with status 0
// on SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/output_file.h"
#include "decoding/capture_decoder.h"

namespace veltara::cli {

struct ListenTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string log;                     // empty: no capture log
    std::uint32_t idleLimitSeconds = 0;  // 0: a quiet connection is kept
    std::string archive;                 // empty: what is received is not archived
    std::string station;                 // the name it is archived under
};

// Decodes what the modem serves into sink and hooks until done() holds after a piece, a
// signal, or (status 1, said on stderr) a first connection that fails, a log that cannot be
// written or an output write that fails.
int Listen(int argc, const char* const* argv, const ListenTarget& target,
           decoding::RecordSink& sink, decoding::CaptureDecoder::Hooks hooks, OutputFile& output,
           const std::function<bool()>& done);

struct FollowedFile {
    std::string path;
    std::uint64_t offset = 0;  // bytes of it that decoder has read
};

// Feeds what is appended to the file to decoder, which read it up to offset, until a signal;
// status 1 when the path names no regular file (a pipe, a FIFO) or the output fails.
int Follow(int argc, const char* const* argv, const FollowedFile& file,
           decoding::CaptureDecoder& decoder, OutputFile& output);

}  // namespace veltara::cli
