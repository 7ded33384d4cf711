#pragma once

#include "core/services/temporal/TemporalIndexMode.h"

#include "vantrel.core_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace Vantrel::Core::Temporal {

struct VANTREL_CORE_EXPORT TemporalCapabilities
{
    bool enabled = false;
    bool indexed = false;
    bool supportsInstant = true;
    bool supportsInterval = true;
    QString timeZone = QStringLiteral("UTC"); // the index keeps every time in UTC
    QString startField;
    QString endField;
    TemporalIndexMode mode = TemporalIndexMode::Instant;
    std::int64_t indexedFeatureCount = 0;
    std::int64_t nullFeatureCount = 0;
    QDateTime minimumUtc; // earliest start of all entries
    QDateTime maximumUtc; // latest end of all entries

    // The extremes are empty strings while there are no entries.
    QJsonObject toJson() const;
};

} // namespace Vantrel::Core::Temporal
