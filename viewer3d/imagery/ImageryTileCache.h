#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryImageCache.h"

#include <cstdint>
#include <mutex>

namespace Vantrel3D {

struct ImageryTileCacheStatistics {
    std::uint64_t used = 0;
    std::uint64_t capacity = 0;
    std::uint64_t hits = 0;
    std::uint64_t count = 0;
};

// RGBA source reads shared by the jobs of one stream. Every access takes the
// mutex. A job reads and stores only while the generation it was started
// with is still current, so reads of an old scene never reach a new one.
class VANTREL_VIEWER3D_EXPORT ImageryTileCache {
public:
    static constexpr std::uint64_t kCapacity = 67108864; // 64 MiB

    std::mutex mutex;
    ImageryImageCache cache{kCapacity};
    std::uint64_t generation = 0;
    std::uint64_t hits = 0;

    ImageryTileCacheStatistics statistics();
    // Drops every entry and moves the generation on; returns the new one.
    std::uint64_t clearAndAdvance();
};

} // namespace Vantrel3D
