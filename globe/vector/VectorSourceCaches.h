#pragma once

// The value types and cache kinds a vector source session keeps.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorSharedLruCache.h"
#include "globe/vector/VectorSourceFeature.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {
class GeographicDensityGrid;
}

namespace Vantrel3D::GlobeRuntime {

using VectorVertexArray = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>;

// The density overview of an exhausted overview query, kept so that the same
// bounds need not be counted again.
struct VectorDensitySummary {
    std::shared_ptr<GeographicDensityGrid> grid;
    int representedRecords = 0;
    int recordsWithoutExtent = 0;
    int totalRecords = 0;
};

// What one density summary is charged, whatever its grid holds.
inline constexpr std::uint64_t vectorDensitySummaryBytes = 4096;

using VectorSourceFeatureCache = VectorSharedLruCache<int, VectorSourceFeature>;
using VectorPreparedArrayCache = VectorSharedLruCache<QString, VectorVertexArray>;
using VectorRecordIdCache = VectorSharedLruCache<QString, std::vector<int>>;
using VectorDensitySummaryCache = VectorSharedLruCache<QString, VectorDensitySummary>;

} // namespace Vantrel3D::GlobeRuntime
