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

// The six call bytes of an address as they are sent: cut or padded with spaces to six
// characters, each shifted left by one bit.
constexpr std::array<std::uint8_t, kCallLength> ShiftedCall(std::string_view call) {
    std::array<std::uint8_t, kCallLength> shifted{};
    for (std::size_t k = 0; k < kCallLength; ++k) {
        const auto c = static_cast<unsigned char>(k < call.size() ? call[k] : ' ');
        shifted[k] = static_cast<std::uint8_t>(c << 1);
    }
    return shifted;
}

// Whether the address at frame[first..first+6] carries the call of ShiftedCall, whatever its
// SSID; false when the frame is too short. The decoder asks this of every frame, so it takes
// the call ready shifted and compares the bytes where they stand.
inline bool HasCall(std::span<const std::uint8_t> frame, std::size_t first,
                    const std::array<std::uint8_t, kCallLength>& shiftedCall) {
    if (frame.size() < first + kAddressLength) {
        return false;
    }
    for (std::size_t k = 0; k < kCallLength; ++k) {
        // The low bit of a shifted character is not part of it.
        if ((frame[first + k] & 0xFE) != shiftedCall[k]) {
            return false;
        }
    }
    return true;
}

inline bool HasCall(std::span<const std::uint8_t> frame, std::size_t first, std::string_view call) {
    return HasCall(frame, first, ShiftedCall(call));
}

// The seven bytes of an address: call (cut or padded to six characters), SSID 0-15, the
// command/response bit and the end-of-header bit.
std::array<std::uint8_t, kAddressLength> EncodeAddress(std::string_view call, int ssid,
                                                       bool commandBit, bool last);

}  // namespace veltara::decoding
