// Scene ray casts: castSceneRay with the mesh's visibility index against
// CGAL's AABB_tree::first_intersection on the same triangles, over a
// 1024 x 1024 lattice terrain (2,093,058 triangles) with 20,000 box buildings
// (200,000 triangles). 4,096 seeded pick rays from oblique viewpoints; the
// answers are cross-checked once before timing. Argument 0 stores the
// buildings in random order, so each group of the index spans the scene;
// argument 1 in 64 x 64 blocks, as footprints read tile by tile come.
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/SceneRayCast.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using CgalTriangle = Kernel::Triangle_3;
using CgalPrimitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<CgalTriangle>::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CgalPrimitive>>;

constexpr int kLattice = 1024;
constexpr int kBuildings = 20000;
constexpr int kRays = 4096;

float benchHeight(float x, float z)
{
    return 0.06f * std::sin(7.0f * x) * std::cos(5.0f * z) + 0.02f * std::sin(23.0f * x + 11.0f * z) + 0.03f * x;
}

void benchVertex(std::vector<TerrainVertex>& out, float x, float y, float z)
{
    TerrainVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    out.push_back(v);
}

void benchTriangle(std::vector<TerrainVertex>& out, const float (&a)[3], const float (&b)[3], const float (&c)[3])
{
    benchVertex(out, a[0], a[1], a[2]);
    benchVertex(out, b[0], b[1], b[2]);
    benchVertex(out, c[0], c[1], c[2]);
}

TerrainMesh makeBenchMesh(bool blockOrder)
{
        TerrainMesh built;
        built.revision = 1;
        built.vertices.reserve(std::size_t(kLattice - 1) * (kLattice - 1) * 6 + std::size_t(kBuildings) * 30);
        const auto coordinate = [](int i) { return -1.0f + 2.0f * float(i) / float(kLattice - 1); };
        for (int row = 0; row + 1 < kLattice; ++row) {
            const float z0 = coordinate(row);
            const float z1 = coordinate(row + 1);
            for (int column = 0; column + 1 < kLattice; ++column) {
                const float x0 = coordinate(column);
                const float x1 = coordinate(column + 1);
                const float a[3] = {x0, benchHeight(x0, z0), z0};
                const float b[3] = {x1, benchHeight(x1, z0), z0};
                const float c[3] = {x1, benchHeight(x1, z1), z1};
                const float d[3] = {x0, benchHeight(x0, z1), z1};
                benchTriangle(built.vertices, a, b, c);
                benchTriangle(built.vertices, a, c, d);
            }
        }
        built.firstVectorVertex = std::uint32_t(built.vertices.size());
        std::mt19937 random(20000);
        std::uniform_real_distribution<float> spread(-0.98f, 0.98f);
        std::uniform_real_distribution<float> size(0.002f, 0.01f);
        std::uniform_real_distribution<float> tall(0.005f, 0.05f);
        struct Footprint {
            float x0, z0, x1, z1, top;
            int block;
        };
        std::vector<Footprint> footprints(kBuildings);
        for (Footprint& f : footprints) {
            f.x0 = spread(random);
            f.z0 = spread(random);
            f.x1 = f.x0 + size(random);
            f.z1 = f.z0 + size(random);
            f.top = tall(random);
            f.block = blockOrder ? int((f.z0 + 1.0f) * 32.0f) * 64 + int((f.x0 + 1.0f) * 32.0f) : 0;
        }
        std::stable_sort(footprints.begin(), footprints.end(),
                         [](const Footprint& a, const Footprint& b) { return a.block < b.block; });
        for (int building = 0; building < kBuildings; ++building) {
            const Footprint& f = footprints[std::size_t(building)];
            const float x0 = f.x0, z0 = f.z0, x1 = f.x1, z1 = f.z1;
            const float base = benchHeight(x0, z0) - 0.01f;
            const float top = base + 0.01f + f.top;
            const std::uint64_t first = built.vertices.size();
            const float r0[3] = {x0, top, z0}, r1[3] = {x1, top, z0}, r2[3] = {x1, top, z1}, r3[3] = {x0, top, z1};
            benchTriangle(built.vertices, r0, r1, r2);
            benchTriangle(built.vertices, r0, r2, r3);
            const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
            for (int side = 0; side < 4; ++side) {
                const float* p = corners[side];
                const float* q = corners[(side + 1) % 4];
                const float a[3] = {p[0], base, p[1]}, b[3] = {q[0], base, q[1]}, c[3] = {q[0], top, q[1]},
                            d[3] = {p[0], top, p[1]};
                benchTriangle(built.vertices, a, b, c);
                benchTriangle(built.vertices, a, c, d);
            }
            built.featureRanges.push_back({QStringLiteral("buildings"), QString::number(building), first,
                                           built.vertices.size() - first});
        }
        built.buildingVertexCount = std::uint32_t(built.vertices.size() - built.firstVectorVertex);
        auto index = std::make_shared<Vantrel3D::VisibilityIndex>();
        Vantrel3D::buildVisibilityIndex(*index, built, {});
        built.visibilityIndex = index;
        return built;
}

const TerrainMesh& benchMesh(bool blockOrder)
{
    static const TerrainMesh random = makeBenchMesh(false);
    static const TerrainMesh blocks = makeBenchMesh(true);
    return blockOrder ? blocks : random;
}

