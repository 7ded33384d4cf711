#include "viewer3d/scene/TerrainFallbackBuild.h"
#include "viewer3d/scene/TerrainMesh.h"

#include "support/viewer3d/scene/TerrainLatticeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::TerrainFallbackEntry;
using Vantrel3D::TerrainFallbackPlan;
using Vantrel3D::TerrainLodNode;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

TerrainLodNode fallbackBuildLeaf(std::uint32_t first, std::uint32_t count)
{
    TerrainLodNode node;
    node.firstVertex = first;
    node.vertexCount = count;
    return node;
}

// A parent with a usable coarse fan when coarseCount is set.
TerrainLodNode fallbackBuildParent(std::vector<std::int32_t> children, std::uint32_t count,
                                   std::uint32_t coarseFirst = 0, std::uint32_t coarseCount = 0)
{
    TerrainLodNode node;
    node.hasChildren = true;
    node.vertexCount = count;
    for (std::size_t i = 0; i < children.size(); ++i)
        node.children[i] = children[i];
    node.coarseFirst = coarseFirst;
    node.coarseCount = coarseCount;
    node.morphCount = coarseCount == 0 ? 0 : 3;
    return node;
}

// terrain full-detail vertices followed by six vector vertices, 300 LOD
// vertices; every vertex's x tells where it came from.
TerrainMesh fallbackBuildMesh(std::uint32_t terrain, std::vector<TerrainLodNode> nodes,
                              std::vector<std::uint32_t> roots = {})
{
    TerrainMesh mesh;
    mesh.revision = 7;
    mesh.vertices.resize(terrain + 6);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        mesh.vertices[i].position[0] = float(i);
    mesh.firstVectorVertex = terrain;
    mesh.roadVertexCount = 6;
    mesh.lodVertices.resize(300);
    for (std::size_t i = 0; i < mesh.lodVertices.size(); ++i)
        mesh.lodVertices[i].position[0] = -1.0f - float(i);
    mesh.lodNodes = std::move(nodes);
    mesh.lodIndices = std::move(roots);
    return mesh;
}

