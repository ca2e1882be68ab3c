// A live pass, built one way for the window and for veltara-tlm listen: the link and the
// capture log (LiveSession), the decoding into the caller's store, the archive writer and any
// other subscriber of the frames heard (sharing), joined in the order the frames must reach
// them. The callers only wire its signals to what they show and say.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/heard_frame.h"
#include "decoding/record_store.h"
#include "live/archive_writer.h"
#include "live/live_session.h"
#include "live/reception_framer.h"

namespace veltara::live {

struct LivePipelineParts {
    // What the caller keeps of the decoding besides the records (frames shown, written out).
    decoding::CaptureDecoder::Hooks hooks;
    // Null: nothing is archived. Handed to the session, which it outlives no longer.
    std::unique_ptr<ArchiveWriter> archive;
    // Further subscribers of the frames heard (sharing), after the archive.
    std::vector<decoding::HeardFrameSink> listeners;
    // How long a link may stay silent before it is taken for lost; zero: for ever.
    std::chrono::seconds idleLimit{0};
    // The window decodes on a thread of the session's own; listen on the session's thread.
    bool decodeOnWorker = false;
    // Null: the system clock stamps the frames.
    ReceptionFramer::Clock clock;
};

struct LivePipeline {
    std::unique_ptr<LiveSession> session;
    // The session's child (it goes after the session's decoder), or null.
    ArchiveWriter* archive = nullptr;
};

// sink receives the records and outlives the pipeline.
LivePipeline BuildLivePipeline(decoding::RecordSink& sink, LivePipelineParts parts);

// The health of a pass as both front ends show it.
struct LiveHealth {
    std::uint64_t received = 0;  // whole frames the modem sent
    std::uint64_t decoded = 0;   // frames decoded (the stamps put before them included)
    std::uint64_t records = 0;
    std::uint64_t rejected = 0;
    std::uint64_t dropped = 0;  // frames too long to be any
    std::uint64_t archiveAdded = 0;
    std::uint64_t archiveWritten = 0;
    bool operator==(const LiveHealth&) const = default;
};
LiveHealth HealthOf(const LivePipeline& pipeline);

}  // namespace veltara::live
