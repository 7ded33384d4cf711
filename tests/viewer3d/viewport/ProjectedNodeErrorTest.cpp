#include "viewer3d/viewport/ProjectedNodeError.h"

#include "viewer3d/scene/TerrainMesh.h"
#include "tests/viewer3d/viewport/TerrainDemandTestMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Vantrel3D::projectedNodeError;
using Vantrel3D::projectedNodeErrors;
using Vantrel3D::TerrainLodNode;
using Vantrel3D::TerrainMesh;

constexpr double kNodeErrorInfinity = std::numeric_limits<double>::infinity();

TerrainLodNode nodeErrorNode(float x0, float z0, float size, float error)
{
    TerrainLodNode node;
    node.boundsMin[0] = x0;
    node.boundsMin[1] = 0.0f;
    node.boundsMin[2] = z0;
    node.boundsMax[0] = x0 + size;
    node.boundsMax[1] = 0.1f;
    node.boundsMax[2] = z0 + size;
    node.geometricError = error;
    node.coarseCount = 6;
    node.morphCount = 6;
    return node;
}

TEST(ProjectedNodeError, GrowsWithErrorAndNearness)
{
    const QMatrix4x4 vp = Vantrel3D::Testing::terrainDemandCamera();
    const QSize pixels(800, 600);
    const double small = projectedNodeError(nodeErrorNode(-0.1f, -0.1f, 0.2f, 0.01f), vp, 1.0f, pixels);
    const double large = projectedNodeError(nodeErrorNode(-0.1f, -0.1f, 0.2f, 0.02f), vp, 1.0f, pixels);
    const double far = projectedNodeError(nodeErrorNode(-0.1f, -10.1f, 0.2f, 0.01f), vp, 1.0f, pixels);
    const double exaggerated = projectedNodeError(nodeErrorNode(-0.1f, -0.1f, 0.2f, 0.01f), vp, 2.0f, pixels);
    EXPECT_GT(small, 0.0);
    EXPECT_TRUE(std::isfinite(small));
    EXPECT_GT(large, small);
    EXPECT_LT(far, small);
    EXPECT_GT(exaggerated, small);
    EXPECT_EQ(projectedNodeError(nodeErrorNode(-0.1f, -0.1f, 0.2f, 0.0f), vp, 1.0f, pixels), 0.0);
}

TEST(ProjectedNodeError, UnboundedNodesAreInfinite)
{
    const QMatrix4x4 vp = Vantrel3D::Testing::terrainDemandCamera();
    const QSize pixels(800, 600);
    TerrainLodNode noCoarse = nodeErrorNode(-0.1f, -0.1f, 0.2f, 0.01f);
    noCoarse.coarseCount = 0;
    EXPECT_EQ(projectedNodeError(noCoarse, vp, 1.0f, pixels), kNodeErrorInfinity);
    // A box that reaches behind the eye crosses the near plane.
    EXPECT_EQ(projectedNodeError(nodeErrorNode(-0.5f, -0.5f, 5.0f, 0.01f), vp, 1.0f, pixels), kNodeErrorInfinity);
    TerrainLodNode notFinite = nodeErrorNode(-0.1f, -0.1f, 0.2f, 0.01f);
    notFinite.boundsMax[0] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(projectedNodeError(notFinite, vp, 1.0f, pixels), kNodeErrorInfinity);
}

TEST(ProjectedNodeError, ParentsBoundTheirChildrenAndProtectedNodesStay)
{
    TerrainMesh mesh;
    // Four children of one parent; child 2 carries roads, child 3 buildings.
    for (int i = 0; i < 4; ++i)
        mesh.lodNodes.push_back(nodeErrorNode(-0.4f + 0.4f * float(i % 2), -0.4f + 0.4f * float(i / 2), 0.4f,
                                              0.002f * float(i + 1)));
    mesh.lodNodes[2].touchesRoads = 1;
    mesh.lodNodes[3].touchesBuildings = 1;
    TerrainLodNode parent = nodeErrorNode(-0.4f, -0.4f, 0.8f, 0.001f);
    for (int i = 0; i < 4; ++i)
        parent.children[i] = i;
    parent.hasChildren = true;
    mesh.lodNodes.push_back(parent);
    TerrainLodNode unpaged = nodeErrorNode(0.0f, 0.0f, 0.1f, 0.5f);
    unpaged.morphCount = 0;
    mesh.lodNodes.push_back(unpaged);

    const QMatrix4x4 vp = Vantrel3D::Testing::terrainDemandCamera();
    const QSize pixels(800, 600);
    const std::vector<double> hidden = projectedNodeErrors(mesh, vp, 1.0f, pixels, false, false);
    ASSERT_EQ(hidden.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(hidden[i]));
        EXPECT_EQ(hidden[i], projectedNodeError(mesh.lodNodes[i], vp, 1.0f, pixels));
        EXPECT_GE(hidden[4], 1.5 * hidden[i]);
    }
    double expected = projectedNodeError(mesh.lodNodes[4], vp, 1.0f, pixels);
    for (int i = 0; i < 4; ++i)
        expected = std::max(expected, 1.5 * hidden[i]);
    EXPECT_EQ(hidden[4], expected);
    EXPECT_EQ(hidden[5], kNodeErrorInfinity);

    const std::vector<double> roads = projectedNodeErrors(mesh, vp, 1.0f, pixels, true, false);
    EXPECT_EQ(roads[2], kNodeErrorInfinity);
    EXPECT_TRUE(std::isfinite(roads[3]));
    EXPECT_EQ(roads[4], kNodeErrorInfinity);
    const std::vector<double> buildings = projectedNodeErrors(mesh, vp, 1.0f, pixels, false, true);
    EXPECT_TRUE(std::isfinite(buildings[2]));
    EXPECT_EQ(buildings[3], kNodeErrorInfinity);
}

} // namespace
