/*
 * Turns archive frames back into the KISS byte stream that the capture decoder reads, so archived
 * passes decode exactly like capture files. ArchiveStream remembers the time it last wrote and
 * inserts a time-stamp frame only when a frame's time, precision or stamp text changes.
 * DecodeArchiveRange brackets one ReadFrames pass with BeginFile and EndFile, and feeds the stream
 * to the decoder in blocks.
 */
#include "archive/archive_stream.h"

#include "archive/schema.h"
#include "decoding/kiss_encoder.h"

namespace veltara::archive {

namespace {
// The block is fed once it reaches this size, so it can run over by the last frame appended.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
}  // namespace

void ArchiveStream::Append(const StoredFrame& frame, std::vector<std::uint8_t>& out) {
    const ReceptionTime& t = frame.time;
    // first_ forces a time-stamp frame before the very first frame, whatever its time.
    const bool same =
        !first_ && t.ms == lastMs_ && t.precise == lastPrecise_ && t.stampText == lastStampText_;
    if (!same) {
        first_ = false;
        lastMs_ = t.ms;
        lastPrecise_ = t.precise;
        lastStampText_ = t.stampText;
        std::string stamp = StampTextOf(t);
        // A text without "UTC" in its first field came from a longer text that had it.
        if (!stamp.empty() && stamp.find("UTC") == std::string::npos) {
            stamp += ";UTC";
        }
        decoding::AppendKissFrame(
            out, decoding::kTimeStampCommand,
            std::span(reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size()));
    }
    decoding::AppendKissFrame(out, 0, frame.bytes);
}

decoding::FileResult DecodeArchiveRange(Archive& archive, const Range& range,
                                        decoding::CaptureDecoder& decoder,
                                        const std::function<bool()>& cont) {
    decoding::FileResult result;
    result.opened = true;
    ArchiveStream stream;
    std::vector<std::uint8_t> block;
    block.reserve(kBlockBytes + 4096);
    decoder.BeginFile();
    // An ArchiveError ends the reading but is only recorded: the bytes already in the block are
    // still fed and EndFile still runs, so records decoded before the failure or a cancel are
    // kept.
    try {
        archive.ReadFrames(range, [&](const StoredFrame& frame) {
            stream.Append(frame, block);
            if (block.size() >= kBlockBytes) {
                decoder.Feed(block);
                block.clear();
                // cont is asked only after a flush, so a stop takes effect at most one block late.
                if (cont && !cont()) {
                    result.cancelled = true;
                    return false;
                }
            }
            return true;
        });
    } catch (const ArchiveError& e) {
        result.error = e.what();
    }
    decoder.Feed(block);
    result.counters = decoder.EndFile();
    return result;
}

}  // namespace veltara::archive
