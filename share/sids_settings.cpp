#include "share/sids_settings.h"

#include <QRegularExpression>

namespace veltara::share {

namespace {

// A plain decimal number: no exponent, no "inf", no thousands separators, a point.
std::optional<double> Degrees(const QString& text, double limit) {
    static const QRegularExpression kDecimal(QStringLiteral("^[+-]?[0-9]{1,3}(\\.[0-9]+)?$"));
    if (!kDecimal.match(text).hasMatch()) {
        return std::nullopt;
    }
    const double value = text.toDouble();
    if (value < -limit || value > limit) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<SidsSettings> CheckSidsSettings(const SidsSettingsText& text, QStringList& problems) {
    problems.clear();
    if (text.url.isEmpty()) {
        return std::nullopt;
    }
    SidsSettings settings;
    settings.url = QUrl(text.url, QUrl::StrictMode);
    const QString scheme = settings.url.scheme().toLower();
    if (!settings.url.isValid() || settings.url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // The text itself is not shown: it may hold a password.
        problems << QStringLiteral("SIDS_URL is not an http or https URL");
    }
    static const QRegularExpression kCall(QStringLiteral("^[A-Za-z0-9/-]{1,20}$"));
    settings.callsign = text.callsign;
    if (text.callsign.isEmpty()) {
        problems << QStringLiteral("CALLSIGN is missing");
    } else if (!kCall.match(text.callsign).hasMatch()) {
        problems << QStringLiteral("CALLSIGN is not a call sign (letters, digits, / and -)");
    }
    const auto degrees = [&problems](const QString& value, const char* key, double limit,
                                     double& out) {
        if (value.isEmpty()) {
            problems << QStringLiteral("%1 is missing").arg(QLatin1String(key));
        } else if (const auto d = Degrees(value, limit)) {
            out = *d;
        } else {
            problems << QStringLiteral("%1 is not decimal degrees from -%2 to %2")
                            .arg(QLatin1String(key))
                            .arg(limit);
        }
    };
    degrees(text.latitude, "LATITUDE", 90, settings.latitude);
    degrees(text.longitude, "LONGITUDE", 180, settings.longitude);
    static const QRegularExpression kNorad(QStringLiteral("^[0-9]{1,9}$"));
    if (text.noradId.isEmpty()) {
        problems << QStringLiteral("NORAD_ID is missing");
    } else if (!kNorad.match(text.noradId).hasMatch() || text.noradId.toLongLong() == 0) {
        problems << QStringLiteral("NORAD_ID is not a catalogue number");
    } else {
        settings.noradId = text.noradId.toLongLong();
    }
    if (!problems.isEmpty()) {
        return std::nullopt;
    }
    return settings;
}

QString ShownUrl(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

QString ServerName(const QUrl& url) {
    const QString host = url.host(QUrl::FullyDecoded);
    return url.port() >= 0 ? QStringLiteral("%1:%2").arg(host).arg(url.port()) : host;
}

}  // namespace veltara::share
