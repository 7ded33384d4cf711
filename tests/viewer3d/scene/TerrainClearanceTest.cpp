#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vantrel3D;

namespace {

constexpr std::uint64_t kClearanceUnlimited = std::numeric_limits<std::uint64_t>::max();

void clearanceAddTriangle(TerrainMesh& mesh, const Vec3f& a, const Vec3f& b, const Vec3f& c)
{
    for (const Vec3f& p : {a, b, c}) {
        TerrainVertex vertex;
        vertex.position[0] = p.x;
        vertex.position[1] = p.y;
        vertex.position[2] = p.z;
        mesh.vertices.push_back(vertex);
    }
}

// An n x n lattice of samples over x, z in [-1, 1], two triangles per cell.
TerrainMesh clearanceLattice(int n, const std::function<float(float, float)>& height)
{
    TerrainMesh mesh;
    const auto at = [&](int column, int row) {
        const float x = -1.0f + 2.0f * float(column) / float(n - 1);
        const float z = -1.0f + 2.0f * float(row) / float(n - 1);
        return Vec3f{x, height(x, z), z};
    };
    mesh.vertices.reserve(std::size_t(n - 1) * std::size_t(n - 1) * 6);
    for (int row = 0; row + 1 < n; ++row) {
        for (int column = 0; column + 1 < n; ++column) {
            clearanceAddTriangle(mesh, at(column, row), at(column + 1, row), at(column + 1, row + 1));
            clearanceAddTriangle(mesh, at(column, row), at(column + 1, row + 1), at(column, row + 1));
        }
    }
    mesh.firstVectorVertex = std::uint32_t(mesh.vertices.size());
    mesh.revision = 1;
    return mesh;
}

float clearancePlane(float x, float z)
{
    return 2.0f * x + 3.0f * z + 10.0f;
}

struct ClearanceQuery {
    float x;
    float z;
    std::optional<float> height;
};

struct ClearanceCase {
    const char* what;
    std::function<TerrainMesh()> mesh;
    std::uint64_t positionBudget;
    bool valid;
    bool positions;
    bool chunks;
    std::vector<ClearanceQuery> queries;
};

std::string clearanceBuildError(const TerrainMesh& mesh, std::uint64_t positionBudget, std::uint64_t chunkBudget,
                                std::uint64_t totalBudget)
{
    TerrainClearance clearance;
    try {
        buildTerrainClearance(clearance, mesh, positionBudget, chunkBudget, totalBudget);
    } catch (const std::runtime_error& error) {
        EXPECT_FALSE(clearance.valid);
        EXPECT_TRUE(clearance.positions.empty());
        EXPECT_EQ(clearance.cpuBytes(), sizeof(TerrainClearance));
        return error.what();
    }
    return {};
}

} // namespace

