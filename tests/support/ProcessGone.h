#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

namespace Vantrel::Testing {

// True once the process has ended, within about two seconds; a zombie that
// is waiting for its parent counts as ended.
inline bool processGone(qint64 pid)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z')
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace Vantrel::Testing
