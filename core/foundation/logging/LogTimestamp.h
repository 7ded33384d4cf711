#pragma once

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QtGlobal>

#include <limits>

namespace Vantrel::Core::Common {

// The time stamp column: the local date and time of an instant exactly as
// QDateTime::toString(Qt::ISODateWithMs) writes it for Qt::LocalTime.
//
// Each conversion to local time makes the C library look at the zone file
// again (a stat per call), which costs more than the rest of a line. Lines of
// the same second share everything but the milliseconds, so the local text is
// asked of Qt once per second and only the milliseconds are put in per line.
// Offsets and their changes (daylight saving included) fall on whole seconds,
// so the bytes are those of a conversion per line; a change of the machine's
// zone setting shows from the next second on instead of the next line.
// Not thread-safe: the Logger keeps one under its mutex.
class VANTREL_CORE_EXPORT LogTimestamp {
public:
    // Appends the text of the current time (QDateTime's clock).
    void appendNow(QByteArray& out);
    // Appends the text of the given instant.
    void append(QByteArray& out, qint64 msecsSinceEpoch);

private:
    qint64 m_second = std::numeric_limits<qint64>::min();
    QByteArray m_text;
    bool m_endsInMilliseconds = false;
};

} // namespace Vantrel::Core::Common
