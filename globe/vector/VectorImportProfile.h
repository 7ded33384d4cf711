#pragma once

#include <array>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// Timings and counters an import adds to; the caller owns and zeroes it.
struct VectorImportProfile {
    double batchReadMilliseconds = 0.0; // inside readFeatureBatch
    double visitMilliseconds = 0.0; // in the record visitor during batch reads
    std::int64_t visitedRecords = 0; // records visited during batch reads
    // Increase of the feature source's batch counters: features read, seeks, rewinds.
    std::array<std::int64_t, 3> batchReadCounters{};
};

} // namespace Vantrel3D::GlobeRuntime
