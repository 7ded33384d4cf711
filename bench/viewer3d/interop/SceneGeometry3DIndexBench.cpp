// The scene geometry index over a generated city of 1M road and building
// vertices (ribbon roads of 16 triangles, box buildings of 10) beside CGAL's
// AABB tree over the same ENU triangles: the build followed by 10,000 seeded
// nearest queries, and the queries alone. The answers are cross-checked once
// before timing.
#include "support/viewer3d/interop/SceneQueryTestMesh.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using CgalTriangle = Kernel::Triangle_3;
using CgalPrimitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<CgalTriangle>::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CgalPrimitive>>;
using Vantrel3D::Vec3d;

constexpr int kQueries = 10000;
constexpr std::uint64_t kVertexTarget = 1000000;

struct SceneIndexBenchData {
    Vantrel3D::TerrainMesh mesh;
    std::vector<CgalTriangle> triangles;
    std::vector<Vec3d> points;
};

void addQuad(Vantrel3D::Testing::SceneQueryTestPart& part, Vec3d a, Vec3d b, Vec3d c, Vec3d d)
{
    part.triangles.push_back({a, b, c});
    part.triangles.push_back({a, c, d});
}

// A road of 8 segments, 6 m wide, wandering east with small height changes.
Vantrel3D::Testing::SceneQueryTestPart benchRoad(int id, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> place(-2500.0, 2500.0);
    std::uniform_real_distribution<double> turn(-8.0, 8.0);
    Vantrel3D::Testing::SceneQueryTestPart part{QStringLiteral("road-%1").arg(id), false, {}};
    Vec3d at{place(random), place(random), 0.0};
    for (int s = 0; s < 8; ++s) {
        const Vec3d next{at.x + 25.0, at.y + turn(random), at.z + turn(random) / 8.0};
        addQuad(part, {at.x, at.y - 3.0, at.z}, {next.x, next.y - 3.0, next.z}, {next.x, next.y + 3.0, next.z},
                {at.x, at.y + 3.0, at.z});
        at = next;
    }
    return part;
}

// Four walls and a flat roof.
Vantrel3D::Testing::SceneQueryTestPart benchBuilding(int id, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> place(-2500.0, 2500.0);
    std::uniform_real_distribution<double> side(6.0, 20.0);
    std::uniform_real_distribution<double> height(4.0, 30.0);
    Vantrel3D::Testing::SceneQueryTestPart part{QStringLiteral("building-%1").arg(id), true, {}};
    const double x = place(random), y = place(random), w = side(random), d = side(random), h = height(random);
    const Vec3d f[4] = {{x, y, 0.0}, {x + w, y, 0.0}, {x + w, y + d, 0.0}, {x, y + d, 0.0}};
    for (int k = 0; k < 4; ++k) {
        const Vec3d& a = f[k];
        const Vec3d& b = f[(k + 1) % 4];
        addQuad(part, a, b, {b.x, b.y, h}, {a.x, a.y, h});
    }
    addQuad(part, {x, y, h}, {x + w, y, h}, {x + w, y + d, h}, {x, y + d, h});
    return part;
}

