#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

namespace {

// Height of a query by the plain arithmetic over every triangle of the
// point's cell, in the cell's order: what any faster query must reproduce
// bit for bit.
std::optional<float> clearancePlainHeight(const TerrainClearance& clearance, const TerrainMesh& mesh, float x, float z)
{
    if (!clearance.valid || !std::isfinite(x) || !std::isfinite(z) || x < clearance.minX || x > clearance.maxX
        || z < clearance.minZ || z > clearance.maxZ)
        return std::nullopt;
    const auto cellOf = [](double value, double min, double max) {
        const double scaled = std::floor((value - min) / (max - min) * TerrainClearance::gridSize);
        return !(scaled > 0.0) ? 0 : int(std::min<double>(scaled, TerrainClearance::gridSize - 1));
    };
    const int column = cellOf(x, clearance.minX, clearance.maxX);
    const int row = cellOf(z, clearance.minZ, clearance.maxZ);
    const std::uint64_t available = clearance.positions.empty() ? mesh.vertices.size() : clearance.positions.size();
    const auto corner = [&](std::uint64_t i) {
        if (!clearance.positions.empty())
            return clearance.positions[i];
        const float* p = mesh.vertices[i].position;
        return Vec3f{p[0], p[1], p[2]};
    };
    std::optional<float> best;
    for (const std::uint32_t i : clearance.grid[std::size_t(row * TerrainClearance::gridSize + column)]) {
        if (i + std::uint64_t{2} >= available)
            continue;
        const Vec3f a = corner(i), b = corner(i + 1), c = corner(i + 2);
        const double px = x, pz = z;
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
        const double det = (az - cz) * (cx - bx) + (ax - cx) * (bz - cz);
        if (!(std::abs(det) >= 1e-22))
            continue;
        const double wa = ((pz - cz) * (cx - bx) + (px - cx) * (bz - cz)) / det;
        if (!(wa >= -1e-7))
            continue;
        const double wb = ((cz - az) * (px - cx) + (pz - cz) * (ax - cx)) / det;
        if (!(wb >= -1e-7) || !(wa + wb <= 1.0000001))
            continue;
        const float h = float(by * wb + ay * wa + (1.0 - wa - wb) * cy);
        if (std::isfinite(h) && (!best || h > *best))
            best = h;
    }
    return best;
}

std::uint32_t clearanceBits(const std::optional<float>& height)
{
    std::uint32_t bits = 0xffffffffu;
    if (height)
        std::memcpy(&bits, &*height, sizeof bits);
    return bits;
}

// Triangles of one family around the unit square scaled by `scale`: slivers
// with nearly collinear corners, needles, corners shared with a neighbour,
// exactly repeated triangles at +0 and -0 height, and ordinary ones.
TerrainMesh clearanceAwkwardMesh(float scale, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> tiny(-1e-6f, 1e-6f);
    TerrainMesh mesh;
    const auto at = [&](float x, float y, float z) { return Vec3f{x * scale, y, z * scale}; };
    for (int t = 0; t < 700; ++t) {
        const float x = unit(random), z = unit(random), y = unit(random) * 10.0f;
        switch (t % 7) {
        case 0: { // sliver: c almost on the line through a and b
            const float dx = unit(random) * 0.5f, dz = unit(random) * 0.5f, s = unit(random);
            clearanceAddTriangle(mesh, at(x, y, z), at(x + dx, y + 1, z + dz),
                                 at(x + s * dx + tiny(random), y + 2, z + s * dz + tiny(random)));
            break;
        }
        case 1: // needle along x
            clearanceAddTriangle(mesh, at(x, y, z), at(x + 0.4f, y, z + 1e-6f), at(x + 0.4f, y, z - 1e-6f));
            break;
        case 2: // the same triangle at +0 and at -0
            clearanceAddTriangle(mesh, at(x, 0.0f, z), at(x + 0.1f, 0.0f, z), at(x, 0.0f, z + 0.1f));
            clearanceAddTriangle(mesh, at(x, -0.0f, z), at(x + 0.1f, -0.0f, z), at(x, -0.0f, z + 0.1f));
            break;
        case 3: // collinear corners
            clearanceAddTriangle(mesh, at(x, y, z), at(x + 0.1f, y, z + 0.1f), at(x + 0.2f, y, z + 0.2f));
            break;
        default:
            clearanceAddTriangle(mesh, at(x, y, z), at(x + 0.05f + unit(random) * 0.2f, y + 1, z),
                                 at(x, y - 1, z + 0.05f + unit(random) * 0.2f));
            break;
        }
    }
    mesh.firstVectorVertex = std::uint32_t(mesh.vertices.size());
    mesh.revision = 1;
    return mesh;
}

} // namespace

