#pragma once

#include "vantrel.core_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Vantrel::Core::Temporal {

// JSON and time text shared by the temporal and embedding C functions.
class VANTREL_CORE_EXPORT TemporalJson
{
public:
    TemporalJson() = delete;

    // ISO 8601 in UTC with milliseconds and the designator Z; empty for an invalid time.
    static QString utcText(const QDateTime& time);

    // ISO 8601 with milliseconds, failing that without, converted to UTC;
    // invalid when neither parses.
    static QDateTime parseUtc(const QString& text);

    // The object in the text, or nothing when the text is not a JSON object.
    static std::optional<QJsonObject> readObject(const QString& json);

    // The compact form: no white space, members in ascending key order.
    static QString compact(const QJsonObject& object);
};

} // namespace Vantrel::Core::Temporal