TEST(TerrainClearance, EdgeCases)
{
    const ClearanceCase cases[] = {
        {"fewer than three vertices",
         [] {
             TerrainMesh mesh;
             mesh.vertices.resize(2);
             return mesh;
         },
         kClearanceUnlimited, false, false, false, {{0.0f, 0.0f, std::nullopt}}},
        {"no x extent",
         [] {
             TerrainMesh mesh;
             clearanceAddTriangle(mesh, {0, 1, 0}, {0, 1, 1}, {0, 2, 2});
             return mesh;
         },
         kClearanceUnlimited, false, true, true, {{0.0f, 1.0f, std::nullopt}}},
        {"no z extent",
         [] {
             TerrainMesh mesh;
             clearanceAddTriangle(mesh, {0, 1, 0}, {1, 1, 0}, {2, 2, 0});
             return mesh;
         },
         kClearanceUnlimited, false, true, true, {{1.0f, 0.0f, std::nullopt}}},
        {"extent corners land in the outer cells",
         [] { return clearanceLattice(3, clearancePlane); },
         kClearanceUnlimited, true, true, true,
         {{1.0f, 1.0f, 15.0f}, {-1.0f, -1.0f, 5.0f}, {1.0f, -1.0f, 9.0f}, {1.0001f, 0.0f, std::nullopt},
          {0.0f, -1.0001f, std::nullopt}}},
        {"a shared edge is found",
         [] {
             TerrainMesh mesh;
             clearanceAddTriangle(mesh, {0, 0, 0}, {1, 5, 0}, {1, 10, 1});
             clearanceAddTriangle(mesh, {0, 0, 0}, {1, 10, 1}, {0, 5, 1});
             return mesh;
         },
         kClearanceUnlimited, true, true, true, {{0.5f, 0.5f, 5.0f}, {0.25f, 0.25f, 2.5f}, {0.75f, 0.25f, 5.0f}}},
        {"the higher of two overlapping surfaces wins",
         [] {
             TerrainMesh mesh;
             clearanceAddTriangle(mesh, {0, 1, 0}, {2, 1, 0}, {0, 1, 2});
             clearanceAddTriangle(mesh, {0, 3, 0}, {2, 3, 0}, {0, 3, 2});
             clearanceAddTriangle(mesh, {0, 2, 0}, {2, 2, 0}, {0, 2, 2});
             return mesh;
         },
         kClearanceUnlimited, true, true, true, {{0.5f, 0.5f, 3.0f}, {1.5f, 1.5f, std::nullopt}}},
        {"no position copy below T x 12 bytes",
         [] { return clearanceLattice(5, clearancePlane); },
         4 * 4 * 2 * 3 * 12 - 1, true, false, false, {{0.5f, 0.5f, 12.5f}, {-0.75f, 0.25f, 9.25f}}},
        {"first vector vertex 0 with roads",
         [] {
             TerrainMesh mesh = clearanceLattice(3, clearancePlane);
             mesh.firstVectorVertex = 0;
             mesh.roadVertexCount = 3;
             return mesh;
         },
         kClearanceUnlimited, false, false, false, {{0.0f, 0.0f, std::nullopt}}},
    };
    for (const ClearanceCase& c : cases) {
        const TerrainMesh mesh = c.mesh();
        TerrainClearance clearance;
        ASSERT_NO_THROW(buildTerrainClearance(clearance, mesh, c.positionBudget, 4u << 20, kClearanceUnlimited))
            << c.what;
        EXPECT_EQ(clearance.valid, c.valid) << c.what;
        EXPECT_EQ(!clearance.positions.empty(), c.positions) << c.what;
        EXPECT_EQ(!clearance.chunks.empty(), c.chunks) << c.what;
        EXPECT_EQ(!clearance.nodes.empty(), c.chunks) << c.what;
        for (const ClearanceQuery& query : c.queries) {
            const std::optional<float> height = clearance.heightAt(query.x, query.z, mesh);
            ASSERT_EQ(height.has_value(), query.height.has_value()) << c.what << " at " << query.x << ", " << query.z;
            if (height)
                EXPECT_NEAR(*height, *query.height, 1e-5) << c.what << " at " << query.x << ", " << query.z;
        }
    }
}

TEST(TerrainClearance, MaximumLandsInTheLastRowAndColumn)
{
    TerrainMesh mesh;
    clearanceAddTriangle(mesh, {0, 0, 0}, {1, 0, 0}, {1, 0, 1});
    TerrainClearance clearance;
    buildTerrainClearance(clearance, mesh, kClearanceUnlimited, kClearanceUnlimited, kClearanceUnlimited);
    // The triangle spans every column; its z range every row from 0.
    EXPECT_EQ(clearance.grid[63 * 64 + 63].size(), 1u);
    EXPECT_EQ(clearance.grid[0].size(), 1u);
    EXPECT_TRUE(clearance.heightAt(1.0f, 1.0f, mesh).has_value());
    EXPECT_EQ(clearance.minX, 0.0f);
    EXPECT_EQ(clearance.maxZ, 1.0f);
}

