#pragma once

#include <cstdint>

namespace Vantrel::Formats::Common::Gdal {

// A snapshot of a raster provider's memory tile cache; costs are pixels.
struct GdalRasterTileCacheStats {
    bool enabled = false;
    int itemCount = 0;
    int usedPixelCost = 0;
    int maxPixelCost = 0;
    int maxItemPixelCost = 0;
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t insertions = 0;
    std::int64_t rejections = 0;
    std::int64_t evictions = 0;
};

} // namespace Vantrel::Formats::Common::Gdal
