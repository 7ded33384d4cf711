#include "viewer3d/scene/TerrainHeightAt.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The height under (x, y) once its source CRS position is known.
double heightAtSource(const TerrainGrid& grid, double x, double y, double sourceX, double sourceY)
{
    const auto pixel = grid.frame.pixel(sourceX, sourceY);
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

} // namespace

double terrainHeightAt(const TerrainGrid& grid, double x, double y)
{
    if (!grid.reference || !grid.transform || !std::isfinite(x) || !std::isfinite(y))
        return none;
    const auto geodetic = grid.reference->longitudeLatitudeFromEnu(Vec3d{x, -y, 0.0});
    const auto source = grid.transform->fromWgs84(geodetic[0], geodetic[1]);
    return heightAtSource(grid, x, y, source[0], source[1]);
}

std::size_t terrainHeightsAt(const TerrainGrid& grid, std::size_t count, const double* x, const double* y,
                             double* heights)
{
    if (!grid.reference || !grid.transform) {
        for (std::size_t i = 0; i < count; ++i)
            heights[i] = none;
        return count;
    }
    // Geodetic positions of the finite points, packed; a throw ends the run.
    thread_local std::vector<double> longitude;
    thread_local std::vector<double> latitude;
    longitude.clear();
    latitude.clear();
    std::size_t converted = 0;
    for (; converted < count; ++converted) {
        if (!std::isfinite(x[converted]) || !std::isfinite(y[converted]))
            continue;
        try {
            const auto geodetic = grid.reference->longitudeLatitudeFromEnu(Vec3d{x[converted], -y[converted], 0.0});
            longitude.push_back(geodetic[0]);
            latitude.push_back(geodetic[1]);
        } catch (const std::runtime_error&) {
            break;
        }
    }
    const std::size_t finite = longitude.size();
    const std::size_t transformed =
        grid.transform->fromWgs84Run(finite, longitude.data(), latitude.data(), longitude.data(), latitude.data());
    std::size_t next = 0;
    for (std::size_t i = 0; i < converted; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            heights[i] = none;
            continue;
        }
        if (next == transformed)
            return i;
        try {
            heights[i] = heightAtSource(grid, x[i], y[i], longitude[next], latitude[next]);
        } catch (const std::runtime_error&) {
            return i;
        }
        ++next;
    }
    return converted;
}

} // namespace Vantrel3D
