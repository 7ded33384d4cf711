#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/services/temporal/TemporalRange.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Vantrel::Core::Semantic {

struct SpatialEmbeddingQuery
{
    QList<float> embedding;
    Shapes::GisExtent extent;
    QString crs;
    std::optional<Temporal::TemporalRange> time; // absent: no time filter
    std::int64_t maximumResults = 10;
    std::int64_t candidateBudget = 256; // most records examined by one query
    double minimumSimilarity = -1.0;
};

} // namespace Vantrel::Core::Semantic
