#pragma once

#include "core/foundation/logging/LogField.h"
#include "core/foundation/logging/LogLevel.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace Vantrel::Core::Common {

// The record handed to Logger::write. A blank event and a negative elapsed
// time are derived from the fields when the line is written.
struct LogEntry {
    QString channel;
    QString event;
    LogLevel level = LogLevel::Info;
    qint64 elapsedMs = -1;
    QList<LogField> fields;
};

} // namespace Vantrel::Core::Common
