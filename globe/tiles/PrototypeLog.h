#pragma once

// The prototype globe's own text log, "globehttp_log.txt" beside the
// application. The file is emptied at the first line of every run; each line
// starts with the local time as HH:mm:ss.zzz and one space. GUI thread only.

#include "vantrel.globe_export.h"

#include <QString>

class QFile;

// The process-wide log file, opened on first use. A file that cannot be
// opened stays closed and every line is dropped.
VANTREL_GLOBE_EXPORT QFile& prototypeLogFile();

// Appends one line and flushes it to disk.
VANTREL_GLOBE_EXPORT void prototypeLog(QFile& file, const QString& line);
