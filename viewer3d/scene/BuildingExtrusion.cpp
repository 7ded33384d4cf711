#include "viewer3d/scene/BuildingExtrusion.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/SourceGeometry.h"
#include "viewer3d/scene/SourceVertex.h"
#include "viewer3d/scene/TerrainFlatTriangle.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainHeightAt.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VectorPlacement.h"

#include <QPolygonF>

#include <mapbox/earcut.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel3D {

namespace {

using LocalPoint = std::array<double, 2>;
using BaseMap = std::map<std::pair<double, double>, double>;

constexpr double conflictMetres = 1e-6;
constexpr double clampSinkMetres = 0.5;
const Vec3f roofColour{0.92f, 0.89f, 0.81f};
const Vec3f wallColour{0.78f, 0.81f, 0.84f};
constexpr float buildingMaterial = 2.0f;

struct Ring {
    std::vector<LocalPoint> points;
    QPolygonF polygon;
    int depth = 0;
    int parent = -1;
};

void storeBase(BaseMap& bases, double x, double y, double base)
{
    const auto key = std::make_pair(x, y);
    const auto found = bases.find(key);
    if (found == bases.end()) {
        bases.emplace(key, base);
        return;
    }
    if (std::isfinite(found->second) && std::isfinite(base) && std::abs(found->second - base) >= conflictMetres)
        throw std::runtime_error("Building has conflicting base elevations at the same XY position.");
    found->second = base;
}

// Whether vertex k repeats the first one bit for bit, as a closing vertex
// does, so that it places to the same point.
template <class Points, class Vertices>
bool sameAsFirst(const Points& points, const Vertices& vertices, qsizetype k)
{
    if (k == 0)
        return false;
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    const SourceVertex& a = vertices.front();
    const SourceVertex& b = vertices[std::size_t(k)];
    return bits(points[k].x()) == bits(points[0].x()) && bits(points[k].y()) == bits(points[0].y())
           && a.hasZ == b.hasZ && bits(a.z) == bits(b.z);
}

double baseAt(const BaseMap& bases, const LocalPoint& p)
{
    const auto found = bases.find(std::make_pair(p[0], p[1]));
    return found == bases.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
}

} // namespace

