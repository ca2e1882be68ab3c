// Where and as whom received frames are shared: the SiDS keys of conf.ini, which the command
// line may override.
//
//   SIDS_URL = https://db.example.org/api/telemetry/   none by default: nothing is sent
//   CALLSIGN = DL0VLT                                  the station, as the server shows it
//   LATITUDE = 49.73145                                decimal degrees, north positive
//   LONGITUDE = 8.95564                                decimal degrees, east positive
//   NORAD_ID = 99999                                   the satellite's catalogue number
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace veltara::share {

// The keys as written; an empty text is a key that is not there.
struct SidsSettingsText {
    QString url;
    QString callsign;
    QString latitude;
    QString longitude;
    QString noradId;
};

struct SidsSettings {
    QUrl url;
    QString callsign;
    double latitude = 0;
    double longitude = 0;
    qint64 noradId = 0;
};

// The settings when every key is there and sound; else nullopt with what is wrong in
// problems (one text per key). No URL at all is no problem: sharing is simply off, and
// problems stays empty.
std::optional<SidsSettings> CheckSidsSettings(const SidsSettingsText& text, QStringList& problems);

// The URL as it may be shown: without user name and password.
QString ShownUrl(const QUrl& url);
// The server as status texts name it: host, and the port when one is given.
QString ServerName(const QUrl& url);

}  // namespace veltara::share
