// Terrain height queries: the clearance grid against CGAL's AABB tree with
// vertical rays, on the same 1025 x 1025 lattice terrain (2,097,152
// triangles). Builds and 1,000,000 seeded queries each; the answers are
// cross-checked once before timing.
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using Vantrel3D::TerrainClearance;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using CgalTriangle = Kernel::Triangle_3;
using CgalPrimitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<CgalTriangle>::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CgalPrimitive>>;

constexpr int kLattice = 1025;
constexpr int kQueries = 1000000;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Rolling terrain in render units over x, z in [-1, 1].
float benchHeight(float x, float z)
{
    return 0.08f * std::sin(7.0f * x) * std::cos(5.0f * z) + 0.03f * std::sin(23.0f * x + 11.0f * z) + 0.05f * x;
}

const TerrainMesh& benchMesh()
{
    static const TerrainMesh mesh = [] {
        TerrainMesh built;
        const auto vertex = [](int column, int row) {
            TerrainVertex v;
            const float x = -1.0f + 2.0f * float(column) / float(kLattice - 1);
            const float z = -1.0f + 2.0f * float(row) / float(kLattice - 1);
            v.position[0] = x;
            v.position[1] = benchHeight(x, z);
            v.position[2] = z;
            v.material = 1.0f;
            return v;
        };
        built.vertices.reserve(std::size_t(kLattice - 1) * (kLattice - 1) * 6);
        for (int row = 0; row + 1 < kLattice; ++row) {
            for (int column = 0; column + 1 < kLattice; ++column) {
                for (const auto& [c, r] : {std::pair{column, row}, std::pair{column + 1, row},
                                           std::pair{column + 1, row + 1}, std::pair{column, row},
                                           std::pair{column + 1, row + 1}, std::pair{column, row + 1}})
                    built.vertices.push_back(vertex(c, r));
            }
        }
        built.firstVectorVertex = std::uint32_t(built.vertices.size());
        built.revision = 1;
        return built;
    }();
    return mesh;
}

const std::vector<std::pair<float, float>>& benchPoints()
{
    static const std::vector<std::pair<float, float>> points = [] {
        std::mt19937 random(139);
        std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
        std::vector<std::pair<float, float>> made(kQueries);
        for (auto& point : made)
            point = {spread(random), spread(random)};
        return made;
    }();
    return points;
}

std::vector<CgalTriangle> cgalTriangles(const TerrainMesh& mesh)
{
    std::vector<CgalTriangle> triangles;
    triangles.reserve(mesh.vertices.size() / 3);
    const auto point = [&](std::size_t i) {
        const float* p = mesh.vertices[i].position;
        return Kernel::Point_3(p[0], p[1], p[2]);
    };
    for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3)
        triangles.emplace_back(point(i), point(i + 1), point(i + 2));
    return triangles;
}

// The budgets of a lazily built scene clearance: at this size the 64 MiB
// position budget refuses the private copy, so queries read the mesh.
std::unique_ptr<TerrainClearance> buildClearance(std::uint64_t positionBudget = 64ull << 20)
{
    auto clearance = std::make_unique<TerrainClearance>();
    Vantrel3D::buildTerrainClearance(*clearance, benchMesh(), positionBudget, 4ull << 20, kUnlimited);
    return clearance;
}

struct CgalPeer {
    std::vector<CgalTriangle> triangles;
    std::unique_ptr<CgalTree> tree;
};

CgalPeer& cgalPeer()
{
    static CgalPeer peer = [] {
        CgalPeer made;
        made.triangles = cgalTriangles(benchMesh());
        made.tree = std::make_unique<CgalTree>(made.triangles.cbegin(), made.triangles.cend());
        made.tree->build();
        return made;
    }();
    return peer;
}

double cgalHeight(const CgalTree& tree, float x, float z)
{
    const Kernel::Ray_3 down(Kernel::Point_3(x, 10.0, z), Kernel::Vector_3(0.0, -1.0, 0.0));
    const auto hit = tree.first_intersection(down);
    if (!hit)
        return std::numeric_limits<double>::quiet_NaN();
    const Kernel::Point_3* point = boost::get<Kernel::Point_3>(&hit->first);
    return point ? point->y() : std::numeric_limits<double>::quiet_NaN();
}

const TerrainClearance& sharedClearance()
{
    static const std::unique_ptr<TerrainClearance> clearance = [] {
        auto built = buildClearance();
        // Cross-check a sample of the queries before anything is timed.
        const CgalTree& tree = *cgalPeer().tree;
        const auto& points = benchPoints();
        for (std::size_t i = 0; i < points.size(); i += 97) {
            const auto ours = built->heightAt(points[i].first, points[i].second, benchMesh());
            const double theirs = cgalHeight(tree, points[i].first, points[i].second);
            if (!ours || !(std::abs(double(*ours) - theirs) <= 1e-5)) {
                std::fprintf(stderr, "peer answers differ at %zu\n", i);
                std::abort();
            }
        }
        return built;
    }();
    return *clearance;
}

void BM_ClearanceBuild(benchmark::State& state)
{
    benchMesh();
    for (auto _ : state) {
        auto clearance = buildClearance();
        benchmark::DoNotOptimize(clearance->valid);
    }
}
BENCHMARK(BM_ClearanceBuild)->Unit(benchmark::kMillisecond);

void BM_CgalAabbBuild(benchmark::State& state)
{
    const TerrainMesh& mesh = benchMesh();
    for (auto _ : state) {
        const std::vector<CgalTriangle> triangles = cgalTriangles(mesh);
        CgalTree tree(triangles.cbegin(), triangles.cend());
        tree.build();
        benchmark::DoNotOptimize(tree.size());
    }
}
BENCHMARK(BM_CgalAabbBuild)->Unit(benchmark::kMillisecond);

void BM_ClearanceHeightAt(benchmark::State& state)
{
    const TerrainClearance& clearance = sharedClearance();
    const TerrainMesh& mesh = benchMesh();
    const auto& points = benchPoints();
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& [x, z] : points) {
            const auto height = clearance.heightAt(x, z, mesh);
            sum += height ? *height : 0.0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ClearanceHeightAt)->Unit(benchmark::kMillisecond);

// The same queries when the budget allows the private position copy.
void BM_ClearanceHeightAtCopied(benchmark::State& state)
{
    sharedClearance();
    static const std::unique_ptr<TerrainClearance> clearance = buildClearance(kUnlimited);
    const TerrainMesh& mesh = benchMesh();
    const auto& points = benchPoints();
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& [x, z] : points) {
            const auto height = clearance->heightAt(x, z, mesh);
            sum += height ? *height : 0.0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ClearanceHeightAtCopied)->Unit(benchmark::kMillisecond);

void BM_CgalVerticalRay(benchmark::State& state)
{
    sharedClearance();
    const CgalTree& tree = *cgalPeer().tree;
    const auto& points = benchPoints();
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& [x, z] : points)
            sum += cgalHeight(tree, x, z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_CgalVerticalRay)->Unit(benchmark::kMillisecond);

} // namespace
