#pragma once

#include "vantrel.viewer_export.h"

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

struct XyzTileRange;

namespace XyzTileZoom {

// Side of the Web Mercator square the tile pyramid cuts, in metres.
inline constexpr double WorldSpan = 40075016.68557849;
// Above this many tiles the zoom is lowered, down to the layer's minimum.
inline constexpr std::int64_t MaximumTiles = 256;
// Above this many tiles at the minimum zoom a layer is left out of the frame.
inline constexpr std::int64_t MaximumTilesAtMinimumZoom = 1024;

// The zoom whose tile pixels are no larger than `unitsPerPixel`, clamped in
// double to [minZoom, maxZoom] so that an infinite logarithm stays defined.
VANTREL_VIEWER_EXPORT int zoomForUnitsPerPixel(double unitsPerPixel, int tileSize, int minZoom, int maxZoom);
// Tiles of a range, counted in 64 bits; 0 when it is empty.
VANTREL_VIEWER_EXPORT std::int64_t tileCount(const XyzTileRange& range);

} // namespace XyzTileZoom
} // namespace Vantrel::Viewer::Rendering
