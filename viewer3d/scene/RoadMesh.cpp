#include "viewer3d/scene/RoadMesh.h"

#include "core/foundation/shapes/GisShapePolyline.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceGeometry.h"
#include "viewer3d/scene/TerrainFlatTriangle.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainHeightAt.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VectorPlacement.h"

#include <QString>

#include <array>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr double maxPieceMetres = 5.0;
constexpr double maxPieces = 100000.0;
constexpr double minSegmentMetres = 0.01;
constexpr double clampLiftMetres = 1.0;
const Vec3f roadColour{0.97f, 0.68f, 0.15f};
constexpr float roadMaterial = 2.0f;

} // namespace

bool isTunnelRoad(const QHash<QString, QVariant>& attributes)
{
    const QString tunnel = attributes.value(QStringLiteral("tunnel")).toString();
    return tunnel == QLatin1String("T") || tunnel == QLatin1String("yes");
}

double roadClassWidth(const QString& roadClass)
{
    if (roadClass == QLatin1String("primary") || roadClass == QLatin1String("secondary"))
        return 7.0;
    if (roadClass == QLatin1String("tertiary") || roadClass == QLatin1String("residential"))
        return 5.0;
    if (roadClass == QLatin1String("footway") || roadClass == QLatin1String("path")
        || roadClass == QLatin1String("steps"))
        return 1.8;
    return 3.0;
}

namespace {

// Calls segment(a, end, dx, dy, length, n) for every placed segment of the
// road of at least 1 cm, n being its number of pieces. Throws for parts that
// do not match and for a segment of too many pieces.
template <class Segment>
void walkRoadSegments(const Vantrel::Core::Shapes::GisShapePolyline& road, const SourceGeometry& geometry,
                      const LayerPlacement& placement, const TerrainGrid& grid, const VectorVertexPlacer& place,
                      Segment&& segment)
{
    const auto& parts = road.parts();
    if (geometry.parts.size() != std::size_t(parts.size()))
        throw std::invalid_argument("Road geometry does not match its shape.");
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const auto& points = parts[p];
        const auto& vertices = geometry.parts[std::size_t(p)];
        if (vertices.size() != std::size_t(points.size()))
            throw std::invalid_argument("Road geometry does not match its shape.");
        if (points.size() < 2)
            continue;
        Vec3d start = place(points[0], vertices[0], placement, grid);
        for (qsizetype k = 1; k < points.size(); ++k) {
            const Vec3d end = place(points[k], vertices[std::size_t(k)], placement, grid);
            const Vec3d a = start;
            start = end;
            const double dx = end.x - a.x;
            const double dy = end.y - a.y;
            const double length = std::hypot(dx, dy);
            if (!std::isfinite(length) || length < minSegmentMetres)
                continue;
            const double n = std::ceil(length / maxPieceMetres);
            if (n >= maxPieces)
                throw std::runtime_error("Road segment exceeds supported local scene size.");
            segment(a, end, dx, dy, length, n);
        }
    }
}

bool omittedTunnel(const Vantrel::Core::Shapes::GisShapePolyline& road, const LayerPlacement& placement)
{
    return placement.mode == LayerHeightMode::Clamp && isTunnelRoad(road.attributes());
}

} // namespace

std::uint64_t roadVertexBound(const Vantrel::Core::Shapes::GisShapePolyline& road, const SourceGeometry& geometry,
                              const LayerPlacement& placement, const TerrainGrid& grid,
                              const VectorVertexPlacer& place)
{
    if (omittedTunnel(road, placement))
        return 0;
    std::uint64_t count = 0;
    walkRoadSegments(road, geometry, placement, grid, place,
                     [&count](const Vec3d&, const Vec3d&, double, double, double, double n) {
                         count += 6 * std::uint64_t(n);
                     });
    return count;
}

bool buildRoadMesh(const Vantrel::Core::Shapes::GisShapePolyline& road, const SourceGeometry& geometry,
                   const LayerPlacement& placement, const TerrainGrid& grid, TerrainMesh& mesh,
                   const VectorVertexPlacer& place)
{
    const bool clamp = placement.mode == LayerHeightMode::Clamp;
    const bool absolute = placement.mode == LayerHeightMode::Absolute;
    if (omittedTunnel(road, placement))
        return false;
    const double halfWidth = roadClassWidth(road.attributes().value(QStringLiteral("fclass")).toString()) / 2.0;
    const double lift = clamp ? clampLiftMetres : 0.0;
    const double scale = grid.renderScale;
    const std::size_t before = mesh.vertices.size();

    // Corner height: the placed height plus, unless absolute, the terrain.
    const auto cornerHeight = [&](double x, double y, double placed) {
        double h = placed;
        if (!absolute)
            h += terrainHeightAt(grid, x, y);
        return h + lift;
    };
    const auto render = [scale](double x, double y, double h) {
        return Vec3f{float(x * scale), float(h * scale), float(y * scale)};
    };
    const std::array<double, 2> noUv{0.0, 0.0};

    walkRoadSegments(road, geometry, placement, grid, place,
                     [&](const Vec3d& a, const Vec3d& end, double dx, double dy, double length, double n) {
        const double ox = -dy / length * halfWidth;
        const double oy = dx / length * halfWidth;
        const int pieces = int(n);
        // A piece's start corners are the previous piece's end corners, down
        // to the bit (same t, same arithmetic), so their heights are reused.
        double nextP0 = 0.0;
        double nextM0 = 0.0;
        for (int j = 0; j < pieces; ++j) {
            const double t0 = double(j) / n;
            const double t1 = double(j + 1) / n;
            const double c0x = a.x + t0 * dx;
            const double c0y = a.y + t0 * dy;
            const double c1x = a.x + t1 * dx;
            const double c1y = a.y + t1 * dy;
            const double placed0 = (1.0 - t0) * a.z + t0 * end.z;
            const double placed1 = (1.0 - t1) * a.z + t1 * end.z;
            const double hP0 = j == 0 ? cornerHeight(c0x + ox, c0y + oy, placed0) : nextP0;
            const double hM0 = j == 0 ? cornerHeight(c0x - ox, c0y - oy, placed0) : nextM0;
            const double hP1 = cornerHeight(c1x + ox, c1y + oy, placed1);
            const double hM1 = cornerHeight(c1x - ox, c1y - oy, placed1);
            nextP0 = hP1;
            nextM0 = hM1;
            if (!std::isfinite(hP0) || !std::isfinite(hM0) || !std::isfinite(hP1) || !std::isfinite(hM1)) {
                if (clamp)
                    continue;
                throw std::runtime_error("Relative height requires valid terrain under the complete road.");
            }
            const Vec3f p0 = render(c0x + ox, c0y + oy, hP0);
            const Vec3f m0 = render(c0x - ox, c0y - oy, hM0);
            const Vec3f p1 = render(c1x + ox, c1y + oy, hP1);
            const Vec3f m1 = render(c1x - ox, c1y - oy, hM1);
            appendFlatTriangle(mesh, p0, m0, p1, roadColour, roadMaterial, noUv, noUv, noUv);
            appendFlatTriangle(mesh, m0, m1, p1, roadColour, roadMaterial, noUv, noUv, noUv);
        }
    });
    return mesh.vertices.size() > before;
}

bool buildRoadMesh(const Vantrel::Core::Shapes::GisShapePolyline& road, const SourceGeometry& geometry,
                   const LayerPlacement& placement, const TerrainGrid& grid, TerrainMesh& mesh)
{
    return buildRoadMesh(road, geometry, placement, grid, mesh, placeVectorVertex);
}

} // namespace Vantrel3D
