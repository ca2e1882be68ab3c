// KISS framing, the writing side of kiss_deframer.h: a frame goes out as FEND, its bytes with
// every data FEND (0xC0) sent as FESC TFEND and every data FESC (0xDB) as FESC TFESC, then
// FEND. The command byte is escaped like any other byte, so the deframer gives back exactly
// what went in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltara::decoding {

// Appends one frame to out: command byte first, then data. Runs of bytes that need no escape
// are copied whole, so a writer that keeps one buffer pays no more than the copy.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> data);

// The same for a frame whose first byte is its command byte, as KissFrame::bytes holds it. An
// empty frame appends FEND FEND.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

}  // namespace veltara::decoding
