// The first byte of a KISS frame, split once: the high nibble names the modem's port, the low
// nibble the command. Only two commands reach a capture or a live link as frames: data (a
// frame heard on that port) and the logger's time stamp. Whatever port a frame came in on, it
// is decoded the same way: a station with two receivers logs both into one capture.
#pragma once

#include <cstdint>

namespace veltara::decoding {

inline constexpr std::uint8_t kDataCommand = 0;
inline constexpr std::uint8_t kTimeStampCommand = 9;

struct KissType {
    std::uint8_t port = 0;
    std::uint8_t command = kDataCommand;

    static constexpr KissType Of(std::uint8_t byte) {
        return KissType{static_cast<std::uint8_t>(byte >> 4),
                        static_cast<std::uint8_t>(byte & 0x0F)};
    }
    constexpr std::uint8_t Byte() const {
        return static_cast<std::uint8_t>(((port & 0x0F) << 4) | (command & 0x0F));
    }
    constexpr bool IsData() const { return command == kDataCommand; }
    constexpr bool IsTimeStamp() const { return command == kTimeStampCommand; }
    friend constexpr bool operator==(KissType, KissType) = default;
};

}  // namespace veltara::decoding
