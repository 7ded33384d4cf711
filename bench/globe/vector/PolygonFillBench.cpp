// Globe polygon fill and polygon LOD over 10,000 generated city blocks.
// Fill: appendVectorPolygonFill (projection, triangulation with ring checks,
// subdivision, vertex output) beside earcut alone on the same tangent-plane
// rings, the floor of any fill. LOD: vectorPolygonLod beside GEOS's
// TopologyPreservingSimplifier on the same local planar rings and tolerance.
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorPolygonFill.h"
#include "globe/vector/VectorPolygonLod.h"

#include <mapbox/earcut.hpp>

#ifdef VANTREL_BENCH_HAVE_GEOS
#include <geos_c.h>
#endif

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::dot;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::VectorPolygon;
using Mesh = Vantrel3D::GlobeRenderMesh<Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>, Vec3>;
using PlanarPoint = std::array<double, 2>;
using PlanarPolygon = std::vector<std::vector<PlanarPoint>>;

constexpr int blockCount = 10000;
constexpr double earthRadius = 6378137.0;
constexpr double lodTolerance = 2.0;
constexpr double cityLon = 2.35 * std::numbers::pi / 180.0;
constexpr double cityLat = 48.85 * std::numbers::pi / 180.0;

Vec3 cityPoint(double east, double north)
{
    const double lat = cityLat + north / earthRadius;
    const double lon = cityLon + east / (earthRadius * std::cos(cityLat));
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// Blocks on a 100 x 100 street grid: lognormal sizes around 110 m, edges
// broken into 2-8 pieces with a metre or so of jitter, closed and
// counter-clockwise.
std::vector<VectorPolygon> makeBlocks()
{
    std::mt19937_64 random(2026);
    std::lognormal_distribution<double> size(std::log(110.0), 0.3);
    std::uniform_int_distribution<int> pieces(2, 8);
    std::uniform_real_distribution<double> jitter(-1.2, 1.2);
    std::vector<VectorPolygon> blocks;
    blocks.reserve(blockCount);
    for (int i = 0; i < blockCount; ++i) {
        const double x0 = (i % 100) * 260.0;
        const double y0 = (i / 100) * 260.0;
        const double w = std::min(size(random), 240.0);
        const double h = std::min(size(random), 240.0);
        const std::array<PlanarPoint, 4> corners{{{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}}};
        QList<Vec3> ring;
        for (int side = 0; side < 4; ++side) {
            const PlanarPoint& a = corners[side];
            const PlanarPoint& b = corners[(side + 1) % 4];
            const int count = pieces(random);
            for (int k = 0; k < count; ++k) {
                const double t = double(k) / count;
                const double wobble = k == 0 ? 0.0 : jitter(random);
                // Jitter across the edge only, so the ring stays simple.
                const double nx = b[1] - a[1] == 0.0 ? 0.0 : wobble;
                const double ny = b[0] - a[0] == 0.0 ? 0.0 : wobble;
                ring.append(cityPoint(a[0] + t * (b[0] - a[0]) + nx, a[1] + t * (b[1] - a[1]) + ny));
            }
        }
        ring.append(ring.constFirst());
        blocks.emplace_back(QString::number(i), std::vector<QList<Vec3>>{ring});
    }
    return blocks;
}

const std::vector<VectorPolygon>& blocks()
{
    static const std::vector<VectorPolygon> data = makeBlocks();
    return data;
}

// The fill's tangent-plane projection, done once outside the timing.
std::vector<PlanarPolygon> tangentPlaneRings()
{
    std::vector<PlanarPolygon> result;
    for (const VectorPolygon& polygon : blocks()) {
        Vec3 sum;
        for (const QList<Vec3>& ring : polygon.rings) {
            for (const Vec3& p : ring) {
                sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
            }
        }
        const Vec3 c = Vantrel3D::GlobeRuntime::normalized(sum);
        const Vec3 e = Vantrel3D::GlobeRuntime::normalized(Vec3{-c.y, c.x, 0.0});
        const Vec3 n{c.y * e.z - c.z * e.y, c.z * e.x - c.x * e.z, c.x * e.y - c.y * e.x};
        PlanarPolygon planar;
        for (const QList<Vec3>& ring : polygon.rings) {
            std::vector<PlanarPoint> points;
            for (const Vec3& p : ring) {
                const double d = dot(p, c);
                points.push_back({dot(p, e) / d, dot(p, n) / d});
            }
            planar.push_back(std::move(points));
        }
        result.push_back(std::move(planar));
    }
    return result;
}

void BM_FillVantrel(benchmark::State& state)
{
    const auto& data = blocks();
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        auto mesh = std::make_unique<Mesh>();
        QString error;
        for (const VectorPolygon& polygon : data) {
            // A new layer mesh well before the 2,000,000-vertex limit.
            if (mesh->vertices.vertexCount > 1500000) {
                vertices += mesh->vertices.vertexCount;
                mesh = std::make_unique<Mesh>();
            }
            if (!appendVectorPolygonFill(*mesh, polygon, QColor(200, 180, 120), error, nullptr)) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
        }
        vertices += mesh->vertices.vertexCount;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = double(vertices);
    state.SetItemsProcessed(state.iterations() * blockCount);
}
BENCHMARK(BM_FillVantrel)->Unit(benchmark::kMillisecond);

void BM_FillEarcutFloor(benchmark::State& state)
{
    const std::vector<PlanarPolygon> planar = tangentPlaneRings();
    std::uint64_t indices = 0;
    for (auto _ : state) {
        indices = 0;
        for (const PlanarPolygon& polygon : planar) {
            const std::vector<std::uint32_t> triangles = mapbox::earcut<std::uint32_t>(polygon);
            indices += triangles.size();
        }
        benchmark::DoNotOptimize(indices);
    }
    state.counters["indices"] = double(indices);
    state.SetItemsProcessed(state.iterations() * blockCount);
}
BENCHMARK(BM_FillEarcutFloor)->Unit(benchmark::kMillisecond);

void BM_LodVantrel(benchmark::State& state)
{
    const auto& data = blocks();
    const auto budget = std::make_shared<Vantrel3D::ResourceAdmissionBudget>(1ull << 30, nullptr);
    std::uint64_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const VectorPolygon& polygon : data) {
            const VectorPolygon reduced = vectorPolygonLod(polygon, lodTolerance, budget);
            points += static_cast<std::uint64_t>(reduced.rings.front().size());
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
    state.SetItemsProcessed(state.iterations() * blockCount);
}
BENCHMARK(BM_LodVantrel)->Unit(benchmark::kMillisecond);

#ifdef VANTREL_BENCH_HAVE_GEOS
// The LOD's local plane: metres east and north of each ring's first point.
std::vector<PlanarPolygon> lodPlaneRings()
{
    std::vector<PlanarPolygon> result;
    for (const VectorPolygon& polygon : blocks()) {
        const Vec3& p0 = polygon.rings.front().front();
        const double lon0 = std::atan2(p0.y, p0.x);
        const double lat0 = std::asin(p0.z);
        PlanarPolygon planar;
        for (const QList<Vec3>& ring : polygon.rings) {
            std::vector<PlanarPoint> points;
            for (const Vec3& p : ring) {
                points.push_back({std::cos(lat0) * (std::atan2(p.y, p.x) - lon0) * earthRadius,
                    (std::asin(p.z) - lat0) * earthRadius});
            }
            planar.push_back(std::move(points));
        }
        result.push_back(std::move(planar));
    }
    return result;
}

void BM_LodGeos(benchmark::State& state)
{
    const std::vector<PlanarPolygon> planar = lodPlaneRings();
    GEOSContextHandle_t context = GEOS_init_r();
    std::uint64_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const PlanarPolygon& polygon : planar) {
            const std::vector<PlanarPoint>& ring = polygon.front();
            GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, static_cast<unsigned>(ring.size()), 2);
            for (std::size_t i = 0; i < ring.size(); ++i) {
                GEOSCoordSeq_setXY_r(context, sequence, static_cast<unsigned>(i), ring[i][0], ring[i][1]);
            }
            GEOSGeometry* shell = GEOSGeom_createLinearRing_r(context, sequence);
            GEOSGeometry* geometry = GEOSGeom_createPolygon_r(context, shell, nullptr, 0);
            GEOSGeometry* reduced = GEOSTopologyPreserveSimplify_r(context, geometry, lodTolerance);
            points += static_cast<std::uint64_t>(GEOSGetNumCoordinates_r(context, reduced));
            GEOSGeom_destroy_r(context, reduced);
            GEOSGeom_destroy_r(context, geometry);
        }
        benchmark::DoNotOptimize(points);
    }
    GEOS_finish_r(context);
    state.counters["points"] = double(points);
    state.SetItemsProcessed(state.iterations() * blockCount);
}
BENCHMARK(BM_LodGeos)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