const SceneIndexBenchData& sceneIndexBenchData()
{
    static const SceneIndexBenchData data = [] {
        std::mt19937_64 random(202);
        std::vector<Vantrel3D::Testing::SceneQueryTestPart> parts;
        std::uint64_t vertices = 0;
        for (int id = 0; vertices < kVertexTarget; ++id) {
            parts.push_back(id % 2 == 0 ? benchRoad(id, random) : benchBuilding(id, random));
            vertices += 3 * parts.back().triangles.size();
        }
        SceneIndexBenchData out;
        out.mesh = Vantrel3D::Testing::sceneQueryTestMesh(Vantrel3D::Testing::sceneQueryTestReference(), parts);

        // The same triangles as the index sees them: back from the render
        // frame's floats.
        const Vantrel3D::SceneReference& reference = *out.mesh.reference;
        const auto enu = [&](const Vantrel3D::TerrainVertex& v) {
            const Vec3d p = reference.fromRender({v.position[0], v.position[1], v.position[2]}, 1.0);
            return Kernel::Point_3(p.x, p.y, p.z);
        };
        for (std::size_t v = out.mesh.firstVectorVertex; v + 2 < out.mesh.vertices.size(); v += 3)
            out.triangles.emplace_back(enu(out.mesh.vertices[v]), enu(out.mesh.vertices[v + 1]),
                                       enu(out.mesh.vertices[v + 2]));

        std::uniform_real_distribution<double> xy(-2600.0, 2700.0);
        std::uniform_real_distribution<double> z(-10.0, 40.0);
        for (int q = 0; q < kQueries; ++q)
            out.points.push_back({xy(random), xy(random), z(random)});

        const Vantrel3D::SceneGeometry3DIndex index
            = Vantrel3D::SceneGeometry3DIndexTestAccess::build(out.mesh, {}, {});
        CgalTree tree(out.triangles.begin(), out.triangles.end());
        tree.accelerate_distance_queries();
        for (int q = 0; q < kQueries; q += 97) {
            const Vec3d& v = out.points[static_cast<std::size_t>(q)];
            const Kernel::Point_3 point(v.x, v.y, v.z);
            const double expected = std::sqrt(CGAL::squared_distance(point, tree.closest_point(point)));
            const auto nearest = index.nearestEnu(v, {});
            if (!nearest || std::abs(nearest->distance - expected) > 1e-9) {
                std::fprintf(stderr, "nearest feature disagrees with CGAL\n");
                std::abort();
            }
        }
        std::fprintf(stderr, "%zu draw records, %zu triangles, %llu vertices\n", out.mesh.featureRanges.size(),
                     out.triangles.size(), static_cast<unsigned long long>(vertices));
        return out;
    }();
    return data;
}

double sceneIndexQueries(const Vantrel3D::SceneGeometry3DIndex& index, const std::vector<Vec3d>& points)
{
    double total = 0.0;
    for (const Vec3d& point : points)
        total += index.nearestEnu(point, {})->distance;
    return total;
}

double cgalQueries(const CgalTree& tree, const std::vector<Vec3d>& points)
{
    double total = 0.0;
    for (const Vec3d& v : points) {
        const Kernel::Point_3 point(v.x, v.y, v.z);
        const auto hit = tree.closest_point_and_primitive(point);
        total += std::sqrt(CGAL::squared_distance(point, hit.first));
    }
    return total;
}

void BM_SceneGeometryIndexBuildAndNearest(benchmark::State& state)
{
    const SceneIndexBenchData& data = sceneIndexBenchData();
    for (auto _ : state) {
        const Vantrel3D::SceneGeometry3DIndex index
            = Vantrel3D::SceneGeometry3DIndexTestAccess::build(data.mesh, {}, {});
        benchmark::DoNotOptimize(sceneIndexQueries(index, data.points));
    }
}
BENCHMARK(BM_SceneGeometryIndexBuildAndNearest)->Unit(benchmark::kMillisecond);

void BM_CgalAabbTreeBuildAndNearest(benchmark::State& state)
{
    const SceneIndexBenchData& data = sceneIndexBenchData();
    for (auto _ : state) {
        CgalTree tree(data.triangles.begin(), data.triangles.end());
        tree.accelerate_distance_queries();
        benchmark::DoNotOptimize(cgalQueries(tree, data.points));
    }
}
BENCHMARK(BM_CgalAabbTreeBuildAndNearest)->Unit(benchmark::kMillisecond);

void BM_SceneGeometryIndexNearest(benchmark::State& state)
{
    const SceneIndexBenchData& data = sceneIndexBenchData();
    const Vantrel3D::SceneGeometry3DIndex index = Vantrel3D::SceneGeometry3DIndexTestAccess::build(data.mesh, {}, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(sceneIndexQueries(index, data.points));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_SceneGeometryIndexNearest)->Unit(benchmark::kMillisecond);

void BM_CgalClosestPointAndPrimitive(benchmark::State& state)
{
    const SceneIndexBenchData& data = sceneIndexBenchData();
    CgalTree tree(data.triangles.begin(), data.triangles.end());
    tree.accelerate_distance_queries();
    for (auto _ : state)
        benchmark::DoNotOptimize(cgalQueries(tree, data.points));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_CgalClosestPointAndPrimitive)->Unit(benchmark::kMillisecond);

} // namespace
