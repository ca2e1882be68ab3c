/*
 * Builds the form-encoded body for one shared frame: the frame as hex text, its time, the
 * satellite's NORAD id, and the sender's callsign and position. Each value is percent-encoded, and
 * the pairs are joined as key=value with & in a fixed order.
 */
#include "share/sids_form.h"

#include <QLocale>
#include <cmath>

#include "decoding/conversions.h"
#include "decoding/time_stamp.h"

namespace veltara::share {

namespace {

// Writes the magnitude in the shortest form that reads back the same, then the hemisphere letter;
// for example, -12.5 with 'N' and 'S' gives "12.5S", and 0 takes the positive letter.
QString Degrees(double degrees, char positive, char negative) {
    return QString::number(std::fabs(degrees), 'f', QLocale::FloatingPointShortest) +
           QLatin1Char(degrees < 0 ? negative : positive);
}

void AddField(QByteArray& body, const char* key, const QByteArray& value) {
    // No & goes before the first pair.
    if (!body.isEmpty()) {
        body.append('&');
    }
    body.append(key).append('=').append(value.toPercentEncoding());
}

}  // namespace

QString IsoTimeText(qint64 millisecondsUtc) {
    return QString::fromStdString(decoding::IsoUtcText(millisecondsUtc));
}

QString LatitudeText(double degrees) {
    return Degrees(degrees, 'N', 'S');
}

QString LongitudeText(double degrees) {
    return Degrees(degrees, 'E', 'W');
}

QByteArray SidsFormBody(const SidsSettings& settings, std::span<const std::uint8_t> ax25,
                        qint64 millisecondsUtc) {
    std::string hex;
    decoding::AppendHex(hex, ax25, false);
    QByteArray body;
    AddField(body, "noradID", QByteArray::number(settings.noradId));
    AddField(body, "source", settings.callsign.toUtf8());
    AddField(body, "timestamp", IsoTimeText(millisecondsUtc).toLatin1());
    AddField(body, "frame", QByteArray::fromStdString(hex));
    AddField(body, "locator", "longLat");
    AddField(body, "longitude", LongitudeText(settings.longitude).toLatin1());
    AddField(body, "latitude", LatitudeText(settings.latitude).toLatin1());
    return body;
}

std::optional<qint64> ReceptionTimeOf(std::string_view stampText) {
    return decoding::StampMilliseconds(stampText);
}

}  // namespace veltara::share
