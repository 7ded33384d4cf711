#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/services/temporal/TemporalRange.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace Vantrel::Core::Semantic {

// One stored item. The CRS is compared after trimming and upper-casing.
struct SpatialEmbeddingRecord
{
    QString id;
    QList<float> embedding;
    Shapes::GisExtent extent;
    QString crs;
    std::optional<Temporal::TemporalRange> time;
    QMap<QString, QVariant> metadata;
};

} // namespace Vantrel::Core::Semantic
