// The SiDS form: one HTTP POST per received frame, form-encoded,
//
//   noradID=99999&source=DL0VLT&timestamp=2026-03-16T08:09:30.250Z&frame=86A2...&
//   locator=longLat&longitude=8.95564E&latitude=49.73145N
//
// the reception time in UTC with always three digits of milliseconds, the AX.25 frame (no
// KISS) as upper-case hex, the station's place with a letter for the hemisphere, never a sign.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "share/sids_settings.h"

namespace veltara::share {

QByteArray SidsFormBody(const SidsSettings& settings, std::span<const std::uint8_t> ax25,
                        qint64 millisecondsUtc);

QString IsoTimeText(qint64 millisecondsUtc);  // 2026-03-16T08:09:30.250Z (decoding::IsoUtcText)
QString LatitudeText(double degrees);         // 49.73145N, 33.9S
QString LongitudeText(double degrees);        // 8.95564E, 70.5W

// The reception time that a capture's time-stamp text gives, read as the chart and the archive
// read it (decoding::StampMilliseconds); nullopt for a text that holds none.
std::optional<qint64> ReceptionTimeOf(std::string_view stampText);

}  // namespace veltara::share
