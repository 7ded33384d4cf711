#pragma once

// The terrain certificate of a draped vector layer: the few terrain tiles
// its vertices were sampled from, and the Web-Mercator range sampled in
// each. A layer whose tiles all rebuild to equal records can be reused
// after a terrain change without draping it again. Any refusal clears
// `usable` for good: the journal then only loses its reuse value.

#include "globe/tiles/TileKey.h"

#include "vantrel.globe_export.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// The terrain tile a vertex was draped on, with its elevation source.
// `revision` is that elevation tile's revision, 0 when terrain is off or
// the tile is not ready, so a re-uploaded or evicted tile no longer matches.
struct VectorDrapeTile {
    TileKey key;
    TileKey elevKey;
    double west = 0.0;
    double east = 0.0;
    double south = 0.0;
    double north = 0.0;
    double southEdge = 0.0;
    double northEdge = 0.0;
    std::array<double, 2> elevOffset{};
    double elevScale = 1.0;
    std::uint64_t revision = 0;

    friend bool operator==(const VectorDrapeTile&, const VectorDrapeTile&) = default;
};

class VANTREL_GLOBE_EXPORT VectorDrapeJournal {
public:
    static constexpr std::size_t kMaxEntries = 8;
    static constexpr std::uint64_t kLeaseBytes = 1184;

    struct Entry {
        TileKey key;
        VectorDrapeTile tile;
        bool direct = false; // built from the key, not taken from the frame's cached tiles
        double uMin = 0.0;
        double uMax = 0.0;
        double vMin = 0.0;
        double vMax = 0.0;
    };

    using Admission = std::function<std::shared_ptr<void>(std::uint64_t)>;
    // A tile record for a key, or nothing when it cannot be had now.
    using TileLookup = std::function<std::optional<VectorDrapeTile>(const TileKey&)>;

    // A journal paid for by a lease of kLeaseBytes from `admit` (the shared
    // CPU root when empty); null when the lease is refused or no root exists.
    static std::unique_ptr<VectorDrapeJournal> create(const Admission& admit = {});

    // Records that (u, v) was sampled in `tile`. Refused (and `usable`
    // cleared) for a sealed or unusable journal, a key outside the quadtree,
    // values that are not finite, a point outside the tile, a changed record
    // for a known key, or a ninth key.
    bool record(const VectorDrapeTile& tile, bool direct, double u, double v);
    // Whether every entry rebuilds to its recorded tile: entries that are
    // not direct and whose key is among `frameTiles` through `cached`, the
    // others through `direct`. False when unusable or empty.
    bool verify(const std::vector<TileKey>& frameTiles, const TileLookup& cached, const TileLookup& direct) const;
    // Records every entry of `from` with its ranges; false on any refusal.
    bool merge(const VectorDrapeJournal& from);

    void seal() { m_sealed = true; }
    // A vertex was placed without terrain: the layer cannot be certified.
    void invalidate() { m_usable = false; }
    bool sealed() const { return m_sealed; }
    bool usable() const { return m_usable; }
    std::uint64_t entryCount() const { return m_entryCount; }
    const std::array<Entry, kMaxEntries>& entries() const { return m_entries; }

private:
    explicit VectorDrapeJournal(std::shared_ptr<void> lease) : m_lease(std::move(lease)) {}
    bool recordRange(const VectorDrapeTile& tile, bool direct, double uMin, double uMax, double vMin, double vMax);
    bool refuse();

    std::shared_ptr<void> m_lease;
    std::array<Entry, kMaxEntries> m_entries{};
    std::uint64_t m_entryCount = 0;
    bool m_sealed = false;
    bool m_usable = true;
};

} // namespace Vantrel3D::GlobeRuntime
