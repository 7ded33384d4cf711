#pragma once

// Drapes vector vertices onto the displayed terrain: a point is placed on
// the 32 × 32 triangle grid of the deepest drape tile under it, exactly as
// the terrain is drawn, and the tile is entered into the layer's journal.
// Two small memos skip repeated sampling of shared polyline vertices and
// grid corners; they belong to one layer step and are cleared between.

#include "globe/tiles/Vec3.h"
#include "globe/renderer/VectorDrapeJournal.h"

#include "vantrel.globe_export.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT VectorDrape {
public:
    static constexpr std::size_t kDrapeMemoEntries = 256;
    static constexpr std::size_t kGridMemoEntries = 64;
    static constexpr int kGrid = 32;
    static constexpr double kMaxMercatorLatitude = 1.4844222297453324;
    static constexpr double kEarthRadiusMetres = 6378137.0;

    struct Terrain {
        bool enabled = false;
        float exaggeration = 1.0f;
        int maxZoom = 0; // the deepest zoom among the drape tiles
        // The frame's cached tile of a key, or null.
        std::function<const VectorDrapeTile*(const TileKey&)> cached;
        // A tile record built from the key with the deepest ready elevation
        // source, or nothing when there is none.
        std::function<std::optional<VectorDrapeTile>(const TileKey&)> direct;
        // Metres at (ex, ey), fractions of the tile's elevation tile; 0 when
        // that tile is not ready.
        std::function<double(const VectorDrapeTile&, double ex, double ey)> height;
    };

    explicit VectorDrape(Terrain terrain);

    // The draped position (globe units) of `origin` + `local`. `journal`
    // records the tile used; it is set to null when it refuses.
    Vec3 drape(const Vec3& origin, const std::array<float, 3>& local, VectorDrapeJournal*& journal);
    void clearMemos();
    // A second journal that records the same tiles: the certificate of the
    // page being filled, so that a page can be kept on its own after the
    // terrain changed. The memos must be cleared when it changes.
    void setPageJournal(VectorDrapeJournal* journal) { m_pageJournal = journal; }

    // Web-Mercator fractions of a direction: u eastwards from -pi, v
    // southwards from the northern limit.
    static void mercator(double lon, double lat, double& u, double& v);
    // A tile record of `key` with its Web-Mercator bounds, also its edges,
    // and no elevation source.
    static VectorDrapeTile keyTile(TileKey key);

private:
    struct DrapeMemo {
        bool valid = false;
        std::array<std::uint32_t, 3> key{};
        Vec3 result;
    };
    struct GridMemo {
        bool valid = false;
        std::array<std::uint32_t, 5> key{};
        Vec3 result;
    };

    // The sines and cosines of one grid line, and for a row its latitude
    // as a Web-Mercator fraction of the tile's rows.
    struct GridLine {
        bool ready = false;
        bool fractionReady = false;
        double cosine = 0.0;
        double sine = 0.0;
        double fraction = 0.0;
    };
    // The grid lines of the tile last sampled: neighbouring vertices share
    // them, so each is computed once per tile instead of once per corner.
    struct GridAxes {
        bool valid = false;
        TileKey key;
        std::array<double, 7> bounds{};
        std::array<GridLine, kGrid + 1> columns{};
        std::array<GridLine, kGrid + 1> rows{};
    };

    Vec3 drapeUncached(const Vec3& world, VectorDrapeJournal*& journal);
    Vec3 gridVertex(const VectorDrapeTile& tile, double margin, int i, int j);
    GridAxes& gridAxes(const VectorDrapeTile& tile, double margin);

    Terrain m_terrain;
    VectorDrapeJournal* m_pageJournal = nullptr;
    std::array<DrapeMemo, kDrapeMemoEntries> m_drapeMemo{};
    std::array<GridMemo, kGridMemoEntries> m_gridMemo{};
    GridAxes m_gridAxes;
};

} // namespace Vantrel3D::GlobeRuntime
