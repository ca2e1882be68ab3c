#include "live/reception_framer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/kiss_encoder.h"

namespace veltara::live {

namespace {

std::int64_t SystemClockMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QByteArray ReceptionStampFrame(std::int64_t millisecondsUtc) {
    const auto text = decoding::FormatUtcMilliseconds(
                          static_cast<std::uint64_t>(std::max<std::int64_t>(0, millisecondsUtc)))
                          .value_or(std::string());
    std::vector<std::uint8_t> frame;
    decoding::AppendKissFrame(
        frame, decoding::kTimeStampCommand,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return QByteArray(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

ReceptionFramer::ReceptionFramer() : ReceptionFramer(SystemClockMilliseconds) {}

ReceptionFramer::ReceptionFramer(Clock clock) : clock_(std::move(clock)) {}

void ReceptionFramer::StartConnection() {
    frame_.clear();
    started_ = false;
    oversize_ = false;
    streamStamps_ = false;
}

std::size_t ReceptionFramer::Feed(QByteArrayView chunk, QByteArray& out) {
    completed_ = 0;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    const char fend = static_cast<char>(decoding::kFend);
    while (p < end) {
        const auto* f =
            static_cast<const char*>(std::memchr(p, fend, static_cast<std::size_t>(end - p)));
        const char* stop = f != nullptr ? f : end;
        if (started_ && !oversize_) {
            const auto count = static_cast<std::size_t>(stop - p);
            if (static_cast<std::size_t>(frame_.size()) + count > kMaxFrameBytes) {
                oversize_ = true;
                frame_.clear();
            } else {
                frame_.append(p, static_cast<qsizetype>(count));
            }
        }
        if (f == nullptr) {
            break;
        }
        if (started_) {
            EndFrame(out);
        }
        started_ = true;
        p = f + 1;
    }
    return completed_;
}

void ReceptionFramer::EndFrame(QByteArray& out) {
    if (oversize_) {
        ++dropped_;
        oversize_ = false;
        frame_.clear();
        return;
    }
    if (frame_.isEmpty()) {
        return;
    }
    ++completed_;
    if (static_cast<std::uint8_t>(frame_[0]) == decoding::kTimeStampCommand) {
        streamStamps_ = true;
    }
    if (!streamStamps_) {
        out.append(ReceptionStampFrame(clock_()));
    }
    out.append(static_cast<char>(decoding::kFend));
    out.append(frame_);
    out.append(static_cast<char>(decoding::kFend));
    frame_.clear();
}

}  // namespace veltara::live