TEST(TerrainClearance, HeightRangeAndCurrency)
{
    TerrainMesh mesh = clearanceLattice(4, clearancePlane);
    auto clearance = std::make_shared<TerrainClearance>();
    buildTerrainClearance(*clearance, mesh, kClearanceUnlimited, 4u << 20, kClearanceUnlimited);
    EXPECT_TRUE(clearance->hasHeightRange);
    EXPECT_FLOAT_EQ(clearance->minHeight, 5.0f);
    EXPECT_FLOAT_EQ(clearance->maxHeight, 15.0f);
    EXPECT_FALSE(clearanceCurrent(mesh));
    mesh.clearance = clearance;
    mesh.clearanceRevision = mesh.revision;
    EXPECT_TRUE(clearanceCurrent(mesh));
    mesh.revision = 2;
    EXPECT_FALSE(clearanceCurrent(mesh));
    mesh.clearanceRevision = 2;
    mesh.firstVectorVertex -= 3;
    EXPECT_FALSE(clearanceCurrent(mesh));
}

TEST(TerrainClearance, BudgetFailures)
{
    const TerrainMesh mesh = clearanceLattice(5, clearancePlane);
    const std::uint64_t object = sizeof(TerrainClearance);
    const std::uint64_t positions = mesh.vertices.size() * 12;
    EXPECT_EQ(clearanceBuildError(mesh, kClearanceUnlimited, 0, object - 1), "Terrain query budget exceeded");

    TerrainMesh beyond = mesh;
    beyond.firstVectorVertex = std::uint32_t(mesh.vertices.size() + 3);
    EXPECT_EQ(clearanceBuildError(beyond, kClearanceUnlimited, 0, kClearanceUnlimited),
              "Invalid terrain clearance extent");

    // The counters come first: 32768 bytes after the object and the positions.
    EXPECT_EQ(clearanceBuildError(mesh, kClearanceUnlimited, 0, object + positions + 32767),
              "Terrain query index budget exceeded");
    EXPECT_EQ(clearanceBuildError(mesh, kClearanceUnlimited, 0, object + positions + 32768 + 3),
              "Terrain query index budget exceeded");

    // Exactly the entries' bytes after the counters is enough.
    TerrainClearance clearance;
    buildTerrainClearance(clearance, mesh, kClearanceUnlimited, 0, kClearanceUnlimited);
    const std::uint64_t needed = clearance.cpuBytes() + 32768;
    EXPECT_EQ(clearanceBuildError(mesh, kClearanceUnlimited, 0, needed - 1), "Terrain query index budget exceeded");
    EXPECT_EQ(clearanceBuildError(mesh, kClearanceUnlimited, 0, needed), "");
}

TEST(TerrainClearance, ChunkBudgetDropsOnlyTheHierarchy)
{
    const TerrainMesh mesh = clearanceLattice(20, clearancePlane); // 2166 vertices: 3 chunks
    TerrainClearance clearance;
    buildTerrainClearance(clearance, mesh, kClearanceUnlimited, 3 * 124, kClearanceUnlimited);
    EXPECT_EQ(clearance.chunks.size(), 3u);
    EXPECT_EQ(clearance.nodes.size(), 5u);
    buildTerrainClearance(clearance, mesh, kClearanceUnlimited, 3 * 124 - 1, kClearanceUnlimited);
    EXPECT_TRUE(clearance.chunks.empty());
    EXPECT_TRUE(clearance.nodes.empty());
    EXPECT_FALSE(clearance.positions.empty());
    EXPECT_TRUE(clearance.heightAt(0.1f, 0.1f, mesh).has_value());
}

