// The surface contact scan against CGAL's self_intersections on the same
// seeded meshes in one run: a rolling terrain grid of 50k to 250k triangles
// with small vertical plates stuck through it, so both sides have real
// contacts to find. At a tolerance far below the mesh's spacing the scan's
// contacts are the intersecting pairs (at 0 the rounding of the distances,
// about 1e-16, would hide crossings), so the two counts are compared once
// before timing.
#include "viewer3d/geometry/SurfaceContactFinder3D.h"

#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::GeometryRelationOptions3D;
using Vantrel3D::Vec3d;

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
using FacePair = std::pair<Mesh::Face_index, Mesh::Face_index>;

constexpr double tolerance = 1e-9;

// Grid of side n (2 n^2 triangles) over smooth seeded hills, plus one plate
// (two triangles) through the surface every 500 triangles.
Geometry3D terrainWithPlates(int n)
{
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> where(1.0, n - 2.0);
    const double p1 = phase(random);
    const double p2 = phase(random);
    const auto height = [&](double x, double y) {
        return 3.0 * std::sin(0.05 * x + p1) * std::cos(0.07 * y + p2) + std::sin(0.31 * x + 0.17 * y);
    };
    Geometry3D surface{Geometry3DKind::Surface, {}, {}};
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            surface.positions.push_back({double(i), double(j), height(i, j)});
        }
    }
    const auto at = [&](int i, int j) { return static_cast<std::uint64_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            surface.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            surface.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    const int plates = 2 * n * n / 500;
    for (int k = 0; k < plates; ++k) {
        const double x = where(random) + 0.37;
        const double y = where(random) + 0.41;
        const double z = height(x, y);
        const std::uint64_t base = surface.positions.size();
        surface.positions.insert(surface.positions.end(),
            {{x - 0.6, y - 0.3, z - 2.5}, {x + 0.6, y + 0.3, z - 2.5}, {x + 0.6, y + 0.3, z + 2.5},
                {x - 0.6, y - 0.3, z + 2.5}});
        surface.triangles.push_back({base, base + 1, base + 2});
        surface.triangles.push_back({base, base + 2, base + 3});
    }
    return surface;
}

Mesh toMesh(const Geometry3D& surface)
{
    Mesh mesh;
    std::vector<Mesh::Vertex_index> vertices;
    vertices.reserve(surface.positions.size());
    for (const Vec3d& p : surface.positions) {
        vertices.push_back(mesh.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
    }
    for (const auto& t : surface.triangles) {
        mesh.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
    }
    return mesh;
}

struct Fixture {
    Geometry3D surface;
    Mesh mesh;
};

const Fixture& fixture(int n)
{
    static std::map<int, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[n];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        slot->surface = terrainWithPlates(n);
        slot->mesh = toMesh(slot->surface);
        if (slot->mesh.number_of_faces() != slot->surface.triangles.size()) {
            std::fprintf(stderr, "mesh conversion lost faces\n");
            std::abort();
        }
        const GeometryRelationOptions3D options{tolerance, UINT64_MAX, {}};
        const auto ours = Vantrel3D::inspectSurfaceContacts3D(slot->surface, options, 200, UINT64_MAX);
        std::vector<FacePair> theirs;
        CGAL::Polygon_mesh_processing::self_intersections(slot->mesh, std::back_inserter(theirs));
        if (!ours.complete || ours.contactPairs != theirs.size() || ours.contactPairs == 0) {
            std::fprintf(stderr, "contact counts differ: %llu against CGAL's %zu\n",
                static_cast<unsigned long long>(ours.contactPairs), theirs.size());
            std::abort();
        }
    }
    return *slot;
}

void gridSides(benchmark::internal::Benchmark* bench)
{
    // 2 n^2 triangles: about 50k, 100k, 150k, 250k.
    for (const int n : {158, 224, 274, 354}) {
        bench->Arg(n);
    }
}

void BM_VantrelContactScan(benchmark::State& state)
{
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    const GeometryRelationOptions3D options{tolerance, UINT64_MAX, {}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vantrel3D::inspectSurfaceContacts3D(f.surface, options, 200, UINT64_MAX));
    }
    state.counters["triangles"] = double(f.surface.triangles.size());
}
BENCHMARK(BM_VantrelContactScan)->Apply(gridSides)->Unit(benchmark::kMillisecond);

// The scan without the separation pre-check: every candidate measured exactly.
void BM_VantrelContactScanExactOnly(benchmark::State& state)
{
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    const GeometryRelationOptions3D options{tolerance, UINT64_MAX, {}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vantrel3D::inspectSurfaceContacts3DExactOnly(f.surface, options, 200, UINT64_MAX));
    }
    state.counters["triangles"] = double(f.surface.triangles.size());
}
BENCHMARK(BM_VantrelContactScanExactOnly)->Apply(gridSides)->Unit(benchmark::kMillisecond);

void BM_CgalSelfIntersections(benchmark::State& state)
{
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<FacePair> pairs;
        CGAL::Polygon_mesh_processing::self_intersections(f.mesh, std::back_inserter(pairs));
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["triangles"] = double(f.surface.triangles.size());
}
BENCHMARK(BM_CgalSelfIntersections)->Apply(gridSides)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
