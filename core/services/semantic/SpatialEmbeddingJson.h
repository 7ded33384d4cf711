#pragma once

#include "core/services/semantic/SpatialEmbeddingQuery.h"
#include "core/services/semantic/SpatialEmbeddingQueryResult.h"
#include "core/services/semantic/SpatialEmbeddingRecord.h"

#include <QJsonObject>

namespace Vantrel::Core::Semantic {

// The JSON forms of the VantrelSpatialEmbeddingIndex_* functions. A member of
// the wrong type reads as missing.
class SpatialEmbeddingJson
{
public:
    SpatialEmbeddingJson() = delete;

    // Throw std::invalid_argument when "extent" is not an array of four values.
    static SpatialEmbeddingRecord record(const QJsonObject& object);
    static SpatialEmbeddingQuery query(const QJsonObject& object);

    // {"matches", "candidatesExamined", "bucketCount", "crsRejected",
    // "spatialRejected", "temporalRejected", "candidateBudgetReached"}.
    static QJsonObject result(const SpatialEmbeddingQueryResult& result);
};

} // namespace Vantrel::Core::Semantic
