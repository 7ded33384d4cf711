#include "viewer3d/scene/TerrainHeightAt.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <cmath>
#include <limits>

namespace Vantrel3D {

double terrainHeightAt(const TerrainGrid& grid, double x, double y)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (!grid.reference || !grid.transform || !std::isfinite(x) || !std::isfinite(y))
        return none;
    const Geodetic geodetic = grid.reference->fromEnu(Vec3d{x, -y, 0.0});
    const auto source = grid.transform->fromWgs84(geodetic.longitude, geodetic.latitude);
    const auto pixel = grid.frame.pixel(source[0], source[1]);
    if (!std::isfinite(pixel[0]) || !std::isfinite(pixel[1]))
        return none;
    // A vertex far outside the DEM can map to any finite pixel; only cells the
    // search below can reach are converted to int.
    const double column = std::floor(pixel[0]);
    const double row = std::floor(pixel[1]);
    constexpr double margin = 2.0;
    if (column < -margin || row < -margin || column > double(grid.width) - 2.0 + margin
        || row > double(grid.height) - 2.0 + margin)
        return none;
    const int c = int(column);
    const int r = int(row);
    // Local y is render z at scale 1: both point south.
    const double own = terrainHeightInCell(grid, x, y, c, r);
    if (std::isfinite(own))
        return own;
    for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
            if (dr == 0 && dc == 0)
                continue;
            const double h = terrainHeightInCell(grid, x, y, c + dc, r + dr);
            if (std::isfinite(h))
                return h;
        }
    }
    return none;
}

} // namespace Vantrel3D
