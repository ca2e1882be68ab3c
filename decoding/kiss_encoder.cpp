/*
 * Writes KISS frames into a caller's byte vector as FEND, the escaped bytes, then FEND. The
 * escaping reuses the deframer's scan for FEND and FESC.
 */
#include "decoding/kiss_encoder.h"

#include "decoding/kiss_deframer.h"

namespace veltara::decoding {

namespace {

void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        // Each run up to the next FEND or FESC is copied in one insert, and that byte is then
        // written as two bytes; for example C0 41 becomes DB DC 41.
        const std::uint8_t* stop = FindFendOrFesc(p, end);
        out.insert(out.end(), p, stop);
        if (stop == end) {
            break;
        }
        out.push_back(kFesc);
        out.push_back(*stop == kFend ? kTfend : kTfesc);
        p = stop + 1;
    }
}

}  // namespace

void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> data) {
    out.push_back(kFend);
    AppendEscaped(out, std::span<const std::uint8_t>(&command, 1));
    AppendEscaped(out, data);
    out.push_back(kFend);
}

void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
    out.push_back(kFend);
    AppendEscaped(out, frame);
    out.push_back(kFend);
}

}  // namespace veltara::decoding