// The cell screen may skip a triangle only where the plain arithmetic would:
// heights are bitwise those of the plain arithmetic, with and without the
// position copy, on awkward triangles at every scale and on corners, edges
// and points just beside them.
TEST(TerrainClearance, HeightsMatchThePlainArithmeticBitwise)
{
    const float scales[] = {1.0f, 1e-19f, 1e-38f, 1e-30f * 1e-14f, 1e18f, 1e30f, 1e38f};
    for (const float scale : scales) {
        const TerrainMesh mesh = clearanceAwkwardMesh(scale, 245);
        for (const std::uint64_t positionBudget : {kClearanceUnlimited, std::uint64_t{0}}) {
            TerrainClearance clearance;
            ASSERT_NO_THROW(buildTerrainClearance(clearance, mesh, positionBudget, 4u << 20, kClearanceUnlimited));
            ASSERT_TRUE(clearance.valid) << scale;
            std::vector<std::pair<float, float>> points;
            for (std::size_t i = 0; i < mesh.vertices.size(); i += 2) {
                const float x = mesh.vertices[i].position[0], z = mesh.vertices[i].position[2];
                const float nx = mesh.vertices[i + 1 < mesh.vertices.size() ? i + 1 : 0].position[0];
                const float nz = mesh.vertices[i + 1 < mesh.vertices.size() ? i + 1 : 0].position[2];
                points.insert(points.end(), {{x, z},
                                             {std::nextafter(x, -INFINITY), z},
                                             {x, std::nextafter(z, INFINITY)},
                                             {0.5f * x + 0.5f * nx, 0.5f * z + 0.5f * nz}});
            }
            std::mt19937 random(7);
            std::uniform_real_distribution<float> spreadX(clearance.minX, clearance.maxX);
            std::uniform_real_distribution<float> spreadZ(clearance.minZ, clearance.maxZ);
            for (int i = 0; i < 3000; ++i)
                points.emplace_back(spreadX(random), spreadZ(random));
            std::size_t found = 0;
            for (const auto& [x, z] : points) {
                const std::optional<float> plain = clearancePlainHeight(clearance, mesh, x, z);
                found += plain.has_value();
                ASSERT_EQ(clearanceBits(clearance.heightAt(x, z, mesh)), clearanceBits(plain))
                    << "scale " << scale << ", copy " << !clearance.positions.empty() << " at " << x << ", " << z;
            }
            // Below that scale every determinant is under the 1e-22 floor.
            if (scale >= 1e-9f)
                EXPECT_GT(found, 0u) << scale;
        }
    }
}

// A clearance kept while the mesh lost vertices skips the triangles past the
// end, wherever they stand in a cell.
TEST(TerrainClearance, StaleClearanceSkipsTrianglesPastTheMesh)
{
    TerrainMesh mesh = clearanceLattice(17, clearancePlane);
    TerrainClearance clearance;
    buildTerrainClearance(clearance, mesh, 0, 4u << 20, kClearanceUnlimited);
    ASSERT_TRUE(clearance.positions.empty());
    mesh.vertices.resize(mesh.vertices.size() / 2 + 4);
    for (float x = -0.99f; x < 1.0f; x += 0.0625f) {
        for (float z = -0.99f; z < 1.0f; z += 0.0625f)
            ASSERT_EQ(clearanceBits(clearance.heightAt(x, z, mesh)),
                      clearanceBits(clearancePlainHeight(clearance, mesh, x, z)))
                << x << ", " << z;
    }
}
