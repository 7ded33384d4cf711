#pragma once

// The once-per-frame intake of decoded tiles: the raster overlay is blended
// over colour tiles and the DEM overlay into elevation tiles, duplicates are
// dropped, and at most a budget of tiles is handed to the upload; the rest
// waits for the next frame. Needs no device: the renderer passes the drained
// tiles and its upload function.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"

#include "vantrel.globe_export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT TileIntake {
public:
    static constexpr std::size_t kMaxUploadsPerFrame = 12;
    static constexpr std::size_t kElevUploadsPerFrame = 16;

    // True when the tile was uploaded; false when the upload deferred or
    // dropped it itself, which costs no budget.
    using Upload = std::function<bool(DecodedTile&)>;

    // What the sources finished since the last frame, and which of the
    // optional sources exist.
    struct Drained {
        std::vector<DecodedTile> http;
        std::vector<DecodedTile> overlay; // raster or DEM overlay tiles
        std::vector<DecodedTile> local;   // local imagery or local elevation
        bool overlayInstalled = false;
        bool localSet = false;
    };

    // Both return the number of tiles taken in this frame.
    std::size_t takeColour(Drained drained, const Upload& upload);
    std::size_t takeElevation(Drained drained, const Upload& upload);

    // Source-over of 8-bit RGBA, rounding halves away from zero. A base
    // without pixels counts as transparent; pixels beyond either tile's
    // bytes are left alone.
    static DecodedTile composite(const DecodedTile& overlay, const DecodedTile& base);
    // Height blend of a DEM overlay tile into a base elevation tile; the
    // result's alpha tells the origin: 255 overlay, 128 base only, 0 none.
    static DecodedTile blendDem(const DecodedTile& overlay, const DecodedTile& base);
    // Of several tiles with one key only the last stays; order is kept.
    static void removeDuplicates(std::vector<DecodedTile>& tiles);

    // Every cache and both pending lists (resources released).
    void clear();
    // The raster overlay's caches (overlay replaced or removed).
    void clearRasterOverlay();
    // The DEM overlay's caches and the HTTP elevation keys asked for.
    void clearDemOverlay();
    // A colour or an elevation tile left the cache.
    void forgetColour(const TileKey& key);
    void forgetElevation(const TileKey& key);

    std::unordered_map<TileKey, DecodedTile> rawBasemapTiles;
    std::unordered_map<TileKey, DecodedTile> overlayTiles;
    std::unordered_set<TileKey> overlayRequested;
    std::unordered_map<TileKey, DecodedTile> rawElevationTiles;
    std::unordered_map<TileKey, DecodedTile> demTiles;
    std::unordered_set<TileKey> demRequested;
    std::unordered_set<TileKey> elevationHttpRequested;
    std::vector<DecodedTile> pendingColour;
    std::vector<DecodedTile> pendingElevation;
    // Overlay, DEM and elevation tiles of another size than 256 x 256 RGBA8,
    // dropped before blending or upload.
    std::uint64_t droppedWrongSize = 0;
    // Elevation tiles of a wrong size dropped in the last takeElevation, so
    // that the renderer can leave their entries requested.
    std::vector<TileKey> droppedElevationKeys;

private:
    // The colour or the elevation side's tables.
    struct Caches {
        std::unordered_map<TileKey, DecodedTile>& raw;
        std::unordered_map<TileKey, DecodedTile>& overlays;
        std::unordered_set<TileKey>& requested;
        std::vector<DecodedTile>& pending;
        bool elevation;
    };
    std::size_t take(Drained& drained, Caches caches, std::size_t budget, const Upload& upload);
    bool wholeTile(const DecodedTile& tile);
};

} // namespace Vantrel3D::GlobeRuntime
