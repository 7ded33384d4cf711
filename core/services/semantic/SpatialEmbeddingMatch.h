#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/services/temporal/TemporalRange.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace Vantrel::Core::Semantic {

// A matched record's fields with its cosine similarity to the query.
struct SpatialEmbeddingMatch
{
    QString id;
    double similarity = 0;
    Shapes::GisExtent extent;
    QString crs;
    std::optional<Temporal::TemporalRange> time;
    QMap<QString, QVariant> metadata;
};

} // namespace Vantrel::Core::Semantic
