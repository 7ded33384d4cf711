#pragma once

#include "vantrel.core_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Core::Temporal {

// One frame to render: the layers to draw for the window from start to end.
struct VANTREL_CORE_EXPORT TemporalFrameRequest
{
    std::uint64_t generation = 0;
    QDateTime start;
    QDateTime end;
    QList<QString> layers;

    // {"generation", "startUtc", "endUtc", "layers"}; times in UTC.
    QJsonObject toJson() const;
};

} // namespace Vantrel::Core::Temporal
