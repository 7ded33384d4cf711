#include "core/foundation/logging/LogEntryRules.h"

#include <QStringList>

namespace Vantrel::Core::Common::LogEntryRules {

QString normalizeChannel(const QString& channel)
{
    QString normalized = channel.trimmed();
    if (normalized.isEmpty())
        return QStringLiteral("general");
    return normalized;
}

QStringView categoryOf(QStringView normalizedChannel)
{
    const qsizetype dot = normalizedChannel.indexOf(QLatin1Char('.'));
    if (dot >= 1)
        return normalizedChannel.left(dot);
    return normalizedChannel;
}

const QString* firstFieldValue(const QList<LogField>& fields, QStringView key)
{
    for (const LogField& field : fields) {
        if (QStringView(field.key).compare(key, Qt::CaseInsensitive) == 0)
            return &field.value;
    }
    return nullptr;
}

bool hasNonEmptyValue(const QList<LogField>& fields, QStringView key)
{
    const QString* value = firstFieldValue(fields, key);
    return value && !value->isEmpty();
}

QString eventNameFromFields(const QString& normalizedChannel, const QList<LogField>& fields)
{
    for (const QStringView key : {u"event", u"step", u"action"}) {
        if (const QString* value = firstFieldValue(fields, key); value && !value->isEmpty())
            return *value;
    }
    const qsizetype dot = normalizedChannel.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && dot < normalizedChannel.size() - 1)
        return normalizedChannel.mid(dot + 1);
    return normalizedChannel;
}

qint64 elapsedFromFields(const QList<LogField>& fields)
{
    for (const QStringView key : {u"elapsed_ms", u"total_ms", u"duration_ms", u"elapsed"}) {
        const QString* value = firstFieldValue(fields, key);
        if (!value)
            continue;
        bool ok = false;
        const qint64 parsed = value->toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return -1;
}

LogLevel levelFromEventAndFields(const QString& event, const QList<LogField>& fields)
{
    const QString* error = firstFieldValue(fields, u"error");
    if (error && !error->trimmed().isEmpty())
        return LogLevel::Error;

    const QString* statusValue = firstFieldValue(fields, u"status");
    const QString status = statusValue ? statusValue->trimmed().toCaseFolded() : QString();
    const QString name = event.trimmed().toCaseFolded();

    if (status == u"failed" || status == u"error" || name.contains(u"failed") || name.contains(u"error"))
        return LogLevel::Error;
    if (status == u"cancelled" || status == u"missing" || name.contains(u"cancelled") || name.contains(u"fallback"))
        return LogLevel::Warning;
    return LogLevel::Info;
}

bool parseDetailFields(const QString& text, QList<LogField>& fields, const QString& looseKey)
{
    bool appended = false;
    QStringList looseParts;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& rawPart : parts) {
        const QString part = rawPart.trimmed();
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 1) {
            looseParts.append(part);
            continue;
        }
        const QString key = part.left(equals).trimmed();
        if (key.isEmpty() || hasNonEmptyValue(fields, key))
            continue;
        fields.append(LogField{key, part.mid(equals + 1).trimmed()});
        appended = true;
    }
    if (!looseParts.isEmpty() && !hasNonEmptyValue(fields, looseKey)) {
        fields.append(LogField{looseKey, looseParts.join(QStringLiteral("; "))});
        appended = true;
    }
    return appended;
}

} // namespace Vantrel::Core::Common::LogEntryRules
