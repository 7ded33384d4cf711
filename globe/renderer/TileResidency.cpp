#include "globe/renderer/TileResidency.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

namespace {

struct Candidate {
    bool holdsSet;
    std::uint64_t lastUsed;
    TileKey key;
};

// The first `count` candidates in order, sorted only as far as needed.
template <typename Before>
std::vector<TileKey> firstCandidates(std::vector<Candidate>& candidates, std::uint64_t count, Before before)
{
    const std::size_t taken = std::size_t(std::min<std::uint64_t>(count, candidates.size()));
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(taken), candidates.end(), before);
    std::vector<TileKey> keys;
    keys.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        keys.push_back(candidates[i].key);
    }
    return keys;
}

} // namespace

std::vector<TileKey> TileResidency::colourVictims(
    const std::unordered_map<TileKey, GpuTile>& tiles, std::uint64_t frameCount, bool starved)
{
    if ((tiles.size() <= kCacheBudget && !starved) || tiles.size() <= kCacheFloor) {
        return {};
    }
    std::vector<Candidate> candidates;
    candidates.reserve(tiles.size());
    for (const auto& [key, tile] : tiles) {
        if (tile.lastUsed != frameCount) {
            candidates.push_back({tile.descriptorSet != VK_NULL_HANDLE, tile.lastUsed, key});
        }
    }
    // Starved uploads wait for sets: tiles that give one back go first.
    return firstCandidates(candidates, std::min<std::uint64_t>(tiles.size() - kCacheFloor, kEvictionsPerFrame),
        [starved](const Candidate& a, const Candidate& b) {
            if (starved && a.holdsSet != b.holdsSet) {
                return a.holdsSet;
            }
            return a.lastUsed < b.lastUsed;
        });
}

std::vector<TileKey> TileResidency::elevationVictims(const std::unordered_map<TileKey, ElevTile>& tiles,
    std::uint64_t frameCount, std::uint64_t budget, std::uint64_t floor)
{
    if (tiles.size() <= budget || tiles.size() <= floor) {
        return {};
    }
    std::vector<Candidate> candidates;
    candidates.reserve(tiles.size());
    for (const auto& [key, tile] : tiles) {
        if (tile.state == 2 && tile.lastUsed != frameCount) {
            candidates.push_back({false, tile.lastUsed, key});
        }
    }
    return firstCandidates(candidates, std::min<std::uint64_t>(tiles.size() - floor, kElevEvictionsPerFrame),
        [](const Candidate& a, const Candidate& b) { return a.lastUsed < b.lastUsed; });
}

bool TileResidency::retirementDue(std::uint64_t retiredFrame, std::uint64_t frameCount)
{
    return retiredFrame <= (frameCount < kRetirementFrames ? 0 : frameCount - kRetirementFrames);
}

} // namespace Vantrel3D::GlobeRuntime
