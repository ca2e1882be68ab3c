// Synthetic capture files for benchmarks, fuzz seeds and the sample pass.
//
// The output looks like what the ground-station logger writes while it receives the satellite:
// a KISS stream in which every received frame is preceded by a time-stamp frame (command byte 9,
// "YYYY-MM-DD hh:mm:ss.mmm UTC;437.425 MHz;..."). Telemetry frames are 148 positions long:
// command byte 0x00, AX.25 addresses "CQ" <- "NOCALL", control 0x03, PID 0xF0, packet type 0xE4
// at position 18, the housekeeping quantities up to position 82 and undecoded payload after
// them. In the station mix a frame of another kind goes between them now and then: another
// station's UI frame, a frame with 0xE4 from another call, or a "NOCALL" frame of another packet
// type; the telemetry-only mix has none (two frames per record). Every frame is
// KISS-escaped and has its own opening and closing FEND (decoding/kiss_encoder.h); the
// AX.25 header is written by decoding/ax25.h and the time stamps by decoding/time_stamp.h.
//
// The same options always give the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltara::bench {

inline constexpr std::size_t kTelemetryPositions = 148;

// What the capture holds besides the satellite's telemetry.
enum class CaptureMix {
    // As heard on a shared frequency: now and then a frame of another kind (othersEvery).
    Station,
    // Two frames per record, as a station that hears only the satellite writes them: each
    // telemetry frame after its time stamp, nothing else (othersEvery is not used).
    TelemetryOnly,
};

struct CaptureOptions {
    std::uint64_t frames = 200;  // telemetry frames
    std::uint64_t seed = 1;
    // On average one frame of another kind per this many telemetry frames; 0 for none.
    std::uint32_t othersEvery = 20;
    CaptureMix mix = CaptureMix::Station;
};

// "station" or "telemetry-only"; false for another name.
bool ParseCaptureMix(std::string_view name, CaptureMix& mix);
std::string_view CaptureMixName(CaptureMix mix);

struct CaptureStats {
    std::uint64_t telemetryFrames = 0;
    std::uint64_t timeStampFrames = 0;
    std::uint64_t otherFrames = 0;
    std::uint64_t bytes = 0;
};

// splitmix64: tiny, and its output is fixed by the algorithm rather than by a standard library.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    // 0 <= result < n; n > 0.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
    // lo <= result <= hi.
    int Between(int lo, int hi);
    // 0 <= result < 1.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    bool OneIn(std::uint32_t n) { return n != 0 && Below(n) == 0; }

  private:
    std::uint64_t state_;
};

class CaptureGenerator {
  public:
    explicit CaptureGenerator(const CaptureOptions& options);

    bool Done() const { return stats_.telemetryFrames >= options_.frames; }

    // Appends the next telemetry frame after its time stamp and, now and then, a frame of
    // another kind after its own time stamp.
    void AppendNext(std::vector<std::uint8_t>& out);

    const CaptureStats& Stats() const { return stats_; }

  private:
    void AppendTimeStamp(std::vector<std::uint8_t>& out, std::int64_t unixMillis);
    void AppendTelemetry(std::vector<std::uint8_t>& out);
    void AppendOther(std::vector<std::uint8_t>& out);
    void Advance(std::int64_t millis);

    CaptureOptions options_;
    CaptureStats stats_;
    Rng rng_;

    std::int64_t clockMillis_;  // reception time of the next telemetry frame
    double orbitPhase0_;        // seconds into the orbit at the start
    double spinPhase0_;         // radians of the spin at the start
    double elapsedSeconds_ = 0;
    std::uint32_t uptimeHundredths_;
    double batteryMillivolts_;
    double boardTemperature_;  // follows sun and eclipse slowly
    double batteryTemperature_;
    std::array<std::uint16_t, 6> latchups_{};
    std::uint8_t resetCause_ = 0;
    std::uint16_t bootCount_;
    std::uint16_t softwareErrors_;
    std::uint16_t opCounter_;
    std::uint32_t bytesRx_;
    std::uint32_t bytesTx_;
    std::uint32_t passFrame_ = 0;
    std::uint32_t passLength_;
    std::array<std::uint8_t, kTelemetryPositions> frame_{};
};

// The whole capture in memory.
std::vector<std::uint8_t> GenerateCapture(const CaptureOptions& options,
                                          CaptureStats* stats = nullptr);

// Writes the capture to path ("-" for standard output) in large blocks. On failure returns
// false with the reason in error.
bool WriteCapture(const CaptureOptions& options, const std::string& path, std::string& error,
                  CaptureStats* stats = nullptr);

}  // namespace veltara::bench
