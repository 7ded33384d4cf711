#pragma once

#include "core/services/semantic/SpatialEmbeddingMatch.h"

#include <QList>

#include <cstdint>

namespace Vantrel::Core::Semantic {

struct SpatialEmbeddingQueryResult
{
    QList<SpatialEmbeddingMatch> matches; // rank order
    std::int64_t bucketCount = 0;         // buckets visited
    std::int64_t candidatesExamined = 0;  // whatever their outcome
    std::int64_t crsRejected = 0;
    std::int64_t spatialRejected = 0;
    std::int64_t temporalRejected = 0;
    bool candidateBudgetReached = false;  // stopped with candidates left
};

} // namespace Vantrel::Core::Semantic
