// Convenience writers of Logger: events, TSV-style records and load metrics.
#include "core/foundation/logging/Logger.h"

#include "core/foundation/logging/LogEntryRules.h"

namespace Vantrel::Core::Common {

using namespace LogEntryRules;

void Logger::writeEvent(const QString& channel, const QString& event, LogLevel level, qint64 elapsedMs,
                        const QList<LogField>& fields)
{
    LogEntry entry;
    entry.channel = channel;
    entry.event = event;
    entry.level = level;
    entry.elapsedMs = elapsedMs;
    entry.fields = fields;
    write(entry);
}

void Logger::writeTsv(const QString& channel, const QList<QString>& headers, const QList<QString>& values)
{
    const qsizetype count = qMin(headers.size(), values.size());
    const QString detailKey = QStringLiteral("detail");
    QList<LogField> fields;
    fields.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QString key = headers.at(i).trimmed();
        const QString& value = values.at(i);
        if (key.compare(detailKey, Qt::CaseInsensitive) == 0 && parseDetailFields(value, fields, detailKey))
            continue;
        fields.append(LogField{key, value});
    }

    const QString normalized = normalizeChannel(channel);
    const QString event = eventNameFromFields(normalized, fields);
    const qint64 elapsedMs = elapsedFromFields(fields);
    writeEvent(normalized, event, levelFromEventAndFields(event, fields), elapsedMs, fields);
}

void Logger::writeLoadMetric(const QString& channel, const LoadMetric& metric)
{
    writeLoadMetrics(channel, QList<LoadMetric>{metric});
}

void Logger::writeLoadMetrics(const QString& channel, const QList<LoadMetric>& metrics)
{
    static const QList<QString> headers = {
        QStringLiteral("format"),  QStringLiteral("component"),     QStringLiteral("path"),
        QStringLiteral("status"),  QStringLiteral("error"),         QStringLiteral("elapsed_ms"),
        QStringLiteral("bytes"),   QStringLiteral("feature_count"), QStringLiteral("rebuild_index"),
        QStringLiteral("action"),
    };
    for (const LoadMetric& metric : metrics) {
        const QList<QString> values = {
            metric.format,
            metric.component,
            metric.path,
            metric.status,
            metric.error,
            QString::number(metric.elapsedMs),
            QString::number(metric.bytes),
            QString::number(metric.featureCount),
            metric.rebuildIndex ? QStringLiteral("1") : QStringLiteral("0"),
            metric.action,
        };
        writeTsv(channel, headers, values);
    }
}

} // namespace Vantrel::Core::Common
