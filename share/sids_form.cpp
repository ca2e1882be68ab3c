#include "share/sids_form.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "decoding/conversions.h"
#include "decoding/satnogs_export.h"

namespace veltara::share {

namespace {

QString Degrees(double degrees, char positive, char negative) {
    return QString::number(std::fabs(degrees), 'f', QLocale::FloatingPointShortest) +
           QLatin1Char(degrees < 0 ? negative : positive);
}

void AddField(QByteArray& body, const char* key, const QByteArray& value) {
    if (!body.isEmpty()) {
        body.append('&');
    }
    body.append(key).append('=').append(value.toPercentEncoding());
}

}  // namespace

QString IsoTimeText(qint64 millisecondsUtc) {
    return QDateTime::fromMSecsSinceEpoch(millisecondsUtc, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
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
    if (stampText.size() < 19) {
        return std::nullopt;
    }
    const auto seconds = decoding::ParseExportTime(stampText.substr(0, 19));
    if (!seconds) {
        return std::nullopt;
    }
    std::string_view rest = stampText.substr(19);
    qint64 milliseconds = 0;
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        int digits = 0;
        qint64 scale = 100;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            if (digits < 3) {
                milliseconds += (rest.front() - '0') * scale;
                scale /= 10;
            }
            ++digits;
            rest.remove_prefix(1);
        }
        if (digits == 0) {
            return std::nullopt;
        }
    }
    while (rest.starts_with(' ')) {
        rest.remove_prefix(1);
    }
    if (!rest.starts_with("UTC")) {
        return std::nullopt;
    }
    return *seconds + milliseconds;
}

}  // namespace veltara::share
