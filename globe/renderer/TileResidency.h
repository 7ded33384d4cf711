#pragma once

// Which cached tiles go when the colour and elevation caches are over their
// budgets, and when a retired GPU resource may be released. Needs no
// device; the renderer retires what these choose.

#include "globe/renderer/TileRecords.h"

#include "vantrel.globe_export.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT TileResidency {
public:
    static constexpr std::uint64_t kCacheBudget = 700;
    static constexpr std::uint64_t kCacheFloor = 350;
    static constexpr std::uint64_t kEvictionsPerFrame = 48;
    static constexpr std::uint64_t kElevBudget = 632;
    static constexpr std::uint64_t kElevFloor = 316;
    static constexpr std::uint64_t kElevEvictionsPerFrame = 16;
    static constexpr std::uint64_t kRetirementFrames = 3;

    // Colour tiles to evict this frame, in eviction order: none while the
    // cache holds at most 700 and uploads are not starved of descriptor
    // sets; else up to 48 not used this frame, least recently used first
    // (tiles holding a set first when starved), never below 350 tiles.
    static std::vector<TileKey> colourVictims(
        const std::unordered_map<TileKey, GpuTile>& tiles, std::uint64_t frameCount, bool starved);
    // Elevation tiles to evict: over `budget` (632), up to 16 ready tiles not
    // used this frame, least recently used first, never below `floor` (316).
    // Requested tiles stay.
    static std::vector<TileKey> elevationVictims(const std::unordered_map<TileKey, ElevTile>& tiles,
        std::uint64_t frameCount, std::uint64_t budget = kElevBudget, std::uint64_t floor = kElevFloor);
    // A resource retired in frame `retiredFrame` is released from frame
    // retiredFrame + 3 on, when no frame in flight can still read it.
    static bool retirementDue(std::uint64_t retiredFrame, std::uint64_t frameCount);
};

} // namespace Vantrel3D::GlobeRuntime
