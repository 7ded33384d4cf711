#include "viewer3d/scene/VectorPlacement.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceVertex.h"
#include "viewer3d/scene/TerrainGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The grid height under (longitude, latitude), NaN outside the lattice.
double interpolatedGridHeight(const TerrainGrid& grid, double longitude, double latitude)
{
    const std::int32_t columns = grid.width;
    const std::int32_t rows = grid.height;
    if (!grid.transform || columns < 2 || rows < 2
        || qsizetype(columns) * qsizetype(rows) > grid.samples.size())
        return kNaN;
    std::array<double, 2> pixel{kNaN, kNaN};
    try {
        const auto source = grid.transform->fromWgs84(longitude, latitude);
        pixel = grid.frame.pixel(source[0], source[1]);
    } catch (const std::runtime_error&) {
        // A point the CRS cannot hold lies outside the grid.
        return kNaN;
    }
    const double px = pixel[0];
    const double py = pixel[1];
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0.0 || py < 0.0 || px > columns - 1.0 || py > rows - 1.0)
        return kNaN;
    const std::int32_t i = std::min(columns - 2, static_cast<std::int32_t>(px));
    const std::int32_t j = std::min(rows - 2, static_cast<std::int32_t>(py));
    const double fx = px - i;
    const double fy = py - j;
    const auto s = [&grid, columns](std::int32_t a, std::int32_t b) {
        return double(grid.samples[qsizetype(b) * columns + a]);
    };
    // Cells are split along the diagonal from (i + 1, j) to (i, j + 1), as
    // the terrain triangles are.
    if (fx + fy <= 1.0)
        return s(i, j) * (1.0 - fx - fy) + s(i + 1, j) * fx + s(i, j + 1) * fy;
    return s(i + 1, j + 1) * (fx + fy - 1.0) + s(i + 1, j) * (1.0 - fy) + s(i, j + 1) * (1.0 - fx);
}

const SceneReference& requireReference(const TerrainGrid& grid)
{
    if (!grid.reference)
        throw std::invalid_argument("Missing scene reference");
    return *grid.reference;
}

} // namespace

double placementHeight(const LayerPlacement& placement, const SourceVertex& vertex)
{
    if (!std::isfinite(placement.offsetMetres))
        throw std::runtime_error("Invalid layer height offset.");
    if (placement.mode == LayerHeightMode::Clamp)
        return 0.0;
    double value = 0.0;
    if (placement.sourceZ) {
        if (!vertex.hasZ || !std::isfinite(vertex.z))
            throw std::runtime_error("Selected height mode requires source Z on every vertex; M is not a height.");
        HeightReference unit;
        unit.unit = placement.zUnit;
        value = unit.metres(vertex.z);
    }
    return value + placement.offsetMetres;
}

Vec3d placeVectorVertex(const Vantrel::Core::Shapes::GisShapePoint& point, const SourceVertex& vertex,
                        const LayerPlacement& placement, const TerrainGrid& grid)
{
    double h = placementHeight(placement, vertex);
    const double longitude = point.x();
    const double latitude = point.y();
    if (placement.mode == LayerHeightMode::Absolute) {
        const SceneReference& reference = requireReference(grid);
        if (placement.sceneDatum) {
            const HeightReference& scene = reference.terrainHeight;
            if (scene.datum == HeightDatum::Unknown || scene.unitAssumed) {
                throw std::runtime_error(
                    "Absolute height requires a known scene height reference, or select WGS84 ellipsoid.");
            }
            if (scene.datum == HeightDatum::Orthometric) {
                if (!scene.geoid)
                    throw std::runtime_error("Absolute orthometric height requires a geoid grid.");
                h += scene.geoid(longitude, latitude);
            }
        }
        const Vec3d enu = reference.toEnu(Geodetic{longitude, latitude, h});
        return Vec3d{enu.x, -enu.y, enu.z};
    }
    const auto horizontal = terrainHorizontalPosition(grid, longitude, latitude);
    return Vec3d{horizontal[0], horizontal[1], h};
}

std::array<double, 2> terrainHorizontalPosition(const TerrainGrid& grid, double longitude, double latitude)
{
    const SceneReference& reference = requireReference(grid);
    double h = interpolatedGridHeight(grid, longitude, latitude);
    if (!std::isfinite(h))
        h = 0.0;
    const Vec3d enu = reference.toEnu(Geodetic{longitude, latitude, h});
    return {enu.x, -enu.y};
}

BuildingHeight featureBuildingHeight(const QHash<QString, QVariant>& attributes, double defaultHeight)
{
    bool ok = false;
    const auto height = attributes.constFind(QStringLiteral("height"));
    if (height != attributes.cend()) {
        const double value = height->toDouble(&ok);
        if (ok && std::isfinite(value) && value > 0.0)
            return {value, 0};
    }
    const double levels = attributes.value(QStringLiteral("building:levels")).toDouble(&ok);
    if (ok && std::isfinite(levels) && levels > 0.0 && std::isfinite(levels * 3.0))
        return {levels * 3.0, 1};
    if (std::isfinite(defaultHeight) && defaultHeight > 0.0)
        return {defaultHeight, 2};
    throw std::runtime_error("Invalid default building height.");
}

} // namespace Vantrel3D