struct BenchRay {
    QVector3D origin;
    QVector3D direction;
};

// Picks from eyes 0.3 to 1.5 units above the scene at pitches of about 15 to
// 70 degrees, through random points of the terrain.
const std::vector<BenchRay>& benchRays()
{
    static const std::vector<BenchRay> rays = [] {
        std::mt19937 random(169);
        std::uniform_real_distribution<float> onto(-0.9f, 0.9f);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> pitch(0.26f, 1.22f);
        std::uniform_real_distribution<float> range(0.3f, 1.5f);
        std::vector<BenchRay> made;
        made.reserve(kRays);
        while (made.size() < std::size_t(kRays)) {
            const QVector3D target(onto(random), 0.0f, onto(random));
            const float yaw = angle(random);
            const float p = pitch(random);
            const float d = range(random);
            const QVector3D eye = target
                + d * QVector3D(std::cos(p) * std::sin(yaw), std::sin(p), std::cos(p) * std::cos(yaw));
            made.push_back({eye, target - eye});
        }
        return made;
    }();
    return rays;
}

struct CgalPeer {
    std::vector<CgalTriangle> triangles;
    std::unique_ptr<CgalTree> tree;
};

CgalPeer makeCgalPeer(bool blockOrder)
{
        CgalPeer made;
        const TerrainMesh& mesh = benchMesh(blockOrder);
        made.triangles.reserve(mesh.vertices.size() / 3);
        const auto point = [&](std::size_t i) {
            const float* p = mesh.vertices[i].position;
            return Kernel::Point_3(p[0], p[1], p[2]);
        };
        for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3)
            made.triangles.emplace_back(point(i), point(i + 1), point(i + 2));
        made.tree = std::make_unique<CgalTree>(made.triangles.cbegin(), made.triangles.cend());
        made.tree->build();
        return made;
}

const CgalPeer& cgalPeer(bool blockOrder)
{
    static const CgalPeer random = makeCgalPeer(false);
    static const CgalPeer blocks = makeCgalPeer(true);
    return blockOrder ? blocks : random;
}

bool oursHit(const TerrainMesh& mesh, const BenchRay& ray, QVector3D& hit)
{
    static const Vantrel3D::TerrainClearance noQueries;
    return Vantrel3D::castSceneRay(mesh, ray.origin, ray.direction, 1.0f, true, true, 0.0, 30.0, &hit,
                                   nullptr, nullptr, nullptr, true, noQueries);
}

bool cgalHit(const CgalTree& tree, const BenchRay& ray, Kernel::Point_3& hit)
{
    const Kernel::Ray_3 query(Kernel::Point_3(ray.origin.x(), ray.origin.y(), ray.origin.z()),
                              Kernel::Vector_3(ray.direction.x(), ray.direction.y(), ray.direction.z()));
    const auto result = tree.first_intersection(query);
    if (!result)
        return false;
    const Kernel::Point_3* point = boost::get<Kernel::Point_3>(&result->first);
    if (!point)
        return false;
    hit = *point;
    return true;
}

// Both answer every ray alike before anything is timed.
void crossCheck(bool blockOrder)
{
    static bool checked[2] = {false, false};
    if (checked[blockOrder])
        return;
    checked[blockOrder] = true;
    {
        const TerrainMesh& mesh = benchMesh(blockOrder);
        const CgalTree& tree = *cgalPeer(blockOrder).tree;
        int hits = 0;
        for (const BenchRay& ray : benchRays()) {
            QVector3D ours;
            Kernel::Point_3 theirs;
            const bool a = oursHit(mesh, ray, ours);
            const bool b = cgalHit(tree, ray, theirs);
            if (a != b || (a
                           && std::hypot(ours.x() - theirs.x(), ours.y() - theirs.y(), ours.z() - theirs.z())
                               > 1e-5)) {
                std::fprintf(stderr, "castSceneRay and CGAL disagree\n");
                std::abort();
            }
            hits += a ? 1 : 0;
        }
        std::fprintf(stderr, "cross-checked %d rays, %d hits\n", kRays, hits);
    }
}

void BM_castSceneRay(benchmark::State& state)
{
    const bool blockOrder = state.range(0) != 0;
    crossCheck(blockOrder);
    const TerrainMesh& mesh = benchMesh(blockOrder);
    const std::vector<BenchRay>& rays = benchRays();
    std::size_t next = 0;
    for (auto _ : state) {
        QVector3D hit;
        benchmark::DoNotOptimize(oursHit(mesh, rays[next], hit));
        benchmark::DoNotOptimize(hit);
        next = (next + 1) % rays.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_castSceneRay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_cgalFirstIntersection(benchmark::State& state)
{
    const bool blockOrder = state.range(0) != 0;
    crossCheck(blockOrder);
    const CgalTree& tree = *cgalPeer(blockOrder).tree;
    const std::vector<BenchRay>& rays = benchRays();
    std::size_t next = 0;
    for (auto _ : state) {
        Kernel::Point_3 hit;
        benchmark::DoNotOptimize(cgalHit(tree, rays[next], hit));
        benchmark::DoNotOptimize(hit);
        next = (next + 1) % rays.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_cgalFirstIntersection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
