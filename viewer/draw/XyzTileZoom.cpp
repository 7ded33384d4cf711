#include "viewer/draw/XyzTileZoom.h"

#include "viewer/render/DrawingCallbacks.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Rendering::XyzTileZoom {

int zoomForUnitsPerPixel(double unitsPerPixel, int tileSize, int minZoom, int maxZoom)
{
    const double z = std::ceil(std::log2(WorldSpan / (std::max(1, tileSize) * unitsPerPixel)));
    if (std::isnan(z))
        return minZoom;
    if (z > maxZoom)
        return maxZoom;
    return static_cast<int>(std::max(z, static_cast<double>(minZoom)));
}

std::int64_t tileCount(const XyzTileRange& range)
{
    if (range.maxColumn < range.minColumn || range.maxRow < range.minRow)
        return 0;
    return (std::int64_t(range.maxColumn) - range.minColumn + 1) * (std::int64_t(range.maxRow) - range.minRow + 1);
}

} // namespace Vantrel::Viewer::Rendering::XyzTileZoom
