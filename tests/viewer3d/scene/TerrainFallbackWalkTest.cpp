#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainFallbackWalk.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Vantrel3D;

namespace {

using FallbackWalkRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TerrainLodNode fallbackWalkLeaf(std::uint32_t first, std::uint32_t count)
{
    TerrainLodNode node;
    node.firstVertex = first;
    node.vertexCount = count;
    return node;
}

TerrainLodNode fallbackWalkParent(std::vector<std::int32_t> children, std::uint32_t count,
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

// A mesh of terrainVertices full-detail vertices and 300 LOD vertices.
TerrainMesh fallbackWalkMesh(std::uint32_t terrainVertices, std::vector<TerrainLodNode> nodes)
{
    TerrainMesh mesh;
    mesh.vertices.resize(terrainVertices);
    mesh.firstVectorVertex = terrainVertices;
    mesh.lodVertices.resize(300);
    mesh.lodNodes = std::move(nodes);
    return mesh;
}

struct FallbackWalkRun {
    TerrainFallbackPlan plan;
    TerrainFallbackWalk walk;
    int progress = 0;
};

// Protection as the plan builder computes it: flagged nodes and every node
// above one.
std::vector<bool> fallbackWalkProtection(const TerrainMesh& mesh)
{
    std::vector<bool> result(mesh.lodNodes.size(), false);
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        const TerrainLodNode& node = mesh.lodNodes[i];
        bool flagged = node.touchesRoads || node.touchesBuildings;
        for (const std::int32_t child : node.children)
            flagged = flagged || (child >= 0 && result[std::size_t(child)]);
        result[i] = flagged;
    }
    return result;
}

void fallbackWalkStart(FallbackWalkRun& run, const TerrainMesh& mesh)
{
    run.plan.vertexCount = mesh.firstVectorVertex;
    run.walk.mesh = &mesh;
    run.walk.plan = &run.plan;
    run.walk.visited.assign(mesh.lodNodes.size(), false);
    run.walk.protectedNodes = fallbackWalkProtection(mesh);
    run.walk.progress = [&run] { ++run.progress; };
}

std::string fallbackWalkError(const TerrainMesh& mesh, const std::vector<std::int32_t>& roots,
                              bool ancestorSelected = false)
{
    FallbackWalkRun run;
    fallbackWalkStart(run, mesh);
    try {
        for (const std::int32_t root : roots)
            visitFallbackNode(run.walk, root, ancestorSelected);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(TerrainFallbackWalkTest, UsableRootFanIsOneCoarseEntry)
{
    const TerrainMesh mesh = fallbackWalkMesh(
        12, {fallbackWalkLeaf(0, 6), fallbackWalkLeaf(6, 6), fallbackWalkParent({0, -1, 1}, 12, 30, 9)});
    FallbackWalkRun run;
    fallbackWalkStart(run, mesh);
    EXPECT_EQ(visitFallbackNode(run.walk, 2, false), 12u);
    ASSERT_EQ(run.plan.entries.size(), 1u);
    const TerrainFallbackEntry& entry = run.plan.entries[0];
    EXPECT_EQ(entry.node, 2);
    EXPECT_EQ(entry.first, 30u);
    EXPECT_EQ(entry.count, 9u);
    EXPECT_EQ(entry.coarse, 1u);
    EXPECT_EQ(run.plan.coarseEntries, 1u);
    EXPECT_EQ(run.plan.detailEntries, 0u);
    EXPECT_EQ(run.plan.coveredVertices, 9u);
    EXPECT_EQ(run.walk.leafRanges, (FallbackWalkRanges{{0, 6}, {6, 6}}));
    EXPECT_EQ(run.progress, 3);
}

TEST(TerrainFallbackWalkTest, ProtectedNodesAndTheirAncestorsDescend)
{
    std::vector<TerrainLodNode> nodes = {fallbackWalkLeaf(0, 6), fallbackWalkLeaf(6, 6), fallbackWalkLeaf(12, 6),
                                         fallbackWalkParent({0, 1}, 12, 0, 6), fallbackWalkParent({3, 2}, 18, 6, 9)};
    nodes[0].touchesRoads = 1;
    const TerrainMesh mesh = fallbackWalkMesh(18, nodes);
    FallbackWalkRun run;
    fallbackWalkStart(run, mesh);
    EXPECT_EQ(visitFallbackNode(run.walk, 4, false), 18u);
    // Neither the root nor the parent is drawn coarse: three full-detail leaves.
    ASSERT_EQ(run.plan.entries.size(), 3u);
    EXPECT_EQ(run.plan.detailEntries, 3u);
    EXPECT_EQ(run.plan.coarseEntries, 0u);
    for (const TerrainFallbackEntry& entry : run.plan.entries)
        EXPECT_EQ(entry.coarse, 0u);
    EXPECT_EQ(run.plan.entries[2].node, 2);

    // Without the flag the root's fan covers everything.
    nodes[0].touchesRoads = 0;
    nodes[2].touchesBuildings = 1;
    const TerrainMesh sibling = fallbackWalkMesh(18, nodes);
    FallbackWalkRun second;
    fallbackWalkStart(second, sibling);
    visitFallbackNode(second.walk, 4, false);
    // The root is protected through leaf 2; node 3 still draws its fan.
    ASSERT_EQ(second.plan.entries.size(), 2u);
    EXPECT_EQ(second.plan.entries[0].node, 3);
    EXPECT_EQ(second.plan.entries[0].coarse, 1u);
    EXPECT_EQ(second.plan.entries[1].node, 2);
    EXPECT_EQ(second.plan.entries[1].coarse, 0u);
    EXPECT_EQ(second.walk.leafRanges.size(), 3u);
}

TEST(TerrainFallbackWalkTest, FanAsLargeAsTheDetailIsNotUsable)
{
    TerrainLodNode leaf = fallbackWalkLeaf(0, 96);
    leaf.coarseFirst = 0;
    leaf.coarseCount = 96;
    leaf.morphCount = 30;
    const TerrainMesh mesh = fallbackWalkMesh(96, {leaf});
    FallbackWalkRun run;
    fallbackWalkStart(run, mesh);
    EXPECT_EQ(visitFallbackNode(run.walk, 0, false), 96u);
    ASSERT_EQ(run.plan.entries.size(), 1u);
    EXPECT_EQ(run.plan.entries[0].coarse, 0u);
    EXPECT_EQ(run.plan.entries[0].count, 96u);
}

TEST(TerrainFallbackWalkTest, MalformedHierarchiesStopTheWalk)
{
    struct Case {
        const char* name;
        std::uint32_t terrainVertices;
        std::vector<TerrainLodNode> nodes;
        std::vector<std::int32_t> roots;
        bool ancestorSelected;
        std::string message;
    };
    TerrainLodNode leafWithChild = fallbackWalkLeaf(0, 6);
    leafWithChild.children[2] = 0;
    TerrainLodNode fanPastArray = fallbackWalkLeaf(0, 6);
    fanPastArray.coarseFirst = 299;
    fanPastArray.coarseCount = 3;
    fanPastArray.morphCount = 3;
    const Case cases[] = {
        {"shared child", 6, {fallbackWalkLeaf(0, 6), fallbackWalkParent({0}, 6), fallbackWalkParent({0}, 6)}, {1, 2},
         false, "Invalid fallback hierarchy"},
        {"root twice", 6, {fallbackWalkLeaf(0, 6)}, {0, 0}, false, "Invalid fallback hierarchy"},
        {"negative root", 6, {fallbackWalkLeaf(0, 6)}, {-1}, false, "Invalid fallback hierarchy"},
        {"root past the nodes", 6, {fallbackWalkLeaf(0, 6)}, {1}, false, "Invalid fallback hierarchy"},
        {"coverage", 12, {fallbackWalkLeaf(0, 3), fallbackWalkLeaf(3, 6), fallbackWalkParent({0, 1}, 12)}, {2}, false,
         "Fallback parent coverage mismatch"},
        {"child above parent", 6, {fallbackWalkParent({1}, 6), fallbackWalkLeaf(0, 6)}, {0}, false,
         "Fallback children must precede parent"},
        {"self child", 6, {fallbackWalkParent({0}, 6)}, {0}, false, "Fallback children must precede parent"},
        {"leaf with a child", 12, {fallbackWalkLeaf(6, 6), leafWithChild}, {1}, false, "Fallback leaf has children"},
        {"empty leaf", 6, {fallbackWalkLeaf(0, 0)}, {0}, false, "Invalid fallback vertex range"},
        {"empty leaf under a drawn parent", 6, {fallbackWalkLeaf(0, 0)}, {0}, true, "Invalid fallback leaf"},
        {"leaf past the terrain", 6, {fallbackWalkLeaf(3, 6)}, {0}, false, "Invalid fallback vertex range"},
        {"leaf past the terrain under a drawn parent", 6, {fallbackWalkLeaf(3, 6)}, {0}, true, "Invalid fallback leaf"},
        {"ragged leaf", 8, {fallbackWalkLeaf(0, 8)}, {0}, true, "Invalid fallback leaf"},
        {"fan past the LOD vertices", 6, {fanPastArray}, {0}, false, "Invalid fallback vertex range"},
        {"ragged fan", 12, {fallbackWalkLeaf(0, 6), fallbackWalkLeaf(6, 6), fallbackWalkParent({0, 1}, 12, 0, 4)}, {2},
         false, "Invalid fallback vertex range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fallbackWalkError(fallbackWalkMesh(c.terrainVertices, c.nodes), c.roots, c.ancestorSelected),
                  c.message);
    }
}

TEST(TerrainFallbackWalkTest, LeavesWithoutRootsAreVisitedInIndexOrder)
{
    // The plan builder's way without roots: every leaf on its own.
    const TerrainMesh mesh =
        fallbackWalkMesh(18, {fallbackWalkLeaf(12, 6), fallbackWalkLeaf(0, 6), fallbackWalkLeaf(6, 6)});
    FallbackWalkRun run;
    fallbackWalkStart(run, mesh);
    std::uint64_t covered = 0;
    for (std::int32_t i = 0; i < 3; ++i)
        covered += visitFallbackNode(run.walk, i, false);
    EXPECT_EQ(covered, 18u);
    ASSERT_EQ(run.plan.entries.size(), 3u);
    EXPECT_EQ(run.plan.entries[0].first, 12u);
    EXPECT_EQ(run.plan.detailEntries, 3u);
    EXPECT_EQ(run.plan.coveredVertices, 18u);
    EXPECT_EQ(run.walk.leafRanges, (FallbackWalkRanges{{12, 6}, {0, 6}, {6, 6}}));
}
