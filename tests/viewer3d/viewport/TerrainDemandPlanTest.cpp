#include "viewer3d/viewport/TerrainDemandPlan.h"

#include "TerrainDemandTestMesh.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/viewport/ProjectedNodeError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::planTerrainDemand;
using Vantrel3D::TerrainDemandPlan;
using Vantrel3D::TerrainDemandPredicate;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::Testing::terrainDemandCamera;
using Vantrel3D::Testing::terrainDemandLeafMesh;
using Vantrel3D::Testing::terrainDemandNode;

const QSize kDemandPlanViewport(800, 600);

TerrainDemandPlan demandPlanRun(const TerrainMesh& mesh, float threshold, std::uint64_t maxCandidates = 4096,
                                std::uint64_t budget = 1ull << 40, const TerrainDemandPredicate& accept = {},
                                bool fallbackRanges = false, const TerrainDemandPredicate& known = {})
{
    return planTerrainDemand(mesh, terrainDemandCamera(), kDemandPlanViewport, 1.0f, threshold, true, true,
                             maxCandidates, budget, {}, known, fallbackRanges, accept, {});
}

std::string demandPlanFailure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// The projected error of a one-leaf mesh's only node.
double demandPlanLeafError(const TerrainMesh& mesh)
{
    return Vantrel3D::projectedNodeErrors(mesh, terrainDemandCamera(), 1.0f, kDemandPlanViewport, true, true)[0];
}

TEST(TerrainDemandPlan, RefusesInvalidParametersAndCamera)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(1);
    const QMatrix4x4 camera = terrainDemandCamera();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        QSize size;
        float heightScale;
        float threshold;
        std::uint64_t maxCandidates;
    };
    const Case cases[] = {{QSize(0, 600), 1.0f, 0.75f, 1},   {QSize(800, 0), 1.0f, 0.75f, 1},
                          {kDemandPlanViewport, -1.0f, 0.75f, 1}, {kDemandPlanViewport, nan, 0.75f, 1},
                          {kDemandPlanViewport, 1.0f, nan, 1},    {kDemandPlanViewport, 1.0f, -0.5f, 1},
                          {kDemandPlanViewport, 1.0f, 0.75f, 4097}};
    for (const Case& c : cases) {
        EXPECT_EQ(demandPlanFailure([&] {
                      planTerrainDemand(mesh, camera, c.size, c.heightScale, c.threshold, true, true, c.maxCandidates,
                                        1000, {}, {}, false, {}, {});
                  }),
                  "Invalid terrain demand parameters");
    }
    // 4096 candidates is the largest accepted maximum.
    EXPECT_NO_THROW(demandPlanRun(mesh, 0.75f, 4096));
    QMatrix4x4 broken = camera;
    broken(2, 3) = nan;
    EXPECT_EQ(demandPlanFailure([&] {
                  planTerrainDemand(mesh, broken, kDemandPlanViewport, 1.0f, 0.75f, true, true, 1, 1000, {}, {},
                                    false, {}, {});
              }),
              "Invalid terrain demand camera");
}

TEST(TerrainDemandPlan, RevisionZeroIsEmptyWithoutNodesAndRefusedWithThem)
{
    TerrainMesh empty;
    int checkpoints = 0;
    const TerrainDemandPlan plan = planTerrainDemand(empty, terrainDemandCamera(), kDemandPlanViewport, 1.0f, 0.75f,
                                                     true, true, 8, 1000, [&] { ++checkpoints; }, {}, false, {}, {});
    EXPECT_TRUE(plan.candidates.empty());
    EXPECT_EQ(plan.considered, 0u);
    EXPECT_EQ(checkpoints, 1);

    const TerrainMesh unnumbered = terrainDemandLeafMesh(2, 0);
    EXPECT_EQ(demandPlanFailure([&] { demandPlanRun(unnumbered, 0.75f); }),
              "Terrain demand requires a packet revision");
}

