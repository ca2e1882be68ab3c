// veltara-gen-demo-capture: writes a synthetic pass of DemoSat-2, the made-up satellite of
// samples/demosat2.yaml, as a KISS capture file.
//
//   veltara-gen-demo-capture [--frames N] [--seed S] -o FILE
//
// N beacon frames (packet type 0x42 at position 18) 10 s apart from DEMO2, each after its
// time-stamp frame, and after about every second beacon a payload frame (0x50) 3 s later; the
// fields sit where the layout says, little-endian, big-endian and bit fields alike. The same
// arguments always give the same file. samples/demosat2.kss is
//   veltara-gen-demo-capture --frames 60 --seed 1 -o samples/demosat2.kss
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/capture_generator.h"
#include "decoding/ax25.h"
#include "decoding/capture_decoder.h"
#include "decoding/kiss_encoder.h"
#include "decoding/time_stamp.h"

namespace {

using veltara::bench::ParseNumber;
using veltara::bench::Rng;
using Bytes = std::vector<std::uint8_t>;

// Printed for -h or --help and appended to every argument error.
constexpr const char* kUsage =
    "Usage: veltara-gen-demo-capture [--frames N] [--seed S] -o FILE\n"
    "\n"
    "Writes a synthetic pass of DemoSat-2 (samples/demosat2.yaml): N beacon frames (default\n"
    "60) and a payload frame after about every second one, each after its time-stamp frame.\n"
    "The same seed (default 1) gives the same bytes.\n";

// Stamp time of beacon 0, as passed to FormatUtcMilliseconds. Beacon k is stamped kStartMillis + k
// * 10000.
constexpr std::int64_t kStartMillis = 1'773'650'000'000;  // 2026-03-16

// Builds a frame of exactly length bytes: the KISS command byte 0x00, the AX.25 UI header from
// DEMO2 to CQ (two 7-byte addresses, control, PID), packetType at position 18, then zeros. All
// field writes below overwrite this zero padding.
Bytes Header(std::uint8_t packetType, std::size_t length) {
    Bytes frame{0x00};
    const auto header = veltara::decoding::EncodeUiHeader("CQ", 0, "DEMO2", 0, false);
    frame.insert(frame.end(), header.begin(), header.end());
    frame.push_back(packetType);
    frame.resize(length, 0);
    return frame;
}

// Frame position p (1 is the command byte), n bytes of v.
void PutLittle(Bytes& f, std::size_t p, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) {
        f[p - 1 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}
// Most significant byte first. For example, PutBig(f, 28, 0x1234, 2) puts 0x12 at index 27 and
// 0x34 at index 28.
void PutBig(Bytes& f, std::size_t p, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) {
        f[p - 1 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - k)));
    }
}

