/*
 * Reads and writes the address fields of an AX.25 UI header: DecodeCall turns seven address bytes
 * back into "CALL" or "CALL-SSID", and EncodeUiHeader lays two EncodeAddress results, control and
 * PID into the header bytes.
 */
#include "decoding/ax25.h"

#include <algorithm>

#include "decoding/conversions.h"

namespace veltara::decoding {

std::optional<std::string> DecodeCall(std::span<const std::uint8_t> frame, std::size_t first) {
    if (frame.size() < first + kAddressLength) {
        return std::nullopt;
    }
    std::string call;
    for (std::size_t k = 0; k < kCallLength; ++k) {
        call.push_back(static_cast<char>(ShiftRight(frame[first + k], 1)));
    }
    // An all-space call leaves npos here, so the call becomes empty, and the erase below, at npos
    // + 1 = 0, keeps it empty.
    const auto begin = call.find_first_not_of(' ');
    call = begin == std::string::npos ? std::string() : call.substr(begin);
    call.erase(call.find_last_not_of(' ') + 1);
    // Bits 4-1 of the SSID byte: 0x6A gives 5 and so "CALL-5"; SSID 0 adds no suffix.
    const int ssid = (frame[first + kCallLength] & 0x1E) >> 1;
    if (ssid > 0) {
        call += '-';
        call += std::to_string(ssid);
    }
    return call;
}

std::array<std::uint8_t, kAddressLength> EncodeAddress(std::string_view call, int ssid,
                                                       bool commandBit, bool last) {
    std::array<std::uint8_t, kAddressLength> address{};
    const auto shifted = ShiftedCall(call);
    std::copy(shifted.begin(), shifted.end(), address.begin());
    // 0x60 sets the two reserved bits, and the mask keeps four SSID bits, so 17 is sent as 1; SSID
    // 5 with the command bit gives 0xEA.
    unsigned ssidByte = 0x60u | (static_cast<unsigned>(ssid & 0x0F) << 1);
    if (commandBit) {
        ssidByte |= 0x80u;
    }
    if (last) {
        ssidByte |= 0x01u;
    }
    address[kCallLength] = static_cast<std::uint8_t>(ssidByte);
    return address;
}

std::array<std::uint8_t, kUiHeaderLength> EncodeUiHeader(std::string_view destination,
                                                         int destinationSsid,
                                                         std::string_view source, int sourceSsid,
                                                         bool commandBit) {
    std::array<std::uint8_t, kUiHeaderLength> header{};
    const auto to = EncodeAddress(destination, destinationSsid, commandBit, false);
    // Only the source, the second address, carries the end-of-header bit.
    const auto from = EncodeAddress(source, sourceSsid, false, true);
    std::copy(to.begin(), to.end(), header.begin());
    std::copy(from.begin(), from.end(), header.begin() + kAddressLength);
    // Header indexes are frame indexes less one, as the header leaves out the KISS command byte.
    header[kControlIndex - 1] = kUiControl;
    header[kPidIndex - 1] = kNoLayer3Pid;
    return header;
}

}  // namespace veltara::decoding
