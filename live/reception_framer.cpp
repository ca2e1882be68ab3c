/*
 * Splits a modem's KISS byte stream at FEND into whole frames and passes each on, still escaped,
 * between two FENDs, with a reception time-stamp frame from the clock put before it until the
 * connection shows stamps of its own. Feed finds the FENDs in each chunk and gathers the bytes
 * between them in frame_, which carries over from one chunk to the next. At each closing FEND,
 * EndFrame drops, skips, stamps or passes the frame. StartConnection resets the per-connection
 * state, while the dropped count runs on across connections.
 */
#include "live/reception_framer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/kiss_deframer.h"
#include "decoding/kiss_encoder.h"

namespace veltara::live {

namespace {

std::int64_t SystemClockMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether a command-9 frame (KISS-escaped, between its FENDs) is a time stamp that the decoder
// takes: a text with "UTC", or 8 bytes of a binary time (before the year 10889 its first byte
// is 0). Anything else under command 9 is no sign that the stream stamps its frames.
bool IsStreamTimeStamp(QByteArrayView escaped) {
    // A fresh deframer on each call, so nothing from an earlier check carries over; the FEND fed
    // on either side makes it see exactly one whole frame.
    decoding::KissDeframer deframer;
    bool stamp = false;
    const auto onFrame = [&stamp](const decoding::KissFrame& frame) {
        if (frame.invalidEscape || frame.bytes.empty() ||
            !decoding::KissType::Of(frame.bytes[0]).IsTimeStamp()) {
            return;
        }
        const auto data = frame.bytes.subspan(1);
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        stamp = text.find("UTC") != std::string_view::npos ||
                (frame.length == 9 && data.size() == 8 && data[0] == 0);
    };
    const std::uint8_t fend = decoding::kFend;
    deframer.Feed(std::span(&fend, 1), onFrame);
    deframer.Feed(std::span(reinterpret_cast<const std::uint8_t*>(escaped.data()),
                            static_cast<std::size_t>(escaped.size())),
                  onFrame);
    deframer.Feed(std::span(&fend, 1), onFrame);
    return stamp;
}

}  // namespace

QByteArray ReceptionStampFrame(std::int64_t millisecondsUtc) {
    // Negative times are taken as 0, and a time that cannot be formatted gives a stamp frame with
    // an empty text rather than no frame.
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
    // Each FEND both closes the frame in progress and opens the next. Example: with started_
    // false, the chunk x x FEND A B FEND drops both x bytes, gathers A B and ends that frame at
    // the second FEND; bytes after the last FEND wait in frame_ for the next chunk.
    while (p < end) {
        const auto* f =
            static_cast<const char*>(std::memchr(p, fend, static_cast<std::size_t>(end - p)));
        const char* stop = f != nullptr ? f : end;
        if (started_ && !oversize_) {
            const auto count = static_cast<std::size_t>(stop - p);
            // Past the limit the gathered bytes are thrown away and everything up to the next FEND
            // is ignored; EndFrame then counts the frame as dropped.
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
    // Two FENDs in a row give an empty frame, which is neither passed on nor counted.
    if (frame_.isEmpty()) {
        return;
    }
    ++completed_;
    // The one-byte type check comes first, so the deframing in IsStreamTimeStamp runs only for
    // command-9 frames. Once set, the flag holds until StartConnection, and the stamp that sets it
    // goes out with no generated stamp before it.
    if (!streamStamps_ &&
        decoding::KissType::Of(static_cast<std::uint8_t>(frame_[0])).IsTimeStamp() &&
        IsStreamTimeStamp(frame_)) {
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
