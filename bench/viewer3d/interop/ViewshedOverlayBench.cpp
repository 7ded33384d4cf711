// Draping a half-finished 65 x 65 viewshed over a 500,000-triangle terrain with
// TerrainOverlayBuild, beside GEOS intersecting the same triangles with the
// same classified grid cells (found from the same bounding-box cell range).
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/TerrainOverlayBuild.h"
#include "viewer3d/models/PlacedModel.h"

#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vantrel3D::Vec3d;

constexpr double benchRadius = 2000.0;
constexpr std::uint32_t benchCells = 65;
// 500 x 500 quads, two triangles each, over the grid square and a margin.
constexpr int benchQuads = 500;

struct OverlayBenchData {
    Vantrel3D::Viewshed job;
    std::vector<std::array<Vec3d, 3>> triangles;
};

const OverlayBenchData& overlayBenchData()
{
    static const OverlayBenchData data = [] {
        OverlayBenchData made;
        made.job = Vantrel3D::planViewshed({0.0, 0.0, 101.7}, benchRadius, benchCells, 1.7, 5.0);
        std::mt19937 random(199);
        std::uniform_int_distribution<int> code(2, 4);
        // Paused at half: the northern half is classified, which keeps the
        // overlay under its 64 MiB vertex cap.
        made.job.nextCell = made.job.cells.size() / 2;
        for (std::size_t cell = 0; cell < made.job.nextCell; ++cell) {
            if (made.job.cells[cell] == 1)
                made.job.cells[cell] = static_cast<std::uint8_t>(code(random));
        }
        const double extent = benchRadius + 100.0;
        const double step = 2.0 * extent / benchQuads;
        const auto corner = [&](int i, int j) {
            const double e = -extent + i * step;
            const double n = -extent + j * step;
            return Vec3d{e, n, 100.0 + 20.0 * std::sin(e / 300.0) * std::cos(n / 250.0)};
        };
        made.triangles.reserve(std::size_t(2) * benchQuads * benchQuads);
        for (int j = 0; j < benchQuads; ++j) {
            for (int i = 0; i < benchQuads; ++i) {
                made.triangles.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
                made.triangles.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
            }
        }
        return made;
    }();
    return data;
}

void BM_TerrainOverlayBuild(benchmark::State& state)
{
    const OverlayBenchData& data = overlayBenchData();
    const auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 100.0});
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        Vantrel3D::Interop::TerrainOverlayBuild build(data.job, reference, data.triangles.size());
        for (const std::array<Vec3d, 3>& triangle : data.triangles)
            build.addTriangle(triangle[0], triangle[1], triangle[2]);
        const std::shared_ptr<const Vantrel3D::PlacedModel> model = build.finish();
        vertices = model ? model->vertices.size() : 0;
        benchmark::DoNotOptimize(model);
    }
    state.counters["vertices"] = double(vertices);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(data.triangles.size()));
}
BENCHMARK(BM_TerrainOverlayBuild)->Unit(benchmark::kMillisecond);

GEOSGeometry* benchPolygon(GEOSContextHandle_t context, const std::vector<std::array<double, 2>>& ring)
{
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, static_cast<unsigned>(ring.size() + 1), 2);
    for (unsigned i = 0; i <= ring.size(); ++i) {
        const std::array<double, 2>& p = ring[i % ring.size()];
        GEOSCoordSeq_setXY_r(context, sequence, i, p[0], p[1]);
    }
    return GEOSGeom_createPolygon_r(context, GEOSGeom_createLinearRing_r(context, sequence), nullptr, 0);
}

void BM_GeosTriangleCellIntersection(benchmark::State& state)
{
    const OverlayBenchData& data = overlayBenchData();
    GEOSContextHandle_t context = GEOS_init_r();
    const Vantrel3D::Viewshed& job = data.job;
    const double s = job.cellSize;
    const double left = job.observer.x - job.radius - s / 2.0;
    const double top = job.observer.y + job.radius + s / 2.0;
    const int w = int(job.cellsPerSide);
    std::vector<GEOSGeometry*> cells(std::size_t(w) * w);
    for (int row = 0; row < w; ++row) {
        for (int column = 0; column < w; ++column) {
            const double west = left + column * s;
            const double north = top - row * s;
            cells[std::size_t(row) * w + column]
                = benchPolygon(context, {{west, north - s}, {west + s, north - s}, {west + s, north}, {west, north}});
        }
    }
    std::uint64_t pieces = 0;
    for (auto _ : state) {
        pieces = 0;
        for (const std::array<Vec3d, 3>& t : data.triangles) {
            const double minE = std::min({t[0].x, t[1].x, t[2].x});
            const double maxE = std::max({t[0].x, t[1].x, t[2].x});
            const double minN = std::min({t[0].y, t[1].y, t[2].y});
            const double maxN = std::max({t[0].y, t[1].y, t[2].y});
            const int c0 = std::max(0, int(std::floor((minE - left) / s)));
            const int c1 = std::min(w - 1, int(std::floor((maxE - left) / s)));
            const int r0 = std::max(0, int(std::floor((top - maxN) / s)));
            const int r1 = std::min(w - 1, int(std::floor((top - minN) / s)));
            if (c0 > c1 || r0 > r1)
                continue;
            GEOSGeometry* triangle
                = benchPolygon(context, {{t[0].x, t[0].y}, {t[1].x, t[1].y}, {t[2].x, t[2].y}});
            for (int row = r0; row <= r1; ++row) {
                for (int column = c0; column <= c1; ++column) {
                    if (job.cells[std::size_t(row) * w + column] <= 1)
                        continue;
                    GEOSGeometry* piece = GEOSIntersection_r(context, triangle, cells[std::size_t(row) * w + column]);
                    if (piece && !GEOSisEmpty_r(context, piece))
                        ++pieces;
                    GEOSGeom_destroy_r(context, piece);
                }
            }
            GEOSGeom_destroy_r(context, triangle);
        }
        benchmark::DoNotOptimize(pieces);
    }
    for (GEOSGeometry* cell : cells)
        GEOSGeom_destroy_r(context, cell);
    GEOS_finish_r(context);
    state.counters["pieces"] = double(pieces);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(data.triangles.size()));
}
BENCHMARK(BM_GeosTriangleCellIntersection)->Unit(benchmark::kMillisecond);

} // namespace