bool extrudeBuilding(const Vantrel::Core::Shapes::GisShapePolygon& footprint, const SourceGeometry& geometry,
                     const LayerPlacement& placement, const TerrainGrid& grid, double defaultHeight,
                     TerrainMesh& mesh, std::optional<BuildingHeight>& buildingHeight,
                     const TerrainCellTable* cells)
{
    const bool clamp = placement.mode == LayerHeightMode::Clamp;
    const bool absolute = placement.mode == LayerHeightMode::Absolute;
    const auto& parts = footprint.parts();
    if (geometry.parts.size() != std::size_t(parts.size()))
        throw std::invalid_argument("Building geometry does not match its shape.");
    const std::size_t before = mesh.vertices.size();

    // Bases of every vertex, keyed by exact local XY across all rings, and the
    // cleaned rings.
    BaseMap bases;
    std::vector<Ring> rings;
    thread_local std::vector<Vec3d> placedRing;
    thread_local std::vector<double> ringX;
    thread_local std::vector<double> ringY;
    thread_local std::vector<double> terrain;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const auto& points = parts[p];
        const auto& vertices = geometry.parts[std::size_t(p)];
        if (vertices.size() != std::size_t(points.size()))
            throw std::invalid_argument("Building geometry does not match its shape.");
        // Every vertex placed first and the terrain under them looked up in
        // one run; a vertex whose placement threw throws after the ones
        // before it are stored, as it would in turn.
        std::exception_ptr failure;
        placedRing.clear();
        bool closing = false;
        for (qsizetype k = 0; k < points.size(); ++k) {
            closing = sameAsFirst(points, vertices, k);
            try {
                placedRing.push_back(closing ? placedRing.front()
                                             : placeVectorVertex(points[k], vertices[std::size_t(k)], placement, grid));
            } catch (...) {
                failure = std::current_exception();
                break;
            }
        }
        // A repeat of the first vertex at the end has its terrain too.
        const std::size_t placedCount = placedRing.size();
        const std::size_t distinct = closing && !failure ? placedCount - 1 : placedCount;
        std::size_t looked = 0;
        if (!absolute) {
            ringX.resize(distinct);
            ringY.resize(distinct);
            terrain.resize(distinct);
            for (std::size_t k = 0; k < distinct; ++k) {
                ringX[k] = placedRing[k].x;
                ringY[k] = placedRing[k].y;
            }
            looked = terrainHeightsAt(grid, distinct, ringX.data(), ringY.data(), terrain.data(), cells);
        }
        const auto terrainOf = [&](std::size_t k) {
            const std::size_t own = k < distinct ? k : 0;
            return own < looked ? terrain[own] : terrainHeightAt(grid, placedRing[k].x, placedRing[k].y);
        };
        Ring ring;
        for (std::size_t k = 0; k < placedCount; ++k) {
            const Vec3d& placed = placedRing[k];
            const double base = absolute ? placed.z : terrainOf(k) + placed.z;
            if (!std::isfinite(base) && !clamp)
                throw std::runtime_error("Relative building height requires complete terrain coverage.");
            storeBase(bases, placed.x, placed.y, base);
            const LocalPoint point{placed.x, placed.y};
            if (ring.points.empty() || ring.points.back() != point)
                ring.points.push_back(point);
        }
        if (failure)
            std::rethrow_exception(failure);
        if (ring.points.size() > 1 && ring.points.back() == ring.points.front())
            ring.points.pop_back();
        if (ring.points.size() < 3)
            continue;
        ring.polygon.reserve(qsizetype(ring.points.size()));
        for (const LocalPoint& point : ring.points)
            ring.polygon.append(QPointF(point[0], point[1]));
        rings.push_back(std::move(ring));
    }

    // Nesting from containment alone; rings of one footprint are few, so the
    // quadratic pass stays cheap.
    const std::size_t count = rings.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QPointF first(rings[i].points.front()[0], rings[i].points.front()[1]);
        for (std::size_t j = 0; j < count; ++j)
            if (j != i && rings[j].polygon.containsPoint(first, Qt::OddEvenFill))
                ++rings[i].depth;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const QPointF first(rings[i].points.front()[0], rings[i].points.front()[1]);
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i && rings[j].depth == rings[i].depth - 1
                && rings[j].polygon.containsPoint(first, Qt::OddEvenFill))
                rings[i].parent = int(j);
        }
    }

    const BuildingHeight height = featureBuildingHeight(footprint.attributes(), defaultHeight);
    buildingHeight = height;
    if (height.source == 2)
        ++mesh.defaultHeightBuildingCount;

    const double scale = grid.renderScale;
    const auto render = [scale](const LocalPoint& p, double h) {
        return Vec3f{float(p[0] * scale), float(h * scale), float(p[1] * scale)};
    };
    const std::array<double, 2> noUv{0.0, 0.0};
    const double sink = clamp ? clampSinkMetres : 0.0;

    for (std::size_t o = 0; o < count; ++o) {
        if (rings[o].depth % 2 != 0)
            continue;
        std::vector<const Ring*> group{&rings[o]};
        for (std::size_t h = 0; h < count; ++h)
            if (rings[h].parent == int(o))
                group.push_back(&rings[h]);

        double roof = -std::numeric_limits<double>::infinity();
        bool complete = true;
        for (const Ring* ring : group) {
            for (const LocalPoint& point : ring->points) {
                const double base = baseAt(bases, point);
                if (!std::isfinite(base)) {
                    complete = false;
                    break;
                }
                roof = std::max(roof, base + height.metres);
            }
            if (!complete)
                break;
        }
        if (!complete)
            continue;

        std::vector<std::vector<LocalPoint>> polygon;
        polygon.reserve(group.size());
        std::vector<const LocalPoint*> flat;
        for (const Ring* ring : group) {
            polygon.push_back(ring->points);
            for (const LocalPoint& point : ring->points)
                flat.push_back(&point);
        }
        const std::vector<std::uint32_t> indices = mapbox::earcut<std::uint32_t>(polygon);
        if (indices.size() < 3)
            continue;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            appendFlatTriangle(mesh, render(*flat[indices[t]], roof), render(*flat[indices[t + 1]], roof),
                               render(*flat[indices[t + 2]], roof), roofColour, buildingMaterial, noUv, noUv, noUv);
        }

        for (const Ring* ring : group) {
            const std::size_t n = ring->points.size();
            for (std::size_t k = 0; k < n; ++k) {
                const LocalPoint& a = ring->points[k];
                const LocalPoint& b = ring->points[(k + 1) % n];
                const double baseA = baseAt(bases, a) - sink;
                const double baseB = baseAt(bases, b) - sink;
                const Vec3f aLow = render(a, baseA);
                const Vec3f bLow = render(b, baseB);
                const Vec3f aTop = render(a, roof);
                const Vec3f bTop = render(b, roof);
                appendFlatTriangle(mesh, aLow, bLow, aTop, wallColour, buildingMaterial, noUv, noUv, noUv);
                appendFlatTriangle(mesh, bLow, bTop, aTop, wallColour, buildingMaterial, noUv, noUv, noUv);
            }
        }
    }
    return mesh.vertices.size() > before;
}

std::uint64_t buildingVertexBound(const Vantrel::Core::Shapes::GisShapePolygon& footprint)
{
    std::uint64_t points = 0;
    for (const auto& ring : footprint.parts())
        points += std::uint64_t(ring.size());
    const std::uint64_t rings = std::uint64_t(footprint.parts().size());
    return 3 * (points + 2 * rings) + 6 * points;
}

} // namespace Vantrel3D