std::string fallbackBuildError(const TerrainMesh& mesh)
{
    try {
        Vantrel3D::buildFallbackPlan(mesh, {});
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

std::string fallbackCopyError(const TerrainMesh& mesh, const TerrainFallbackPlan& plan, std::uint64_t budget)
{
    try {
        Vantrel3D::copyFallbackVertices(mesh, plan, budget, {});
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Leaves 0 and 1 under parent 2 (fan 30..38), leaf 3 and parent 2 under
// root 4 (fan 60..68); 24 terrain vertices.
std::vector<TerrainLodNode> fallbackBuildTwoLevels()
{
    return {fallbackBuildLeaf(0, 6),  fallbackBuildLeaf(6, 6), fallbackBuildParent({0, 1}, 12, 30, 9),
            fallbackBuildLeaf(12, 12), fallbackBuildParent({2, 3}, 24, 60, 9)};
}

} // namespace

TEST(TerrainFallbackBuildTest, WithoutTerrainOrNodes)
{
    const TerrainMesh empty = fallbackBuildMesh(0, {});
    const TerrainFallbackPlan none = Vantrel3D::buildFallbackPlan(empty, {});
    EXPECT_EQ(none.revision, 7u);
    EXPECT_EQ(none.vertexCount, 0u);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.coveredVertices, 0u);

    const TerrainMesh flat = fallbackBuildMesh(12, {});
    const TerrainFallbackPlan whole = Vantrel3D::buildFallbackPlan(flat, {});
    ASSERT_EQ(whole.entries.size(), 1u);
    EXPECT_EQ(whole.entries[0].node, -1);
    EXPECT_EQ(whole.entries[0].first, 0u);
    EXPECT_EQ(whole.entries[0].count, 12u);
    EXPECT_EQ(whole.entries[0].coarse, 0u);
    EXPECT_EQ(whole.coveredVertices, 12u);
    EXPECT_EQ(whole.detailEntries, 1u);
    EXPECT_EQ(whole.coarseEntries, 0u);
    EXPECT_EQ(whole.vertexCount, 12u);

    TerrainMesh shortArray = fallbackBuildMesh(12, {});
    shortArray.firstVectorVertex = 19;
    EXPECT_EQ(fallbackBuildError(shortArray), "Invalid fallback terrain extent");
}

TEST(TerrainFallbackBuildTest, PlansOfHandMadeTrees)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> roots;
        std::vector<int> protectedLeaves;
        std::vector<TerrainFallbackEntry> entries;
    };
    const Case cases[] = {
        {"unprotected: the root's fan alone", {4}, {}, {{4, 60, 9, 1}}},
        {"without roots: every leaf in node order", {}, {}, {{0, 0, 6, 0}, {1, 6, 6, 0}, {3, 12, 12, 0}}},
        {"protected leaf 0: its ancestors descend", {4}, {0}, {{0, 0, 6, 0}, {1, 6, 6, 0}, {3, 12, 12, 0}}},
        {"protected leaf 3: the sibling subtree stays coarse", {4}, {3}, {{2, 30, 9, 1}, {3, 12, 12, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TerrainLodNode> nodes = fallbackBuildTwoLevels();
        for (const int leaf : c.protectedLeaves)
            nodes[std::size_t(leaf)].touchesBuildings = 1;
        const TerrainMesh mesh = fallbackBuildMesh(24, nodes, c.roots);
        const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
        ASSERT_EQ(plan.entries.size(), c.entries.size());
        std::uint64_t total = 0, coarse = 0;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(plan.entries[i].node, c.entries[i].node) << i;
            EXPECT_EQ(plan.entries[i].first, c.entries[i].first) << i;
            EXPECT_EQ(plan.entries[i].count, c.entries[i].count) << i;
            EXPECT_EQ(plan.entries[i].coarse, c.entries[i].coarse) << i;
            total += c.entries[i].count;
            coarse += c.entries[i].coarse;
        }
        EXPECT_EQ(plan.coveredVertices, total);
        EXPECT_EQ(plan.coarseEntries, coarse);
        EXPECT_EQ(plan.detailEntries, c.entries.size() - coarse);
        EXPECT_EQ(plan.vertexCount, 24u);
        EXPECT_EQ(plan.revision, 7u);
    }
}

TEST(TerrainFallbackBuildTest, FanNotSmallerThanItsTerrainIsNeverCoarse)
{
    for (const std::uint32_t fan : {12u, 15u}) {
        SCOPED_TRACE(fan);
        const TerrainMesh mesh = fallbackBuildMesh(
            12, {fallbackBuildLeaf(0, 6), fallbackBuildLeaf(6, 6), fallbackBuildParent({0, 1}, 12, 30, fan)}, {2});
        const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
        ASSERT_EQ(plan.entries.size(), 2u);
        EXPECT_EQ(plan.coarseEntries, 0u);
        EXPECT_EQ(plan.coveredVertices, 12u);
    }
}

TEST(TerrainFallbackBuildTest, MalformedTreesAreRefused)
{
    struct Case {
        const char* name;
        std::uint32_t terrain;
        std::vector<TerrainLodNode> nodes;
        std::vector<std::uint32_t> roots;
        std::string message;
    };
    const Case cases[] = {
        {"overlapping leaves", 12, {fallbackBuildLeaf(0, 6), fallbackBuildLeaf(3, 6)}, {},
         "Fallback has missing or overlapping terrain"},
        {"gap before the first leaf", 9, {fallbackBuildLeaf(3, 6)}, {}, "Fallback has missing or overlapping terrain"},
        // The fan would hide it, but the leaves must tile the terrain anyway.
        {"gap under a coarse root", 15,
         {fallbackBuildLeaf(3, 6), fallbackBuildLeaf(9, 6), fallbackBuildParent({0, 1}, 12, 30, 9)}, {2},
         "Fallback has missing or overlapping terrain"},
        {"terrain left uncovered", 18, {fallbackBuildLeaf(0, 6), fallbackBuildLeaf(6, 6)}, {},
         "Incomplete fallback coverage"},
        {"nodes without a leaf", 6, {fallbackBuildParent({}, 0)}, {0}, "Incomplete fallback coverage"},
        {"child equal to its parent", 6, {fallbackBuildLeaf(0, 6), fallbackBuildParent({1}, 6)}, {1},
         "Invalid fallback child order"},
        {"child above its parent", 6, {fallbackBuildParent({1}, 6), fallbackBuildLeaf(0, 6)}, {0},
         "Invalid fallback child order"},
        {"leaf of 4 under a coarse parent", 12,
         {fallbackBuildLeaf(0, 4), fallbackBuildLeaf(4, 8), fallbackBuildParent({0, 1}, 12, 30, 9)}, {2},
         "Invalid fallback leaf"},
        {"leaf of 4 drawn itself", 4, {fallbackBuildLeaf(0, 4)}, {}, "Invalid fallback vertex range"},
        {"root listed twice", 6, {fallbackBuildLeaf(0, 6)}, {0, 0}, "Invalid fallback hierarchy"},
        {"root past the nodes", 6, {fallbackBuildLeaf(0, 6)}, {1}, "Invalid fallback hierarchy"},
        {"root index beyond int32", 6, {fallbackBuildLeaf(0, 6)}, {0x80000000u}, "Invalid fallback hierarchy"},
        {"children not adding up", 12,
         {fallbackBuildLeaf(0, 6), fallbackBuildLeaf(6, 6), fallbackBuildParent({0, 1}, 15, 30, 9)}, {2},
         "Fallback parent coverage mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fallbackBuildError(fallbackBuildMesh(c.terrain, c.nodes, c.roots)), c.message);
    }
}

TEST(TerrainFallbackBuildTest, CancellationRunsThroughTheBuild)
{
    const TerrainMesh mesh = fallbackBuildMesh(24, fallbackBuildTwoLevels(), {4});
    int calls = 0;
    Vantrel3D::buildFallbackPlan(mesh, [&calls] { ++calls; });
    // Start, five mask steps, five visits, end.
    EXPECT_EQ(calls, 12);
    for (int stop = 1; stop <= 12; ++stop) {
        int seen = 0;
        EXPECT_THROW(Vantrel3D::buildFallbackPlan(mesh,
                                                  [&seen, stop] {
                                                      if (++seen == stop)
                                                          throw std::logic_error("cancelled");
                                                  }),
                     std::logic_error);
    }
}

TEST(TerrainFallbackBuildTest, CopyTakesEachRangeFromItsArray)
{
    std::vector<TerrainLodNode> nodes = fallbackBuildTwoLevels();
    nodes[3].touchesRoads = 1;
    const TerrainMesh mesh = fallbackBuildMesh(24, nodes, {4});
    const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
    int calls = 0;
    const std::vector<TerrainVertex> copied =
        Vantrel3D::copyFallbackVertices(mesh, plan, 21 * sizeof(TerrainVertex), [&calls] { ++calls; });
    ASSERT_EQ(copied.size(), 21u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(copied[i].position[0], -31.0f - float(i));
    for (std::size_t i = 9; i < 21; ++i)
        EXPECT_EQ(copied[i].position[0], float(12 + i - 9));
    // Start, one test per range, one per chunk, end.
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(fallbackCopyError(mesh, plan, 21 * sizeof(TerrainVertex) - 1),
              "Fallback revision or memory budget mismatch");
}

TEST(TerrainFallbackBuildTest, CopyRunsInChunksOf256)
{
    const TerrainMesh mesh = fallbackBuildMesh(600, {});
    const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
    int calls = 0;
    const std::vector<TerrainVertex> copied =
        Vantrel3D::copyFallbackVertices(mesh, plan, ~std::uint64_t{0}, [&calls] { ++calls; });
    ASSERT_EQ(copied.size(), 600u);
    EXPECT_EQ(copied[599].position[0], 599.0f);
    EXPECT_EQ(std::memcmp(copied.data(), mesh.vertices.data(), 600 * sizeof(TerrainVertex)), 0);
    EXPECT_EQ(calls, 1 + 1 + 3 + 1);
}

TEST(TerrainFallbackBuildTest, CopyRefusesPlansThatDoNotFitTheMesh)
{
    const TerrainMesh mesh = fallbackBuildMesh(24, fallbackBuildTwoLevels(), {4});
    const TerrainFallbackPlan good = Vantrel3D::buildFallbackPlan(mesh, {});
    constexpr std::uint64_t budget = 1u << 20;

    TerrainMesh changed = mesh;
    ++changed.revision;
    EXPECT_EQ(fallbackCopyError(changed, good, budget), "Fallback revision or memory budget mismatch");
    TerrainMesh shorter = mesh;
    shorter.firstVectorVertex = 18;
    EXPECT_EQ(fallbackCopyError(shorter, good, budget), "Fallback revision or memory budget mismatch");
    TerrainFallbackPlan huge = good;
    huge.coveredVertices = ~std::uint64_t{0} / 2;
    EXPECT_EQ(fallbackCopyError(mesh, huge, ~std::uint64_t{0}), "Fallback revision or memory budget mismatch");

    struct Case {
        const char* name;
        TerrainFallbackEntry entry;
        std::uint64_t total;
        std::string message;
    };
    const Case cases[] = {
        {"empty range", {0, 0, 0, 0}, 0, "Invalid fallback copy range"},
        {"ragged range", {0, 0, 4, 0}, 4, "Invalid fallback copy range"},
        {"past the terrain", {0, 21, 6, 0}, 6, "Invalid fallback copy range"},
        {"past the LOD vertices", {0, 297, 6, 1}, 6, "Invalid fallback copy range"},
        {"first near 2^32", {0, 0xFFFFFFFDu, 6, 1}, 6, "Invalid fallback copy range"},
        {"more than the total", {0, 0, 9, 0}, 6, "Invalid fallback copy range"},
        {"less than the total", {0, 0, 6, 0}, 9, "Invalid fallback copy size"},
        {"the vector vertices", {0, 24, 6, 0}, 6, "Invalid fallback copy range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainFallbackPlan plan = good;
        plan.entries = {c.entry};
        plan.coveredVertices = c.total;
        EXPECT_EQ(fallbackCopyError(mesh, plan, budget), c.message);
    }

    // A released vertex array still records its terrain count; its full-detail
    // ranges are gone and must not be read.
    const TerrainMesh flat = fallbackBuildMesh(12, {});
    const TerrainFallbackPlan whole = Vantrel3D::buildFallbackPlan(flat, {});
    TerrainMesh released = flat;
    released.residentCount = released.vertices.size();
    released.vertices = {};
    EXPECT_EQ(fallbackCopyError(released, whole, budget), "Invalid fallback copy range");
}

namespace {

// Area of the copied triangles projected on the x-z plane, each counted
// positive, in double.
double fallbackBuildXzArea(const std::vector<TerrainVertex>& vertices)
{
    double area = 0.0;
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3) {
        const float* a = vertices[i].position;
        const float* b = vertices[i + 1].position;
        const float* c = vertices[i + 2].position;
        area += 0.5 * std::abs((double(b[0]) - a[0]) * (double(c[2]) - a[2]) - (double(c[0]) - a[0]) * (double(b[2]) - a[2]));
    }
    return area;
}

// Triangles of vertices whose x-z projection holds the point strictly inside.
int fallbackBuildCoverCount(const std::vector<TerrainVertex>& vertices, double x, double z)
{
    int count = 0;
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3) {
        const float* p[3] = {vertices[i].position, vertices[i + 1].position, vertices[i + 2].position};
        double sides[3];
        for (int k = 0; k < 3; ++k) {
            const float* a = p[k];
            const float* b = p[(k + 1) % 3];
            sides[k] = (double(b[0]) - a[0]) * (z - a[2]) - (double(b[2]) - a[2]) * (x - a[0]);
        }
        if ((sides[0] > 0 && sides[1] > 0 && sides[2] > 0) || (sides[0] < 0 && sides[1] < 0 && sides[2] < 0))
            ++count;
    }
    return count;
}

} // namespace

TEST(TerrainFallbackBuildTest, CopiedFallbackCoversGeneratedTerrainOnce)
{
    struct Lattice {
        int columns;
        int rows;
    };
    const Lattice lattices[] = {{33, 33}, {30, 41}, {257, 257}};
    for (const Lattice& lattice : lattices) {
        Vantrel3D::LatticeFixture::LatticeTerrain terrain;
        terrain.grid = Vantrel3D::LatticeFixture::latticeGrid(lattice.columns, lattice.rows);
        Vantrel3D::LatticeFixture::buildLatticeTerrain(terrain);
        const double scale = terrain.grid.renderScale;
        const double expected = double(lattice.columns - 1) * double(lattice.rows - 1) * scale * scale;
        const bool small = lattice.columns <= 41;
        for (const double share : {0.0, 0.05, 0.3, 1.0}) {
            SCOPED_TRACE(testing::Message() << lattice.columns << " x " << lattice.rows << ", share " << share);
            // The hierarchy is built once per lattice; only the flags change.
            TerrainMesh& mesh = terrain.mesh;
            mesh.revision = 11;
            std::mt19937 random(unsigned(lattice.columns * 1000 + share * 100));
            std::bernoulli_distribution flagged(share);
            for (TerrainLodNode& node : mesh.lodNodes)
                node.touchesRoads = !node.hasChildren && flagged(random) ? 1 : 0;

            const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
            const std::vector<TerrainVertex> copied =
                Vantrel3D::copyFallbackVertices(mesh, plan, ~std::uint64_t{0}, {});
            ASSERT_EQ(copied.size(), plan.coveredVertices);
            if (share == 0.0)
                EXPECT_EQ(plan.detailEntries, 0u);
            if (share == 1.0)
                EXPECT_EQ(plan.coarseEntries, 0u);
            else
                EXPECT_GT(plan.coarseEntries, 0u);
            EXPECT_NEAR(fallbackBuildXzArea(copied), expected, expected * 1e-9);
            if (!small)
                continue;
            // Off the lattice lines and off the fans' spokes.
            for (int r = 0; r + 1 < lattice.rows; ++r) {
                for (int col = 0; col + 1 < lattice.columns; ++col) {
                    const double x = (col + 0.377) * scale;
                    const double z = (r + 0.219) * scale;
                    ASSERT_EQ(fallbackBuildCoverCount(copied, x, z), 1) << col << ", " << r;
                }
            }
        }
    }
}