TEST(TerrainDemandPlan, ThresholdZeroDemandsOnlyBaseRangesOfTheLeaves)
{
    // A root over four leaves; its own ranges are never wanted at threshold 0.
    TerrainMesh mesh = terrainDemandLeafMesh(4);
    Vantrel3D::TerrainLodNode root = terrainDemandNode(-0.2f, -0.05f, 0.4f, QRect(0, 0, 32, 8));
    root.coarseFirst = 0;
    root.coarseCount = 3;
    root.morphFirst = 3;
    root.morphCount = 6;
    root.hasChildren = true;
    root.children[0] = 0;
    root.children[1] = 1;
    root.children[2] = 2;
    root.children[3] = 3;
    mesh.lodNodes.push_back(root);
    mesh.lodIndices = {4};

    int checkpoints = 0;
    const TerrainDemandPlan plan = planTerrainDemand(mesh, terrainDemandCamera(), kDemandPlanViewport, 1.0f, 0.0f,
                                                     true, true, 4096, 1ull << 30, [&] { ++checkpoints; }, {}, false,
                                                     {}, {});
    ASSERT_EQ(plan.candidates.size(), 4u);
    for (const TerrainPacketDemand& d : plan.candidates) {
        EXPECT_EQ(d.kind, 0u);
        EXPECT_EQ(d.identity, 7u);
        EXPECT_EQ(d.count, 6u);
        EXPECT_EQ(d.first, 6u * std::uint32_t(d.nodeIndex));
        EXPECT_EQ(d.rect, mesh.lodNodes[std::size_t(d.nodeIndex)].window);
        EXPECT_EQ(d.weight, 0.0f);
    }
    EXPECT_EQ(plan.considered, 4u);
    EXPECT_EQ(plan.reservedBytes, 4u * 6u * 72u);
    EXPECT_EQ(plan.deferred, 0u);
    // Once before, once per visited node, once after.
    EXPECT_EQ(checkpoints, 1 + 5 + 1);
}

TEST(TerrainDemandPlan, LodWeightFollowsTheThreshold)
{
    EXPECT_EQ(Vantrel3D::terrainLodWeight(0.5, 0.75f), 1.0f);
    EXPECT_NEAR(Vantrel3D::terrainLodWeight(0.6, 0.75f), 0.648f, 1e-5f);
    EXPECT_EQ(Vantrel3D::terrainLodWeight(0.75, 0.75f), 0.0f);
    EXPECT_EQ(Vantrel3D::terrainLodWeight(0.1, 0.0f), 0.0f);
    EXPECT_EQ(Vantrel3D::terrainLodWeight(std::numeric_limits<double>::infinity(), 0.75f), 0.0f);
}

TEST(TerrainDemandPlan, NodeErrorChoosesCoarseIntermediateOrRefinedRange)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(1);
    const double error = demandPlanLeafError(mesh);
    ASSERT_TRUE(std::isfinite(error));
    ASSERT_GT(error, 0.0);
    // Thresholds that put the node's error at 0.5, 0.6 and 0.75+ of 0.75.
    struct Case {
        double ratio;
        std::uint32_t kind;
        std::uint32_t first;
        std::uint32_t count;
        float weight;
    };
    const Case cases[] = {{0.5 / 0.75, 2, 0, 3, 1.0f}, {0.6 / 0.75, 1, 3, 6, 0.648f}, {0.8 / 0.75, 0, 0, 6, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        // A hair off the exact ratio, so that rounding cannot cross a bound.
        const float threshold = float(error / (c.ratio * (c.kind == 2 ? 0.999 : 1.0)));
        const TerrainDemandPlan plan = demandPlanRun(mesh, threshold);
        ASSERT_EQ(plan.candidates.size(), 1u);
        const TerrainPacketDemand& d = plan.candidates.front();
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.first, c.first);
        EXPECT_EQ(d.count, c.count);
        EXPECT_NEAR(d.weight, c.weight, 1e-3f);
        EXPECT_GT(d.screenDistance, 0.0);
    }
}

TEST(TerrainDemandPlan, LargeIntermediateRangeIsOfferedInElevenPages)
{
    TerrainMesh mesh = terrainDemandLeafMesh(1);
    mesh.lodNodes[0].morphFirst = 9;
    mesh.lodNodes[0].morphCount = 150000;
    // The level-of-detail vertices were released: pages need the source.
    mesh.lodVertices.clear();
    mesh.lodResidentCount = 150009;
    const float threshold = float(demandPlanLeafError(mesh) / 0.8);

    const TerrainDemandPlan refused = demandPlanRun(mesh, threshold);
    EXPECT_TRUE(refused.candidates.empty());
    EXPECT_EQ(refused.considered, 11u);
    EXPECT_EQ(refused.deferred, 11u);

    const TerrainDemandPlan plan = demandPlanRun(mesh, threshold, 4096, 1ull << 30,
                                                 [](const TerrainPacketDemand& d) { return d.kind == 1; });
    ASSERT_EQ(plan.candidates.size(), 11u);
    for (std::size_t k = 0; k < 11; ++k) {
        const TerrainPacketDemand& page = plan.candidates[k];
        EXPECT_EQ(page.first, 9u + 14562u * k);
        EXPECT_EQ(page.count, k < 10 ? 14562u : 4380u);
        EXPECT_EQ(page.kind, 1u);
    }
    // Only the nearest page with a maximum of one candidate.
    const TerrainDemandPlan one = demandPlanRun(mesh, threshold, 1, 1ull << 30,
                                                [](const TerrainPacketDemand&) { return true; });
    ASSERT_EQ(one.candidates.size(), 1u);
    EXPECT_EQ(one.candidates[0].first, 9u);
    EXPECT_EQ(one.deferred, 10u);
}

