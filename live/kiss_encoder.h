// KISS encoding of whole frames: FEND, the frame with every FEND and FESC escaped (FESC TFEND,
// FESC TFESC), FEND. The frame's first byte is its command byte. The inverse of
// decoding/kiss_deframer.h.
#pragma once

#include <cstdint>
#include <span>

#include <QByteArray>

#include "decoding/kiss_deframer.h"

namespace veltara::live {

inline void AppendKissFrame(QByteArray& out, std::span<const std::uint8_t> frame) {
    out.append(static_cast<char>(decoding::kFend));
    for (const std::uint8_t b : frame) {
        if (b == decoding::kFend || b == decoding::kFesc) {
            out.append(static_cast<char>(decoding::kFesc));
            out.append(
                static_cast<char>(b == decoding::kFend ? decoding::kTfend : decoding::kTfesc));
        } else {
            out.append(static_cast<char>(b));
        }
    }
    out.append(static_cast<char>(decoding::kFend));
}

}  // namespace veltara::live
