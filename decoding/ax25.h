// AX.25 addresses as they sit in a KISS frame.
//
// After the KISS command byte (frame index 0) come the destination address (indexes 1-7) and
// the source address (8-14). Each address is seven bytes: the call in six characters, padded
// with spaces and every one shifted left by one bit, then the SSID byte: bit 7 the
// command/response bit, bits 6-5 reserved (sent as 1), bits 4-1 the SSID and bit 0 set on the
// last address of the header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltara::decoding {

inline constexpr std::size_t kAddressLength = 7;
inline constexpr std::size_t kCallLength = 6;
// 0-based frame indexes of the two addresses (frame positions 2 and 9).
inline constexpr std::size_t kDestinationFirst = 1;
inline constexpr std::size_t kSourceFirst = 8;

// The call of the address at frame[first..first+6]: "CALL" or "CALL-SSID", without the
// padding; nullopt when the frame is too short to hold the address.
std::optional<std::string> DecodeCall(std::span<const std::uint8_t> frame, std::size_t first);

// Whether the address at frame[first..first+6] carries call (at most six characters), whatever
// its SSID; false when the frame is too short. The decoder asks this of every frame, so it
// compares the shifted bytes where they stand.
inline bool HasCall(std::span<const std::uint8_t> frame, std::size_t first, std::string_view call) {
    if (frame.size() < first + kAddressLength) {
        return false;
    }
    for (std::size_t k = 0; k < kCallLength; ++k) {
        const auto c = static_cast<std::uint8_t>(k < call.size() ? call[k] : ' ');
        // The low bit of a shifted character is not part of it.
        if ((frame[first + k] & 0xFE) != static_cast<std::uint8_t>(c << 1)) {
            return false;
        }
    }
    return true;
}

// The seven bytes of an address: call (cut or padded to six characters), SSID 0-15, the
// command/response bit and the end-of-header bit.
std::array<std::uint8_t, kAddressLength> EncodeAddress(std::string_view call, int ssid,
                                                       bool commandBit, bool last);

}  // namespace veltara::decoding
