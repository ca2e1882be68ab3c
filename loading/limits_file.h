// limits.ini: alarm thresholds read once at start-up, found and read like conf.ini.
#pragma once

#include <QString>

#include "decoding/limits.h"
#include "loading/startup_config.h"

namespace veltara::loading {

struct LimitsFile {
    bool found = false;  // a limits.ini was there and could be read
    QString path;
    decoding::LimitTable table;
    QString readWarning;  // not a file, unreadable or cut short, as for conf.ini
};

// limits.ini of the program's folder, else of the user's configuration folder; no thresholds
// without one.
LimitsFile ReadLimitsFile(const ConfigLocations& locations);
// limits.ini of one folder.
LimitsFile ReadLimitsFile(const QString& directory);

// What the status line says about the file and the lines that were skipped; empty when all
// went well.
QString LimitsWarningText(const LimitsFile& limits);

}  // namespace veltara::loading
