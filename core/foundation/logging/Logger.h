#pragma once

#include "core/foundation/logging/LoadMetric.h"
#include "core/foundation/logging/LogEntry.h"
#include "core/foundation/logging/LogField.h"
#include "core/foundation/logging/LogLevel.h"
#include "core/foundation/logging/LogSummary.h"
#include "core/foundation/logging/LoggingMode.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace Vantrel::Core::Common {

// The process-wide diagnostic log: one TSV file, one line per admitted entry.
//
// Every function may be called from any thread. One process-wide mutex guards
// the configuration and the file append, so lines of concurrent writers never
// interleave and their sequence numbers rise in file order. The log never
// reports its own failures: a line that cannot be written is dropped.
class VANTREL_CORE_EXPORT Logger {
public:
    Logger() = delete;

    // Configuration.
    static void setMode(LoggingMode mode);
    static LoggingMode mode();
    static bool isVerbose();
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();
    static void setEnabled(const QString& channel, bool enabled);
    static bool isEnabled(const QString& channel);
    static QList<QString> disabledChannels();
    static void resetChannelConfiguration();
    static void setLogPath(const QString& path);
    // One file serves all channels; the channel is accepted for the callers' sake.
    static void setLogPath(const QString& channel, const QString& path);
    static QString logPath();
    static void setContextField(const QString& key, const QString& value);
    static void setContextFields(const QList<LogField>& fields);
    static void clearContextFields();
    static QList<LogField> contextFields();

    // Line format.
    static QString logLevelText(LogLevel level);
    static QString tsvSafe(QString text);
    static void write(const LogEntry& entry);

    // Convenience writers.
    static void writeEvent(const QString& channel, const QString& event, LogLevel level, qint64 elapsedMs,
                           const QList<LogField>& fields);
    static void writeTsv(const QString& channel, const QList<QString>& headers, const QList<QString>& values);
    static void writeLoadMetric(const QString& channel, const LoadMetric& metric);
    static void writeLoadMetrics(const QString& channel, const QList<LoadMetric>& metrics);

    // Reading a log back (for hosts and tools).
    static LogSummary summarizeLogFile(const QString& path, const QString& scenarioFilter,
                                       const QString& backendFilter);
    static bool writeLogSummary(const QString& path, const QString& label, const QString& scenarioFilter,
                                const QString& backendFilter);
    static bool writeLogComparison(const QString& baselinePath, const QString& candidatePath, const QString& label,
                                   const QString& scenarioFilter, const QString& backendFilter);
};

} // namespace Vantrel::Core::Common
