#include "archive/archive_stream.h"

#include "archive/schema.h"
#include "decoding/kiss_encoder.h"

namespace veltara::archive {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
}  // namespace

void ArchiveStream::Append(const StoredFrame& frame, std::vector<std::uint8_t>& out) {
    std::string stamp = StampTextOf(frame.time);
    if (first_ || stamp != lastStamp_) {
        first_ = false;
        lastStamp_ = stamp;
        if (frame.time.precise && frame.time.stampText.empty() && frame.time.ms &&
            *frame.time.ms >= 0) {
            // The 8-byte stamp reads back as exactly the canonical text with milliseconds.
            std::uint8_t binary[8];
            for (int k = 0; k < 8; ++k) {
                binary[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(*frame.time.ms) >>
                                                      (8 * (7 - k)));
            }
            decoding::AppendKissFrame(out, decoding::kTimeStampCommand, binary);
        } else {
            // A text without "UTC" in its first field came from a longer text that had it.
            if (!stamp.empty() && stamp.find("UTC") == std::string::npos) {
                stamp += ";UTC";
            }
            decoding::AppendKissFrame(
                out, decoding::kTimeStampCommand,
                std::span(reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size()));
        }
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
    try {
        archive.ReadFrames(range, [&](const StoredFrame& frame) {
            stream.Append(frame, block);
            if (block.size() >= kBlockBytes) {
                decoder.Feed(block);
                block.clear();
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
