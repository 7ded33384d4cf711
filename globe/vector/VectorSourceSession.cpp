#include "globe/vector/VectorSourceSession.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gdal.h>

namespace Vantrel3D::GlobeRuntime {

VectorSourceSession::RecordIdCache::RecordIdCache(std::uint64_t byteLimit, std::uint64_t entryLimit)
    : cache(byteLimit, VectorSourceCacheBudget::shared(), entryLimit)
{
}

VectorSourceSession::SourceFeatureCache::SourceFeatureCache(std::uint64_t byteLimit)
    : cache(byteLimit, VectorSourceCacheBudget::shared(), VectorSourceFeatureCache::unlimited)
{
}

VectorSourceSession::State::State()
    : cellRecordIds(cellCacheBytes, cellCacheEntries)
    , requestRecordIds(cellCacheBytes, 1)
    , preparedFeatures(preparedCacheBytes, VectorSourceCacheBudget::shared())
    , sourceFeatures(sourceCacheBytes)
    , densitySummaries(densityCacheBytes, VectorSourceCacheBudget::shared(), densityCacheEntries)
{
}

VectorSourceSession::State::~State()
{
    // Its datasets close before the caches release what they hold.
    featureSource.reset();
}

VectorSourceSession::VectorSourceSession(void* datasetHandle)
    : state(std::make_unique<State>())
    , dataset(datasetHandle)
{
}

VectorSourceSession::~VectorSourceSession()
{
    state.reset();
    if (dataset != nullptr) {
        GDALClose(static_cast<GDALDatasetH>(dataset));
    }
}

} // namespace Vantrel3D::GlobeRuntime
