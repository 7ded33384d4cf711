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
#include <vector>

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
                   const VectorVertexPlacer& place, const TerrainCellTable* cells)
{
    const bool clamp = placement.mode == LayerHeightMode::Clamp;
    const bool absolute = placement.mode == LayerHeightMode::Absolute;
    if (omittedTunnel(road, placement))
        return false;
    const double halfWidth = roadClassWidth(road.attributes().value(QStringLiteral("fclass")).toString()) / 2.0;
    const double lift = clamp ? clampLiftMetres : 0.0;
    const double scale = grid.renderScale;
    const std::size_t before = mesh.vertices.size();

    const auto render = [scale](double x, double y, double h) {
        return Vec3f{float(x * scale), float(h * scale), float(y * scale)};
    };
    const std::array<double, 2> noUv{0.0, 0.0};
    // Corners of one segment, piece ends in order, each left then right.
    thread_local std::vector<double> cornerX;
    thread_local std::vector<double> cornerY;
    thread_local std::vector<double> terrain;

    walkRoadSegments(road, geometry, placement, grid, place,
                     [&](const Vec3d& a, const Vec3d& end, double dx, double dy, double length, double n) {
        const double ox = -dy / length * halfWidth;
        const double oy = dx / length * halfWidth;
        const int pieces = int(n);
        // A piece's start corners are the previous piece's end corners, down
        // to the bit (same t, same arithmetic), so each corner is draped once.
        const std::size_t corners = 2 * (std::size_t(pieces) + 1);
        cornerX.resize(corners);
        cornerY.resize(corners);
        for (int j = 0; j <= pieces; ++j) {
            const double t = double(j) / n;
            const double cx = a.x + t * dx;
            const double cy = a.y + t * dy;
            cornerX[2 * std::size_t(j)] = cx + ox;
            cornerY[2 * std::size_t(j)] = cy + oy;
            cornerX[2 * std::size_t(j) + 1] = cx - ox;
            cornerY[2 * std::size_t(j) + 1] = cy - oy;
        }
        // The terrain under all corners in one run; from a corner the run
        // stops at on, each is looked up alone, in order, and throws there.
        std::size_t looked = 0;
        if (!absolute) {
            terrain.resize(corners);
            looked = terrainHeightsAt(grid, corners, cornerX.data(), cornerY.data(), terrain.data(), cells);
        }
        // Corner height: the placed height plus, unless absolute, the terrain.
        const auto cornerHeight = [&](std::size_t corner, double placed) {
            double h = placed;
            if (!absolute)
                h += corner < looked ? terrain[corner] : terrainHeightAt(grid, cornerX[corner], cornerY[corner]);
            return h + lift;
        };
        const auto placedAt = [&](int j) {
            const double t = double(j) / n;
            return (1.0 - t) * a.z + t * end.z;
        };
        const double placed0 = placedAt(0);
        double hP0 = cornerHeight(0, placed0);
        double hM0 = cornerHeight(1, placed0);
        for (int j = 0; j < pieces; ++j) {
            const double placed1 = placedAt(j + 1);
            const std::size_t k0 = 2 * std::size_t(j);
            const std::size_t k1 = k0 + 2;
            const double hP1 = cornerHeight(k1, placed1);
            const double hM1 = cornerHeight(k1 + 1, placed1);
            const double p0h = hP0;
            const double m0h = hM0;
            hP0 = hP1;
            hM0 = hM1;
            if (!std::isfinite(p0h) || !std::isfinite(m0h) || !std::isfinite(hP1) || !std::isfinite(hM1)) {
                if (clamp)
                    continue;
                throw std::runtime_error("Relative height requires valid terrain under the complete road.");
            }
            const Vec3f p0 = render(cornerX[k0], cornerY[k0], p0h);
            const Vec3f m0 = render(cornerX[k0 + 1], cornerY[k0 + 1], m0h);
            const Vec3f p1 = render(cornerX[k1], cornerY[k1], hP1);
            const Vec3f m1 = render(cornerX[k1 + 1], cornerY[k1 + 1], hM1);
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
