// The AX.25 UI frame header as it sits in a KISS frame.
//
// After the KISS command byte (frame index 0) come the destination address (indexes 1-7), the
// source address (8-14), the control byte 0x03 of an unnumbered information (UI) frame (15)
// and the protocol identifier 0xF0, no layer 3 (16); the information field starts at index 17
// (frame position 18). Each address is seven bytes: the call in six characters, padded with
// spaces and every one shifted left by one bit, then the SSID byte: bit 7 the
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
inline constexpr std::size_t kControlIndex = 15;
inline constexpr std::size_t kPidIndex = 16;
inline constexpr std::uint8_t kUiControl = 0x03;
inline constexpr std::uint8_t kNoLayer3Pid = 0xF0;
// The header after the command byte: two addresses, control and PID.
inline constexpr std::size_t kUiHeaderLength = 2 * kAddressLength + 2;
// 0-based frame index of the information field's first byte.
inline constexpr std::size_t kInformationFirst = 1 + kUiHeaderLength;
static_assert(kControlIndex == kSourceFirst + kAddressLength && kPidIndex + 1 == kInformationFirst);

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

// The header of a UI frame from source to destination, ready to follow the KISS command byte;
// commandBit sets the command/response bit of the destination (an AX.25 2.0 command frame),
// the source's stays clear.
std::array<std::uint8_t, kUiHeaderLength> EncodeUiHeader(std::string_view destination,
                                                         int destinationSsid,
                                                         std::string_view source, int sourceSsid,
                                                         bool commandBit);

}  // namespace veltara::decoding