// The stamp text reads "<UTC time>;437.250 MHz;<dbm> dBm" and goes out under kTimeStampCommand,
// ahead of the frame it stamps.
void AppendStamp(Bytes& out, std::int64_t millis, int dbm) {
    std::string text =
        veltara::decoding::FormatUtcMilliseconds(static_cast<std::uint64_t>(millis)).value();
    text += ";437.250 MHz;" + std::to_string(dbm) + " dBm";
    veltara::decoding::AppendKissFrame(
        out, veltara::decoding::kTimeStampCommand,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The rng draws happen in a fixed order per beacon, so one seed always gives the same bytes.
// Adding, removing or reordering a draw shifts every later value.
Bytes Generate(std::uint64_t beacons, std::uint64_t seed) {
    Rng rng(seed);
    Bytes out;
    // Counts payload frames only: the first payload carries 1, whatever beacon it follows.
    std::uint32_t sequence = 1;
    for (std::uint64_t k = 0; k < beacons; ++k) {
        const double t = static_cast<double>(k) * 10.0;
        const std::int64_t millis = kStartMillis + static_cast<std::int64_t>(k) * 10'000;
        // At beacon 135, t = 1350 s, so the phase is pi/2 and every sine below peaks.
        const double phase = 2 * std::numbers::pi * t / 5400.0;  // a 90-minute orbit
        // The same value goes into the stamp, into byte 31 and into the stamp of any payload that
        // follows.
        const int rssiDbm = -120 + rng.Between(0, 30);

        Bytes b = Header(0x42, 40);
        // Positions 19-22 hold 90000 plus the seconds since the first beacon.
        PutLittle(b, 19, 90'000 + static_cast<std::uint64_t>(t), 4);
        // Mode 1 for beacons 0-14 of every 20, and 2 for the last five. Index 22 is position 23:
        // mode in the low nibble, 2 in the high one.
        const std::uint8_t mode = k % 20 < 15 ? 1 : 2;
        b[22] = static_cast<std::uint8_t>(mode | (2 << 4));
        // Swings between 7100 and 8100.
        const auto battery = static_cast<std::uint64_t>(7600 + 500 * std::sin(phase));
        PutLittle(b, 24, battery, 2);
        // Can go negative, down to -520. The cast to uint16 keeps the two's-complement bits, so
        // -520 is written as 0xFDF8.
        const auto current =
            static_cast<std::int16_t>(150 + 650 * std::sin(phase) + rng.Between(-20, 20));
        PutLittle(b, 26, static_cast<std::uint16_t>(current), 2);
        // Temp OBC: 12 signed bits of tenths at the top of big-endian 28-29, antennas below.
        const auto tenths = static_cast<std::int16_t>(180 + 200 * std::sin(phase - 0.5));
        // The shift keeps 12 signed bits, and tenths stays within -20 to 380. For 180 the word is
        // 0x0B4F. The low nibble is 0x7 for beacons 0-2 and 0xF after.
        const auto word = static_cast<std::uint16_t>((static_cast<std::uint16_t>(tenths) << 4) |
                                                     (k < 3 ? 0x7 : 0xF));
        PutBig(b, 28, word, 2);
        // The angle t * 2 degrees, modulo 360, in steps of 360/2048, fits 11 bits. For t = 100 it
        // is 1137.
        const auto sun = static_cast<std::uint16_t>(std::fmod(t * 2.0, 360.0) / 0.17578125);
        // One of bits 11-15, moving up one bit per beacon and wrapping every five beacons.
        const auto lit = static_cast<std::uint16_t>(1u << (k % 5));
        PutLittle(b, 30, static_cast<std::uint16_t>(sun | (lit << 11)), 2);
        // Half-dB steps above -150 dBm: -120 to -90 dBm becomes 60 to 120.
        b[31] = static_cast<std::uint8_t>((rssiDbm + 150) * 2);
        // A signed byte from 2 to 22, taken through int8 to keep its two's-complement form.
        b[32] = static_cast<std::uint8_t>(static_cast<std::int8_t>(12 + 10 * std::sin(phase)));
        AppendStamp(out, millis, rssiDbm);
        veltara::decoding::AppendKissFrame(out, b);

        // One draw per beacon decides whether a payload follows, giving about one payload per two
        // beacons.
        if (rng.OneIn(2)) {
            Bytes p = Header(0x50, 36);
            PutBig(p, 19, sequence++, 4);
            const float dose = static_cast<float>(0.8 + 0.4 * rng.Unit());
            // The IEEE bits of the float, least significant byte first, at positions 23-26.
            PutLittle(p, 23, std::bit_cast<std::uint32_t>(dose), 4);
            const auto counts = static_cast<std::uint16_t>(rng.Between(200, 900));
            PutBig(p, 27, counts, 2);
            // Hundredths of a kelvin: 293.15 to 303.15 K gives 29315 to 30315, which fits in
            // int16.
            const auto kelvin =
                static_cast<std::int16_t>((273.15 + 25 + 5 * std::sin(phase)) / 0.01);
            PutBig(p, 29, static_cast<std::uint16_t>(kelvin), 2);
            // Position 31: a value from 10 to 100 in the low seven bits, and the top bit set when
            // the beacon was in mode 2.
            p[30] = static_cast<std::uint8_t>(rng.Between(10, 100) | (mode == 2 ? 0x80 : 0));
            // Three bytes, positions 32-34.
            PutLittle(p, 32, 12'500, 3);
            // Stamped 3 s after its beacon and with the beacon's signal strength, so it sorts
            // between this beacon and the next.
            AppendStamp(out, millis + 3000, rssiDbm);
            veltara::decoding::AppendKissFrame(out, p);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults match the usage text.
    std::uint64_t frames = 60;
    std::uint64_t seed = 1;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "veltara-gen-demo-capture: %s needs a value\n%s", argv[i], kUsage);
            return 2;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--frames") {
            ok = ParseNumber(value, frames);
        } else if (arg == "--seed") {
            ok = ParseNumber(value, seed);
        } else if (arg == "-o" || arg == "--output") {
            output = value;
        } else {
            std::fprintf(stderr, "veltara-gen-demo-capture: unknown option %s\n%s", argv[i - 1],
                         kUsage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "veltara-gen-demo-capture: %s wants a whole number, not \"%s\"\n",
                         argv[i - 1], argv[i]);
            return 2;
        }
    }
    if (output.empty()) {
        std::fprintf(stderr, "veltara-gen-demo-capture: no output file (-o FILE)\n%s", kUsage);
        return 2;
    }
    // The whole capture is built in memory before anything is opened.
    const Bytes bytes = Generate(frames, seed);
    // Written beside the target and renamed: never a half-written capture under its name.
    const std::string temporary = output + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short write, so the handle is closed before the temporary file is
    // removed.
    const bool closed = file != nullptr && std::fclose(file) == 0;
    // On any failure the temporary file is removed and the target name is not touched.
    if (!written || !closed || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "veltara-gen-demo-capture: cannot write %s\n", output.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s: %llu beacon frames, %zu bytes\n", output.c_str(),
                 static_cast<unsigned long long>(frames), bytes.size());
    return 0;
}
