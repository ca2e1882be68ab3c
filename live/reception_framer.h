// What a live session logs and decodes, made from the bytes a modem serves on its KISS port.
//
// The modem's stream is cut into whole frames at FEND; each frame is passed on exactly as it
// came (still KISS-escaped, escape errors included) between two FENDs, so that a log of the
// output decodes exactly as the stream did. Bytes before the first FEND of a connection and a
// frame that a dropped connection cut off are not passed on.
//
// Before each frame that is not a time stamp, a time-stamp frame of its reception time is put
// ("YYYY-MM-DD hh:mm:ss.mmm UTC", command byte 9), unless the stream carries its own stamps:
// from the first real time stamp of a connection on (a command-9 text with "UTC" or an 8-byte
// binary time), frames pass unchanged. Other command-9 frames are passed on like any frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QByteArrayView>

namespace veltara::live {

class ReceptionFramer {
  public:
    // Milliseconds since 1970-01-01 UTC.
    using Clock = std::function<std::int64_t()>;
    // A frame that grows past this without a FEND is dropped: the peer is not speaking KISS.
    static constexpr std::size_t kMaxFrameBytes = 1u << 20;

    ReceptionFramer();
    explicit ReceptionFramer(Clock clock);

    // A new connection: a frame in progress is dropped, stamps are added until the stream
    // shows its own.
    void StartConnection();

    // Appends to out the whole frames that chunk completes (with their stamps); returns how
    // many frames of the stream were completed (stamps put by this framer not counted).
    std::size_t Feed(QByteArrayView chunk, QByteArray& out);

    bool StreamCarriesStamps() const { return streamStamps_; }
    std::uint64_t DroppedFrames() const { return dropped_; }

  private:
    void EndFrame(QByteArray& out);

    Clock clock_;
    QByteArray frame_;  // escaped bytes since the last FEND
    bool started_ = false;
    bool oversize_ = false;
    bool streamStamps_ = false;
    std::uint64_t dropped_ = 0;
    std::size_t completed_ = 0;
};

// The time-stamp frame that the framer puts before a frame received at millisecondsUtc.
QByteArray ReceptionStampFrame(std::int64_t millisecondsUtc);

}  // namespace veltara::live
