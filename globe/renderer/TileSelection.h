#pragma once

// The quadtree walk of the runtime globe: tile bounds, culling against the
// frame's view, and the selection of one frame under the working-set
// budget. Needs no device, so tests and benchmarks drive it directly; the
// renderer runs it over its own colour cache.

#include "globe/renderer/FrameGeometry.h"
#include "globe/renderer/TileRecords.h"

#include "vantrel.globe_export.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT TileSelection {
public:
    static constexpr int kSSEGrid = 16;
    static constexpr double kMaxSSE = 20.0;
    static constexpr int kMaxZoom = 18;
    static constexpr std::uint64_t kWorkingSetBudget = 600;

    using Tiles = std::unordered_map<TileKey, GpuTile>;
    using Substitutes = std::unordered_map<TileKey, TileKey>;

    // What the frame sees: eye, planes, viewport height in pixels, tangent of
    // half the vertical field of view, and the terrain's height range in
    // metres with exaggeration applied ((0, 0) without terrain).
    struct View {
        Vec3 eye;
        FrustumPlanes planes{};
        float viewportHeight = 1.0f;
        float tanHalfFov = 1.0f;
        double lowestMetres = 0.0;
        double highestMetres = 0.0;
    };

    struct Settings {
        std::uint64_t frameCount = 0;
        int maxZoom = kMaxZoom;
        // Every tile counts as ready: the quadtree refines by error alone.
        bool blankBasemap = false;
        // Zoom above which a tile takes its heights from a coarser elevation tile.
        int elevationZoomCap = 11;
    };

    // Called for every tile the selection adds to the cache.
    using CreatedCallback = std::function<void(const TileKey&, const GpuTile&)>;

    // Works on the caller's cache, substitute map and error limit, which it
    // raises when a pass reaches more tiles than the budget allows.
    TileSelection(Tiles& tiles, Substitutes& substitutes, double& sseLimit);

    View view;
    Settings settings;
    CreatedCallback created;

    // A fresh record of `key`: bounds, edges, centre, bounding radius,
    // geometric error and the elevation tile that supplies its heights.
    static GpuTile makeTile(const TileKey& key, int elevationZoomCap);
    // True when no part of the tile, raised anywhere in the terrain's height
    // range, can be seen.
    static bool culled(const GpuTile& tile, const View& view);

    // The cached tile, made first when missing.
    GpuTile& ensureTile(const TileKey& key);
    // One step of the recursive walk from `key`.
    void selectTiles(const TileKey& key, TileKey substitute, bool haveSubstitute, std::vector<TileKey>& selection);
    // The selection of one frame; replaces the content of `selection`.
    void selectWithinBudget(std::vector<TileKey>& selection);

private:
    // What a pass changed, so that a pass over the budget can be undone
    // without copying the whole cache.
    struct Undo {
        GpuTile* tile;
        std::uint64_t lastUsed;
        bool refined;
    };

    Tiles& m_tiles;
    Substitutes& m_substitutes;
    double& m_sseLimit;
    std::vector<Undo> m_undo;
};

} // namespace Vantrel3D::GlobeRuntime
