#pragma once

// A size field of this process's /proc/self/status ("VmRSS", "VmHWM") in
// MiB, or -1 where it cannot be read.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Vantrel::Testing {

inline double processStatusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1.0;
}

} // namespace Vantrel::Testing
