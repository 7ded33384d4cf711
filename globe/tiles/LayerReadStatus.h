#pragma once

// The live read status of a local globe layer, shared by its reader (on the
// workers) and the host. Counters are lock-free; `mutex` guards only `error`
// and `damage`.

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Vantrel3D::GlobeRuntime {

struct LayerReadStatus {
    std::atomic<std::int32_t> activeReads{0};    // reads inside the wrapped reader now
    std::atomic<std::int32_t> completedReads{0}; // reads that returned a valid tile
    std::atomic<std::int32_t> cacheHits{0};      // tiles served from the cache
    std::atomic<std::int32_t> cachedTiles{0};    // tiles cached after the last insertion
    std::mutex mutex;
    QString error; // once set, the layer serves blank tiles for good
    QString damage; // what of a damaged raster did not read; it shows the rest
};

} // namespace Vantrel3D::GlobeRuntime