TEST(TerrainClearance, NonFiniteAndHugeTrianglesAreSkipped)
{
    TerrainMesh mesh = clearanceLattice(3, clearancePlane);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    clearanceAddTriangle(mesh, {nan, 50, 0}, {1, 50, 0}, {1, 50, 1});
    clearanceAddTriangle(mesh, {1e30f, 40, 0}, {2e30f, 40, 0}, {1e30f, 40, 1});
    mesh.firstVectorVertex = std::uint32_t(mesh.vertices.size());
    TerrainClearance clearance;
    ASSERT_NO_THROW(buildTerrainClearance(clearance, mesh, kClearanceUnlimited, 4u << 20, kClearanceUnlimited));
    EXPECT_TRUE(clearance.valid);
    EXPECT_EQ(clearance.maxX, 2e30f);
    // The lattice, squeezed into the first column, still answers.
    const std::optional<float> height = clearance.heightAt(-0.5f, 0.5f, mesh);
    ASSERT_TRUE(height.has_value());
    EXPECT_NEAR(*height, clearancePlane(-0.5f, 0.5f), 1e-5);
    EXPECT_FALSE(clearance.heightAt(nan, 0.0f, mesh).has_value());
    EXPECT_FALSE(clearance.heightAt(0.0f, nan, mesh).has_value());
    EXPECT_FALSE(clearance.heightAt(std::numeric_limits<float>::infinity(), 0.0f, mesh).has_value());
}

TEST(TerrainClearance, ReadsTheMeshWithoutAPositionCopy)
{
    const TerrainMesh mesh = clearanceLattice(9, clearancePlane);
    TerrainClearance copied;
    TerrainClearance direct;
    buildTerrainClearance(copied, mesh, kClearanceUnlimited, 4u << 20, kClearanceUnlimited);
    buildTerrainClearance(direct, mesh, 0, 4u << 20, kClearanceUnlimited);
    ASSERT_TRUE(direct.positions.empty());
    for (float x = -0.95f; x < 1.0f; x += 0.1f) {
        for (float z = -0.95f; z < 1.0f; z += 0.1f)
            EXPECT_EQ(copied.heightAt(x, z, mesh), direct.heightAt(x, z, mesh)) << x << ", " << z;
    }
}

TEST(TerrainClearance, MatchesCgalVerticalRays)
{
    using Kernel = CGAL::Simple_cartesian<double>;
    using Triangle = Kernel::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<Triangle>::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

    const auto height = [](float x, float z) {
        return 0.1f * std::sin(3.0f * x) * std::cos(2.0f * z) + 0.05f * x;
    };
    const TerrainMesh mesh = clearanceLattice(257, height);
    TerrainClearance clearance;
    buildTerrainClearance(clearance, mesh, kClearanceUnlimited, 4u << 20, kClearanceUnlimited);
    ASSERT_TRUE(clearance.valid);

    std::vector<Triangle> triangles;
    triangles.reserve(mesh.vertices.size() / 3);
    const auto point = [&](std::size_t i) {
        const float* p = mesh.vertices[i].position;
        return Kernel::Point_3(p[0], p[1], p[2]);
    };
    for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3)
        triangles.emplace_back(point(i), point(i + 1), point(i + 2));
    Tree tree(triangles.cbegin(), triangles.cend());

    std::mt19937 random(138);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    for (int i = 0; i < 10000; ++i) {
        const float x = spread(random);
        const float z = spread(random);
        const Kernel::Ray_3 down(Kernel::Point_3(x, 10.0, z), Kernel::Vector_3(0.0, -1.0, 0.0));
        const auto hit = tree.first_intersection(down);
        const std::optional<float> ours = clearance.heightAt(x, z, mesh);
        ASSERT_TRUE(hit.has_value()) << x << ", " << z;
        ASSERT_TRUE(ours.has_value()) << x << ", " << z;
        const Kernel::Point_3* theirs = boost::get<Kernel::Point_3>(&hit->first);
        ASSERT_NE(theirs, nullptr);
        EXPECT_NEAR(*ours, theirs->y(), 1e-5) << x << ", " << z;
    }
}
