#pragma once

#include "core/foundation/logging/LogField.h"
#include "core/foundation/logging/LogLevel.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Rules shared by the Logger's writers: how a channel is normalised and how
// a missing event name, duration or level is derived from the fields.
// Internal to Vantrel.Core (not exported).
namespace Vantrel::Core::Common::LogEntryRules {

// Trimmed channel; blank becomes "general".
QString normalizeChannel(const QString& channel);

// The text before the first dot when that dot is not the first character.
QStringView categoryOf(QStringView normalizedChannel);

// Value of the first field whose key matches case-insensitively; null when absent.
const QString* firstFieldValue(const QList<LogField>& fields, QStringView key);

// True when the first field with the key holds a non-empty value.
bool hasNonEmptyValue(const QList<LogField>& fields, QStringView key);

QString eventNameFromFields(const QString& normalizedChannel, const QList<LogField>& fields);
qint64 elapsedFromFields(const QList<LogField>& fields);
LogLevel levelFromEventAndFields(const QString& event, const QList<LogField>& fields);

// Splits a "k=v; loose text" detail value into fields; returns whether any was appended.
bool parseDetailFields(const QString& text, QList<LogField>& fields, const QString& looseKey);

} // namespace Vantrel::Core::Common::LogEntryRules
