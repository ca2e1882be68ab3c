// What the live tests share: telemetry as a modem sends it, a clock that the session's stamps can
// be predicted from, and the records a capture file gives, to compare with those a session
// showed.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"
#include "live/reception_framer.h"
#include "tests/support/frame_builder.h"
#include "tests/support/record_texts.h"

namespace veltara::testing {

// A KISS-framed telemetry frame with value at offset 19; 0xC0 and 0xDB in its values make
// escapes that the pieces of a stream can split.
inline Bytes KissedTelemetry(std::uint16_t value) {
    return TelemetryFrame().Put16(19, value).Put8(40, 0xC0).Put8(41, 0xDB).Kissed();
}

// KissedTelemetry of the values first..first+n-1, as one stream.
inline QByteArray TelemetryStream(int first, int n) {
    QByteArray out;
    for (int i = first; i < first + n; ++i) {
        const Bytes frame = KissedTelemetry(static_cast<std::uint16_t>(i));
        out += QByteArray(reinterpret_cast<const char*>(frame.data()),
                          static_cast<qsizetype>(frame.size()));
    }
    return out;
}

// A clock that moves 1 ms per reading from 2026-03-16 08:00:00.000 UTC.
inline live::ReceptionFramer::Clock TestClock() {
    auto now = std::make_shared<std::int64_t>(1773648000000);
    return [now] { return (*now)++; };
}

// The records of a capture file, decoded as a load decodes it.
inline std::vector<std::string> RecordsOfFile(const QString& path) {
    decoding::RecordStore store;
    decoding::CaptureDecoder decoder(store);
    decoder.DecodeCaptureFile(path.toStdString());
    return Records(store);
}

}  // namespace veltara::testing
