// limits.ini beside conf.ini: read once at start-up, like conf.ini.
#pragma once

#include <QString>

#include "decoding/limits.h"

namespace veltara::loading {

struct LimitsFile {
    bool found = false;  // a limits.ini was there and could be read
    QString path;
    decoding::LimitTable table;
};

// limits.ini of directory (where conf.ini is looked for); no thresholds without one.
LimitsFile ReadLimitsFile(const QString& directory);

// What the status line says about the lines that were skipped; empty when none was.
QString LimitsWarningText(const LimitsFile& limits);

}  // namespace veltara::loading
