#pragma once

namespace Vantrel::Viewer::Rendering {

// What the cached raster preview offered, drew and found in the providers'
// memory caches; returned by value.
struct RasterTilePreviewStats {
    int layers = 0;
    int drawnTiles = 0;
    int cacheHits = 0;
    int cacheMisses = 0;
};

} // namespace Vantrel::Viewer::Rendering
