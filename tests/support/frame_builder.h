// Builds capture bytes for tests: time-stamp frames, telemetry frames with chosen field
// values, frames of other stations; the AX.25 header and the KISS escaping come from the
// decoding library, so a fixture is framed the way the decoder reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/ax25.h"
#include "decoding/capture_decoder.h"
#include "decoding/kiss_encoder.h"

namespace veltara::testing {

using Bytes = std::vector<std::uint8_t>;

// FEND, the escaped frame, FEND.
inline Bytes Kiss(const Bytes& raw) {
    Bytes out;
    decoding::AppendKissFrame(out, raw);
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes TimeStampFrame(std::string_view text) {
    Bytes raw{decoding::kTimeStampCommand};
    raw.insert(raw.end(), text.begin(), text.end());
    return raw;
}

// The stamp that gr-satellites writes before each frame: command byte 9, then the given
// count of bytes of the millisecond count since 1970 UTC, big-endian (8 for a real stamp,
// decoding::EncodeBinaryTimeStamp; other widths make damaged ones).
inline Bytes BinaryTimeStampFrame(std::uint64_t milliseconds, std::size_t width = 8) {
    Bytes raw{decoding::kTimeStampCommand};
    for (std::size_t k = width; k-- > 0;) {
        raw.push_back(k < 8 ? static_cast<std::uint8_t>(milliseconds >> (8 * k)) : std::uint8_t{0});
    }
    return raw;
}

// An unescaped telemetry frame of `length` positions (command byte = position 1): AX.25
// header from `source`, packet type 0xE4 at 18, then `fill` up to the end. Put values in
// with Put8/Put16/Put32 at frame positions.
class TelemetryFrame {
  public:
    explicit TelemetryFrame(std::size_t length = 148, std::string_view source = "NOCALL",
                            int ssid = 0, std::uint8_t fill = 0x00) {
        raw_.push_back(0x00);
        const auto header = decoding::EncodeUiHeader("CQ", 0, source, ssid, false);
        raw_.insert(raw_.end(), header.begin(), header.end());
        raw_.push_back(decoding::kTelemetryPacketType);
        raw_.resize(length, fill);
    }
    TelemetryFrame& Put8(std::size_t position, std::uint8_t v) {
        raw_.at(position - 1) = v;
        return *this;
    }
    TelemetryFrame& Put16(std::size_t position, std::uint16_t v) {
        Put8(position, static_cast<std::uint8_t>(v));
        return Put8(position + 1, static_cast<std::uint8_t>(v >> 8));
    }
    TelemetryFrame& Put32(std::size_t position, std::uint32_t v) {
        Put16(position, static_cast<std::uint16_t>(v));
        return Put16(position + 2, static_cast<std::uint16_t>(v >> 16));
    }
    const Bytes& Raw() const { return raw_; }
    Bytes Kissed() const { return Kiss(raw_); }

  private:
    Bytes raw_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace veltara::testing
