/*
 * Builds a LiveSession from LivePipelineParts and reads its counters back. The caller's OnHeard
 * hook is chained with the listeners, and the archive then wraps those hooks. The session takes
 * the hooks, clock, worker choice and idle limit, and the archive writer becomes the session's
 * child.
 */
#include "live/live_pipeline.h"

#include <utility>

namespace veltara::live {

LivePipeline BuildLivePipeline(decoding::RecordSink& sink, LivePipelineParts parts) {
    decoding::CaptureDecoder::Hooks hooks = std::move(parts.hooks);
    for (auto& listener : parts.listeners) {
        if (!listener) {
            continue;
        }
        // Each listener wraps the hook built so far. With a hook H and listeners A and B, a frame
        // reaches H, then A, then B. Null listeners are skipped.
        hooks.OnHeard = [inner = std::move(hooks.OnHeard),
                         listener = std::move(listener)](const decoding::HeardFrame& frame) {
            if (inner) {
                inner(frame);
            }
            listener(frame);
        };
    }
    if (parts.archive) {
        // The archive wraps hooks that already call the listeners.
        hooks = ArchiveLiveFrames(std::move(hooks), *parts.archive);
    }
    LivePipeline pipeline;
    pipeline.session =
        std::make_unique<LiveSession>(sink, std::move(hooks), std::move(parts.clock));
    if (parts.decodeOnWorker) {
        pipeline.session->DecodeOnWorker();
    }
    pipeline.session->Link().SetIdleLimit(parts.idleLimit);
    if (parts.archive) {
        // A child of the session: it goes after the session's decoder, which queues to it.
        pipeline.archive = parts.archive.release();
        pipeline.archive->setParent(pipeline.session.get());
    }
    return pipeline;
}

LiveHealth HealthOf(const LivePipeline& pipeline) {
    LiveHealth health;
    // Without a session, every count stays zero.
    if (!pipeline.session) {
        return health;
    }
    const LiveSession& s = *pipeline.session;
    health.received = s.ReceivedFrames();
    health.decoded = s.Frames();
    health.records = s.Records();
    health.rejected = s.RejectedFrames();
    health.dropped = s.DroppedFrames();
    if (pipeline.archive != nullptr) {
        health.archiveAdded = pipeline.archive->FramesAdded();
        health.archiveWritten = pipeline.archive->FramesWritten();
    }
    return health;
}

}  // namespace veltara::live
