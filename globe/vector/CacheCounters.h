#pragma once

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// What one shared cache reports: its own accounting, and the hit and miss
// counters its owner keeps beside it.
struct CacheCounters {
    std::uint64_t bytes = 0;
    std::uint64_t peakBytes = 0;
    std::uint64_t entries = 0;
    std::uint64_t byteLimit = 0;
    std::uint64_t entryLimit = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t evictions = 0;
};

} // namespace Vantrel3D::GlobeRuntime
