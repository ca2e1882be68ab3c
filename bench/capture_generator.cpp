/*
 * Generates a synthetic KISS capture in which a splitmix64 Rng, seeded from the options, drives a
 * small simulation of orbit, spin, battery, temperatures, counters and radio passes held in
 * CaptureGenerator. Each AppendNext writes a time-stamp frame and a 148-position telemetry frame,
 * sometimes another time stamp with a frame of another kind, and then Advance moves the simulated
 * state on by about ten seconds. GenerateCapture collects the frames in memory, while WriteCapture
 * streams them to a file in megabyte blocks. All random draws come from one Rng in a fixed order,
 * so adding or reordering a draw changes every later byte.
 */
#include "bench/capture_generator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>

#include "decoding/ax25.h"
#include "decoding/capture_decoder.h"
#include "decoding/kiss_encoder.h"
#include "decoding/time_stamp.h"

namespace veltara::bench {
namespace {

// 2026-03-14 08:15:02.250 UTC; a capture starts up to 30 days after it.
constexpr std::int64_t kFirstReceptionMillis = 1773476102250;
// Mean spacing of telemetry frames; with the jitter below, frames come 9.4 to 10.6 s apart.
constexpr std::int64_t kFrameIntervalMillis = 10000;
constexpr int kIntervalJitterMillis = 600;

constexpr double kOrbitSeconds = 5640.0;  // about 94 minutes in low Earth orbit
constexpr double kSunlitShare = 0.64;     // the rest of the orbit is eclipse
// Spin period, which sets how sunlight moves across the three panels.
constexpr double kSpinSeconds = 47.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr std::uint8_t kTelemetryType = decoding::kTelemetryPacketType;

// Calls of other stations heard on the frequency; none of them is the satellite's.
constexpr std::array<std::string_view, 5> kOtherCalls = {"GS2QTH", "XX9TST", "ZZ1ABC", "QQ7GND",
                                                         "VX3SAT"};
constexpr std::array<std::string_view, 3> kOtherDestinations = {"CQ    ", "APRS  ", "BEACON"};
constexpr std::array<std::uint8_t, 5> kOtherPacketTypes = {0xE1, 0xE2, 0xE5, 0xE6, 0x3E};

// Writes a little-endian 16-bit value at a 1-based position: PutU16(f, 30, 0x1234) sets f[29] =
// 0x34 and f[30] = 0x12. Direct writes such as f[22] use 0-based indexes, so f[22] is position 23.
void PutU16(std::uint8_t* frame, int position, std::uint32_t value) {
    frame[position - 1] = static_cast<std::uint8_t>(value & 0xFF);
    frame[position] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Stores the two's complement, so -5 becomes 0xFFFB.
void PutS16(std::uint8_t* frame, int position, int value) {
    PutU16(frame, position, static_cast<std::uint32_t>(value) & 0xFFFF);
}

// Low half at position and position + 1, high half two positions on, so PutU32(f, 19, v) fills
// f[18] to f[21].
void PutU32(std::uint8_t* frame, int position, std::uint32_t value) {
    PutU16(frame, position, value & 0xFFFF);
    PutU16(frame, position + 2, value >> 16);
}

// The UI header after the command byte at frame[0]; the frames are AX.25 2.0 commands.
void PutUiHeader(std::uint8_t* frame, std::string_view destination, std::string_view source,
                 int sourceSsid) {
    // Copied starting at frame[1], right after the command byte.
    const auto header = decoding::EncodeUiHeader(destination, 0, source, sourceSsid, true);
    std::copy(header.begin(), header.end(), frame + 1);
}

// Rounds to nearest, then clamps into [lo, hi], so Clamp(8412.6, 7000, 8400) gives 8400.
int Clamp(double value, int lo, int hi) {
    return static_cast<int>(
        std::clamp(std::lround(value), static_cast<long>(lo), static_cast<long>(hi)));
}

}  // namespace

bool ParseCaptureMix(std::string_view name, CaptureMix& mix) {
    // Compares the name with each mix's CaptureMixName, so parsing and naming accept exactly the
    // same strings; mix is untouched on failure.
    for (const CaptureMix m : {CaptureMix::Station, CaptureMix::TelemetryOnly}) {
        if (name == CaptureMixName(m)) {
            mix = m;
            return true;
        }
    }
    return false;
}

std::string_view CaptureMixName(CaptureMix mix) {
    // Any value other than TelemetryOnly is named "station".
    return mix == CaptureMix::TelemetryOnly ? "telemetry-only" : "station";
}

// Each call moves state_ by a fixed increment and scrambles the result, so the sequence depends
// only on the seed.
std::uint64_t Rng::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int Rng::Between(int lo, int hi) {
    // The width is computed in 64 bits so hi - lo + 1 cannot overflow int; Between(-6, 6) gives
    // span 13 and -6 + Below(13), a value in -6..6.
    const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(hi) - lo + 1);
    return static_cast<int>(static_cast<std::int64_t>(lo) + Below(span));
}

// Draws the whole starting state from rng_ in this order: a start up to 30 days after the base
// time in whole seconds, orbit and spin phases, an uptime of 1 hour to 40 days in hundredths,
// battery 7400 to 8200 mV, temperatures, counters, and a first pass of 40 to 80 frames.
CaptureGenerator::CaptureGenerator(const CaptureOptions& options)
    : options_(options), rng_(options.seed ^ 0x5645'4C54'4152'4131ULL) {
    clockMillis_ =
        kFirstReceptionMillis + static_cast<std::int64_t>(rng_.Below(30u * 86400u)) * 1000;
    orbitPhase0_ = rng_.Unit() * kOrbitSeconds;
    spinPhase0_ = rng_.Unit() * kTwoPi;
    uptimeHundredths_ = 100u * static_cast<std::uint32_t>(rng_.Between(3600, 40 * 86400));
    batteryMillivolts_ = 7400.0 + 800.0 * rng_.Unit();
    boardTemperature_ = 10.0 + 15.0 * rng_.Unit();
    batteryTemperature_ = 12.0 + 8.0 * rng_.Unit();
    for (auto& count : latchups_) {
        count = static_cast<std::uint16_t>(rng_.Between(0, 12));
    }
    bootCount_ = static_cast<std::uint16_t>(rng_.Between(3, 60));
    softwareErrors_ = static_cast<std::uint16_t>(rng_.Between(0, 40));
    opCounter_ = static_cast<std::uint16_t>(rng_.Below(65536));
    bytesRx_ = static_cast<std::uint32_t>(rng_.Between(10'000, 2'000'000));
    bytesTx_ = static_cast<std::uint32_t>(rng_.Between(1'000'000, 50'000'000));
    passLength_ = static_cast<std::uint32_t>(rng_.Between(40, 80));
}

void CaptureGenerator::AppendNext(std::vector<std::uint8_t>& out) {
    const std::size_t before = out.size();
    AppendTimeStamp(out, clockMillis_);
    AppendTelemetry(out);
    // Only in the Station mix, with chance 1 in othersEvery; in the TelemetryOnly mix the
    // condition stops before drawing, so no random number is used, and othersEvery 0 makes OneIn
    // false. The extra frame is stamped 2 to 7 s on, before the next telemetry frame at least 9.4
    // s away.
    if (options_.mix == CaptureMix::Station && rng_.OneIn(options_.othersEvery)) {
        AppendTimeStamp(out, clockMillis_ + rng_.Between(2000, 7000));
        AppendOther(out);
    }
    Advance(kFrameIntervalMillis + rng_.Between(-kIntervalJitterMillis, kIntervalJitterMillis));
    // Counts every byte this call added, FENDs and escapes included.
    stats_.bytes += out.size() - before;
}

void CaptureGenerator::AppendTimeStamp(std::vector<std::uint8_t>& out, std::int64_t unixMillis) {
    // x runs from 0 at the start of a pass towards 1 at its end; at x = 0 the Doppler is +9800 Hz
    // and the level -128 dBm, and at mid-pass, frame 30 of 60, they are 0 Hz and -100 dBm.
    const double x = static_cast<double>(passFrame_) / static_cast<double>(passLength_);
    const int dopplerHz = Clamp(9800.0 * std::cos(std::numbers::pi * x), -9900, 9900);
    const int dbm = Clamp(-128.0 + 28.0 * std::sin(std::numbers::pi * x), -140, -60);
    char tail[64];
    std::snprintf(tail, sizeof tail, ";437.425 MHz;%+d Hz;%d dBm;FM 9k6", dopplerHz, dbm);
    // The generated clock starts in 2026 and runs for days, far from the four-digit year's end.
    std::string text =
        decoding::FormatUtcMilliseconds(static_cast<std::uint64_t>(unixMillis)).value();
    text += tail;
    decoding::AppendKissFrame(
        out, decoding::kTimeStampCommand,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ++stats_.timeStampFrames;
}

void CaptureGenerator::AppendTelemetry(std::vector<std::uint8_t>& out) {
    std::uint8_t* f = frame_.data();
    const double t = elapsedSeconds_;
    // Fraction of the orbit from 0 to 1; the first kSunlitShare is sunlit, about 3610 s of each
    // 5640 s orbit.
    const double orbit = std::fmod(t + orbitPhase0_, kOrbitSeconds) / kOrbitSeconds;
    const bool sunlit = orbit < kSunlitShare;

    f[0] = 0x00;
    PutUiHeader(f, "CQ", "NOCALL", 0);
    f[decoding::kInformationFirst] = kTelemetryType;

    PutU32(f, 19, uptimeHundredths_);

    const int battery = Clamp(batteryMillivolts_ + rng_.Between(-6, 6), 7000, 8400);
    // Power mode goes in the upper nibble and satellite mode in the lower: 7600 mV at frame 3 of a
    // pass gives 2 and 2, byte 0x22; below 7150 mV the satellite mode is 0 whatever the pass.
    const unsigned powerMode = battery >= 8000 ? 3 : battery >= 7500 ? 2 : 1;
    const unsigned satMode = battery < 7150 ? 0 : (passFrame_ < 6 ? 2 : 1);
    f[22] = static_cast<std::uint8_t>(powerMode << 4 | satMode);

    const double spin = spinPhase0_ + t * kTwoPi / kSpinSeconds;
    double illuminated = 0;
    // Three panels 120 degrees apart on the spin; light is the positive part of the cosine. In
    // eclipse a panel reads 0 to 35 mV of noise, in sun 4300 + 3550 × light ± 60 mV, so a fully
    // lit panel gives about 7850 mV.
    for (int panel = 0; panel < 3; ++panel) {
        int millivolts = rng_.Between(0, 35);
        if (sunlit) {
            const double light = std::max(0.0, std::cos(spin + panel * kTwoPi / 3.0));
            illuminated += light;
            millivolts = Clamp(4300.0 + 3550.0 * light + rng_.Between(-60, 60), 0, 8000);
        }
        PutU16(f, 24 + 2 * panel, static_cast<std::uint32_t>(millivolts));
    }
    // 190 per fully lit panel of summed illumination, ±5, clamped to 0..600; in eclipse it is 0
    // and no random number is drawn.
    const int solarCurrent = sunlit ? Clamp(190.0 * illuminated + rng_.Between(-5, 5), 0, 600) : 0;
    PutU16(f, 30, static_cast<std::uint32_t>(solarCurrent));
    PutU16(f, 32, static_cast<std::uint32_t>(battery));
    // 45 extra during the first half of each pass.
    const int systemCurrent = 165 + (passFrame_ < passLength_ / 2 ? 45 : 0) + rng_.Between(-8, 8);
    PutU16(f, 34, static_cast<std::uint32_t>(systemCurrent));

    const double board = boardTemperature_;
    // Four board sensors at fixed offsets from one board temperature and two battery sensors; each
    // gets up to ±0.5 of noise and is rounded and clamped to -40..85 before being stored as signed
    // 16-bit.
    const std::array<double, 6> temperatures = {board + 2.0,         board - 1.5,
                                                board + 4.0,         board,
                                                batteryTemperature_, batteryTemperature_ + 1.0};
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        PutS16(f, 36 + 2 * static_cast<int>(i),
               Clamp(temperatures[i] + rng_.Unit() - 0.5, -40, 85));
    }

    // Counter i rises with chance 1 in 3000 + 1000 × i per frame, the first about every 3000
    // frames and the sixth about every 8000; counts carry over between frames.
    for (std::size_t i = 0; i < latchups_.size(); ++i) {
        if (rng_.OneIn(3000 + 1000 * static_cast<std::uint32_t>(i))) {
            ++latchups_[i];
        }
        PutU16(f, 48 + 2 * static_cast<int>(i), latchups_[i]);
    }
    f[59] = resetCause_;
    PutU16(f, 61, bootCount_);
    if (rng_.OneIn(2500)) {
        ++softwareErrors_;
    }
    PutU16(f, 63, softwareErrors_);
    // 2 in sun with the battery above 8300 mV, 1 in sun otherwise, 0 in eclipse.
    f[64] = static_cast<std::uint8_t>(sunlit ? (battery > 8300 ? 2 : 1) : 0);

    unsigned channels = 0xA3;  // processor, radio and the fixed upper bits
    if (battery > 7400) {
        channels |= 0x04;  // payload
    }
    if (batteryTemperature_ < 5.0) {
        channels |= 0x08;  // battery heater
    }
    if (sunlit) {
        channels |= 0x10;
    }
    f[65] = static_cast<std::uint8_t>(channels);
    // Rises by 1 to 3 per frame and wraps at 65536.
    opCounter_ = static_cast<std::uint16_t>(opCounter_ + 1 + rng_.Below(3));
    PutU16(f, 67, opCounter_);
    PutS16(f, 69, Clamp(board + 9.0 + rng_.Unit(), -40, 85));

    // Uptime split into seconds, minutes and hours of the day, the hours wrapping at 24.
    const std::uint32_t seconds = uptimeHundredths_ / 100;
    f[70] = static_cast<std::uint8_t>(seconds % 60);
    f[71] = static_cast<std::uint8_t>(seconds / 60 % 60);
    f[72] = static_cast<std::uint8_t>(seconds / 3600 % 24);
    // 0 at both ends of a pass and 1 at its middle, giving a byte from about 50 to 200, plus or
    // minus 8.
    const double elevation =
        std::sin(std::numbers::pi * passFrame_ / static_cast<double>(passLength_));
    f[73] =
        static_cast<std::uint8_t>(Clamp(50.0 + 150.0 * elevation + rng_.Between(-8, 8), 0, 255));
    PutU32(f, 75, bytesRx_);
    PutU32(f, 79, bytesTx_);

    // Positions 83 on: housekeeping this decoder does not read, then a 16-bit sum.
    std::uint32_t sum = 0;
    // Random bytes fill indexes 82 to 145; the sum then covers indexes 17 to 145, packet type and
    // random tail included, and its low 16 bits go little-endian into the last two indexes, 146
    // and 147.
    for (std::size_t i = 82; i + 2 < kTelemetryPositions; ++i) {
        f[i] = static_cast<std::uint8_t>(rng_.Next() >> 56);
    }
    for (std::size_t i = 17; i + 2 < kTelemetryPositions; ++i) {
        sum += f[i];
    }
    PutU16(f, static_cast<int>(kTelemetryPositions) - 1, sum & 0xFFFF);

    decoding::AppendKissFrame(out, frame_);
    ++stats_.telemetryFrames;
}

// Below(20) picks the kind: under 12 (60%) another station's text frame, 12 to 15 (20%) the
// satellite's call with another packet type, 16 to 19 (20%) the telemetry type from another call;
// the longest is 148 bytes, within f's 200.
void CaptureGenerator::AppendOther(std::vector<std::uint8_t>& out) {
    std::uint8_t f[200];
    std::size_t length = 0;
    f[0] = 0x00;
    const std::uint32_t kind = rng_.Below(20);
    if (kind < 12) {
        // Another station's UI frame with a line of text.
        const auto call = kOtherCalls[rng_.Below(kOtherCalls.size())];
        const auto destination = kOtherDestinations[rng_.Below(kOtherDestinations.size())];
        PutUiHeader(f, destination, call, rng_.Between(0, 15));
        const unsigned sequence = rng_.Below(10000);
        const int grid = rng_.Between(10, 99);
        char text[96];
        // %.6s caps the call at six characters; the text is copied from index 17 without its
        // terminating zero, so length is 17 + n.
        const int n = std::snprintf(text, sizeof text, "%.6s QSL? seq %u grid JO%02d", call.data(),
                                    sequence, grid);
        std::memcpy(f + 17, text, static_cast<std::size_t>(n));
        length = 17 + static_cast<std::size_t>(n);
    } else if (kind < 16) {
        // The satellite's other packets: same call, another packet type.
        PutUiHeader(f, "CQ", "NOCALL", 0);
        f[17] = kOtherPacketTypes[rng_.Below(kOtherPacketTypes.size())];
        // 38 to 148 bytes in all.
        length = 18 + static_cast<std::size_t>(rng_.Between(20, 130));
        for (std::size_t i = 18; i < length; ++i) {
            f[i] = static_cast<std::uint8_t>(rng_.Next() >> 56);
        }
    } else {
        // A telemetry packet of another satellite: right packet type, wrong call.
        PutUiHeader(f, "CQ", kOtherCalls[4], rng_.Between(0, 3));
        f[17] = kTelemetryType;
        length = kTelemetryPositions;
        for (std::size_t i = 18; i < length; ++i) {
            f[i] = static_cast<std::uint8_t>(rng_.Next() >> 56);
        }
    }
    decoding::AppendKissFrame(out, std::span<const std::uint8_t>(f, length));
    ++stats_.otherFrames;
}

// Moves clock, elapsed time and uptime forward, uptime by millis / 10 hundredths; with chance 1 in
// 20000 per step a reboot raises bootCount_, sets a reset cause of 1 to 4 and restarts uptime at 3
// to 30 s.
void CaptureGenerator::Advance(std::int64_t millis) {
    clockMillis_ += millis;
    const double dt = static_cast<double>(millis) / 1000.0;
    elapsedSeconds_ += dt;
    uptimeHundredths_ += static_cast<std::uint32_t>(millis / 10);
    if (rng_.OneIn(20000)) {
        ++bootCount_;
        resetCause_ = static_cast<std::uint8_t>(rng_.Between(1, 4));
        uptimeHundredths_ = static_cast<std::uint32_t>(rng_.Between(300, 3000));
    }

    const double orbit = std::fmod(elapsedSeconds_ + orbitPhase0_, kOrbitSeconds) / kOrbitSeconds;
    const bool sunlit = orbit < kSunlitShare;
    // The battery charges 0.26 mV/s in sun and drains 0.42 mV/s in eclipse, held within 7000..8400
    // mV; a 10 s step moves it +2.6 or -4.2 mV.
    batteryMillivolts_ += sunlit ? 0.26 * dt : -0.42 * dt;
    batteryMillivolts_ = std::clamp(batteryMillivolts_, 7000.0, 8400.0);
    // Each temperature closes the fraction 1 - exp(-dt/τ) of its gap to the sun or eclipse target,
    // τ being 900 s for the board and 1800 s for the battery; a 10 s step closes about 1.1% of the
    // board's gap.
    boardTemperature_ += ((sunlit ? 34.0 : -4.0) - boardTemperature_) * (1.0 - std::exp(-dt / 900));
    batteryTemperature_ +=
        ((sunlit ? 24.0 : 3.0) - batteryTemperature_) * (1.0 - std::exp(-dt / 1800));

    if (rng_.OneIn(8)) {
        bytesRx_ += static_cast<std::uint32_t>(rng_.Between(20, 260));
    }
    // Transmitted bytes grow by the telemetry frame past its first 17 bytes, 131, plus 0 to 40;
    // received bytes grow on one step in eight.
    bytesTx_ += static_cast<std::uint32_t>(kTelemetryPositions - 17) +
                static_cast<std::uint32_t>(rng_.Between(0, 40));
    // At the end of a pass a new one of 40 to 80 frames starts, restarting the Doppler, signal and
    // elevation curves.
    if (++passFrame_ >= passLength_) {
        passFrame_ = 0;
        passLength_ = static_cast<std::uint32_t>(rng_.Between(40, 80));
    }
}

std::vector<std::uint8_t> GenerateCapture(const CaptureOptions& options, CaptureStats* stats) {
    CaptureGenerator generator(options);
    std::vector<std::uint8_t> out;
    // Reserves about 260 bytes per telemetry frame, an estimate for the stamp, telemetry and
    // escapes together.
    out.reserve(static_cast<std::size_t>(options.frames) * 260);
    while (!generator.Done()) {
        generator.AppendNext(out);
    }
    if (stats != nullptr) {
        *stats = generator.Stats();
    }
    return out;
}

bool WriteCapture(const CaptureOptions& options, const std::string& path, std::string& error,
                  CaptureStats* stats) {
    // A regular file is written beside its final name and renamed when complete, so that an
    // interrupted run never leaves a capture that looks whole; devices and pipes get the bytes
    // directly.
    const bool toStdout = path == "-";
    struct stat info {};
    // A path that does not exist or names a regular file goes through the .part file; "-" and any
    // existing non-regular file, such as a device or pipe, are written directly.
    const bool direct = toStdout || (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode));
    const std::string target = direct ? path : path + ".part";
    std::FILE* file = toStdout ? stdout : std::fopen(target.c_str(), "wb");
    if (file == nullptr) {
        error = target + ": " + std::strerror(errno);
        return false;
    }

    // Frames are appended until the block reaches 1 MiB and then written with one fwrite; the last
    // frame can push a block past 1 MiB, hence the 4096 spare bytes reserved, and the final
    // partial block is written once the generator is done.
    constexpr std::size_t kBlock = 1u << 20;
    CaptureGenerator generator(options);
    std::vector<std::uint8_t> block;
    block.reserve(kBlock + 4096);
    bool ok = true;
    while (ok && !generator.Done()) {
        generator.AppendNext(block);
        if (block.size() >= kBlock || generator.Done()) {
            ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
            block.clear();
        }
    }
    if (ok) {
        // fflush reports failures of data still buffered before the close; the message then takes
        // errno.
        ok = std::fflush(file) == 0;
    }
    if (!ok) {
        error = target + ": " + std::strerror(errno);
    }
    // Standard output is never closed, and a close failure sets the message only if nothing failed
    // before, so the first error is the one kept.
    if (!toStdout && std::fclose(file) != 0 && ok) {
        ok = false;
        error = target + ": " + std::strerror(errno);
    }
    if (ok && !direct && std::rename(target.c_str(), path.c_str()) != 0) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    // The .part file is deleted on any failure, including a failed rename, so only a complete
    // capture carries the final name.
    if (!ok && !direct) {
        std::remove(target.c_str());
    }
    // Filled even after a failure, counting the frames generated up to that point.
    if (stats != nullptr) {
        *stats = generator.Stats();
    }
    return ok;
}

}  // namespace veltara::bench
