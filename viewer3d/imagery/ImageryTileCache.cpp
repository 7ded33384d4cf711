#include "viewer3d/imagery/ImageryTileCache.h"

namespace Vantrel3D {

ImageryTileCacheStatistics ImageryTileCache::statistics()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return {cache.used(), cache.capacity(), hits, cache.count()};
}

std::uint64_t ImageryTileCache::clearAndAdvance()
{
    const std::lock_guard<std::mutex> lock(mutex);
    cache.clear();
    return ++generation;
}

} // namespace Vantrel3D