TEST(TerrainDemandPlan, EqualDistancesOrderByIndexThenFirst)
{
    // Two leaves mirrored across the view axis lie at the same distance from
    // the screen centre; the root visits the higher index first.
    TerrainMesh mesh = terrainDemandLeafMesh(2);
    Vantrel3D::TerrainLodNode root = terrainDemandNode(-0.1f, -0.05f, 0.2f, QRect(0, 0, 16, 8));
    root.hasChildren = true;
    root.children[0] = 1;
    root.children[1] = 0;
    mesh.lodNodes.push_back(root);
    mesh.lodIndices = {2};
    const TerrainDemandPlan plan = demandPlanRun(mesh, 0.0f);
    ASSERT_EQ(plan.candidates.size(), 2u);
    EXPECT_EQ(plan.candidates[0].screenDistance, plan.candidates[1].screenDistance);
    EXPECT_EQ(plan.candidates[0].nodeIndex, 0);
    EXPECT_EQ(plan.candidates[1].nodeIndex, 1);
}

TEST(TerrainDemandPlan, KnownFallbackAndBudgetSettleOffers)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(3);
    const TerrainDemandPlan known =
        demandPlanRun(mesh, 0.0f, 4096, 1ull << 30, {}, false, [](const TerrainPacketDemand& d) {
            return d.nodeIndex == 1;
        });
    EXPECT_EQ(known.candidates.size(), 2u);
    EXPECT_EQ(known.considered, 3u);
    EXPECT_EQ(known.known, 1u);

    // The fallback geometry on screen already draws node 2's base range.
    TerrainMesh withFallback = terrainDemandLeafMesh(3);
    auto fallback = std::make_shared<Vantrel3D::TerrainFallbackPlan>();
    fallback->revision = 7;
    fallback->entries = {{2, 12, 6, 0}, {0, 0, 3, 1}};
    withFallback.fallbackPlan = fallback;
    const TerrainDemandPlan covered = demandPlanRun(withFallback, 0.0f, 4096, 1ull << 30, {}, true);
    EXPECT_EQ(covered.candidates.size(), 2u);
    EXPECT_EQ(covered.known, 1u);
    // Without the flag, or for another revision, the plan does not count.
    EXPECT_EQ(demandPlanRun(withFallback, 0.0f, 4096, 1ull << 30, {}, false).candidates.size(), 3u);
    fallback->revision = 8;
    EXPECT_EQ(demandPlanRun(withFallback, 0.0f, 4096, 1ull << 30, {}, true).candidates.size(), 3u);

    // Room for two of three 432-byte candidates.
    const TerrainDemandPlan budgeted = demandPlanRun(mesh, 0.0f, 4096, 2 * 432 + 100);
    EXPECT_EQ(budgeted.candidates.size(), 2u);
    EXPECT_EQ(budgeted.reservedBytes, 864u);
    EXPECT_EQ(budgeted.deferred, 1u);
    // A budget below one candidate offers nothing.
    EXPECT_TRUE(demandPlanRun(mesh, 0.0f, 4096, 431).candidates.empty());
}

TEST(TerrainDemandPlan, BaseRangeBeyondTheTerrainIsRefused)
{
    TerrainMesh mesh = terrainDemandLeafMesh(2);
    mesh.firstVectorVertex = 10;
    EXPECT_EQ(demandPlanFailure([&] { demandPlanRun(mesh, 0.0f); }), "Terrain demand invalid vertex range");
    TerrainMesh noWindow = terrainDemandLeafMesh(1);
    noWindow.lodNodes[0].window = QRect();
    EXPECT_EQ(demandPlanFailure([&] { demandPlanRun(noWindow, 0.0f); }), "Terrain demand missing cell extent");
}

TEST(TerrainDemandPlan, NodesOutsideTheViewAreSkipped)
{
    TerrainMesh mesh = terrainDemandLeafMesh(1);
    // Behind the camera.
    mesh.lodNodes[0] = terrainDemandNode(-0.05f, 10.0f, 0.1f, QRect(0, 0, 8, 8));
    mesh.lodNodes[0].vertexCount = 6;
    const TerrainDemandPlan plan = demandPlanRun(mesh, 0.0f);
    EXPECT_TRUE(plan.candidates.empty());
    EXPECT_EQ(plan.considered, 0u);
}

} // namespace
