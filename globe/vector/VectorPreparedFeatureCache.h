#pragma once

#include "globe/vector/VectorSourceCaches.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

// Prepared vertex arrays of a source session. The cache's limit counts whole
// arrays, but each vertex block is charged to the budget once, by the first
// store that meets it unleased; an entry's own lease pays only its table.
class VANTREL_GLOBE_EXPORT VectorPreparedFeatureCache {
public:
    VectorPreparedFeatureCache(std::uint64_t byteLimit, std::shared_ptr<VectorSourceCacheBudget> cacheBudget,
        std::uint64_t entryLimit = VectorPreparedArrayCache::unlimited);

    // True when the array is held, in the cache or charged beside it; false
    // when the budget refuses its blocks or the array.
    bool store(const QString& key, const VectorVertexArray& array);

    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::int32_t peakBytes = 0; // largest charged size seen after a store
    std::shared_ptr<VectorSourceCacheBudget> budget;
    VectorPreparedArrayCache cache;
};

} // namespace Vantrel3D::GlobeRuntime
