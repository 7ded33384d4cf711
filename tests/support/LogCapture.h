#pragma once

#include "core/foundation/logging/Logger.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace Vantrel::Testing {

// Sends the process log to a temporary file while it lives, verbose, and
// puts the previous path back (logging off) when it goes.
class LogCapture {
public:
    LogCapture()
        : m_before(Core::Common::Logger::logPath())
    {
        Core::Common::Logger::setLogPath(m_dir.filePath(QStringLiteral("log.tsv")));
        Core::Common::Logger::setMode(Core::Common::LoggingMode::Verbose);
    }
    ~LogCapture()
    {
        Core::Common::Logger::setMode(Core::Common::LoggingMode::None);
        Core::Common::Logger::setLogPath(m_before);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was logged so far.
    QString text() const
    {
        QFile file(m_dir.filePath(QStringLiteral("log.tsv")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_before;
};

} // namespace Vantrel::Testing
