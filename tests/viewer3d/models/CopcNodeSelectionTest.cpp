#include "viewer3d/models/CopcNodeSelection.h"

#include "ModelTestText.h"

#include <QVector4D>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Vantrel3D;
using Vantrel3DTest::outcome;

namespace {

CopcLodNode node(int level, int x, int y, int z, std::uint64_t offset, float cx, float cy, float cz, float radius,
                 int points = 10, int bytes = 100)
{
    CopcLodNode n;
    n.node = CopcNode{level, x, y, z, offset, bytes, points};
    n.centerX = cx;
    n.centerY = cy;
    n.centerZ = cz;
    n.radius = radius;
    return n;
}

// Camera 10 units in front of the origin looking down −z, 45° vertical.
QMatrix4x4 camera(QVector3D eye = {0, 0, 10}, QVector3D target = {0, 0, 0})
{
    QMatrix4x4 projection;
    projection.perspective(45.0f, 1.0f, 0.1f, 100.0f);
    QMatrix4x4 view;
    view.lookAt(eye, target, {0, 1, 0});
    return projection * view;
}

std::vector<std::uint64_t> select(const CopcLodIndex& index, float heightScale = 1.0f, std::uint64_t maxPoints = 2000000,
                                  const QMatrix4x4& m = camera())
{
    return selectCopcNodes(index, m, 800, 800, heightScale, 256, maxPoints);
}

} // namespace

TEST(CopcNodeSelectionTest, ArgumentChecks)
{
    const CopcLodIndex empty;
    const QMatrix4x4 m = camera();
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 800, 800, 1.0f, 256, 2000000); }), "ok");
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 800, 800, 1.0f, 257, 10); }), "Invalid COPC camera/budget.");
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 800, 800, 1.0f, 10, 2000001); }), "Invalid COPC camera/budget.");
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 0, 800, 1.0f, 10, 10); }), "Invalid COPC camera/budget.");
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 800, 0, 1.0f, 10, 10); }), "Invalid COPC camera/budget.");
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 800, 800, 0.0f, 10, 10); }), "Invalid COPC camera/budget.");
    EXPECT_EQ(outcome([&] { selectCopcNodes(empty, m, 800, 800, NAN, 10, 10); }), "Invalid COPC camera/budget.");
    CopcLodIndex one;
    one.nodes = {node(0, 0, 0, 0, 5, 0, 0, 0, 1)};
    EXPECT_TRUE(selectCopcNodes(one, m, 800, 800, 1.0f, 0, 10).empty());
}

TEST(CopcNodeSelectionTest, HeightScaleMovesCentresAndWidensRadii)
{
    // The top plane is at y = 10 tan 22.5° ≈ 4.142 in the z = 0 plane.
    CopcLodIndex halved;
    halved.nodes = {node(0, 0, 0, 0, 1, 0, 8.6f, 0, 0.2f)};
    EXPECT_TRUE(select(halved, 1.0f).empty());
    EXPECT_EQ(select(halved, 0.5f), std::vector<std::uint64_t>{1});
    halved.nodes[0].radius = 0.1f;
    EXPECT_TRUE(select(halved, 0.5f).empty());

    CopcLodIndex tripled;
    tripled.nodes = {node(0, 0, 0, 0, 2, 0, 1.5f, 0, 0.15f)};
    EXPECT_EQ(select(tripled, 3.0f), std::vector<std::uint64_t>{2});
    tripled.nodes[0].radius = 0.05f;
    EXPECT_TRUE(select(tripled, 3.0f).empty());
}

TEST(CopcNodeSelectionTest, RootsAlwaysCandidatesFinerNodesByScreenSize)
{
    CopcLodIndex index;
    index.spacingRatio = 0.01;
    index.nodes = {node(0, 0, 0, 0, 1, 0, 0, -80, 0.001f), node(1, 0, 0, 0, 2, 0, 0, 0, 0.5f)};
    const QMatrix4x4 m = camera();
    // v of the level-1 node, as the selection computes it.
    auto length = [&](int row) { return std::hypot(double(m(row, 0)), double(m(row, 1)), double(m(row, 2))); };
    const double w = std::fabs(double(m(3, 3)) + double(m(3, 2)) * 0.0);
    const double nearDistance = std::max(w - 0.5 * length(3), 1e-6);
    const double v0 = std::max(length(1) * 800, length(0) * 800) * 0.5 / nearDistance;
    index.spacingRatio = 1.001 / v0;
    EXPECT_EQ(select(index), (std::vector<std::uint64_t>{1, 2}));
    index.spacingRatio = 0.999 / v0;
    EXPECT_EQ(select(index), std::vector<std::uint64_t>{1});
}

TEST(CopcNodeSelectionTest, BudgetSkipsAndAncestors)
{
    CopcLodIndex index;
    index.spacingRatio = 10.0;
    index.nodes = {
        node(0, 0, 0, 0, 900, 0, 0, 0, 2, 10),
        node(1, 0, 0, 0, 800, -1, 0, 0, 1, 1000), // over the budget
        node(1, 1, 0, 0, 700, 1, 0, 0, 1, 10),    // smaller sibling
        node(2, 0, 0, 0, 600, -1.5f, 0, 0, 0.5f, 5), // child of the skipped node
        node(2, 2, 0, 0, 500, 1.5f, 0, 0, 0.5f, 5),  // child of the sibling
        node(1, 0, 1, 0, 400, 0, 50, 0, 1, 5),       // culled
        node(2, 0, 2, 0, 300, 0, 1, 0, 0.5f, 5),     // visible, parent culled
    };
    EXPECT_EQ(select(index, 1.0f, 100), (std::vector<std::uint64_t>{500, 700, 900}));
    EXPECT_EQ(select(index, 1.0f, 2000), (std::vector<std::uint64_t>{500, 600, 700, 800, 900}));
}

TEST(CopcNodeSelectionTest, FrustumPlanesMatchClipCoordinates)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-30.0f, 30.0f);
    const QMatrix4x4 cameras[] = {camera(), camera({20, 5, 3}, {0, 0, 0}), camera({0, 40, 1}, {2, 0, 0}),
                                  camera({-7, -3, -12}, {1, 2, 3})};
    int inside = 0, outside = 0;
    for (const QMatrix4x4& m : cameras) {
        for (int i = 0; i < 400; ++i) {
            const QVector3D c(coordinate(random), coordinate(random), coordinate(random));
            const QVector4D clip = m * QVector4D(c, 1.0f);
            const float w = clip.w(), e = 1e-3f * std::fabs(w) + 1e-4f;
            const bool in = std::fabs(clip.x()) < w - e && std::fabs(clip.y()) < w - e && clip.z() > e && clip.z() < w - e;
            const bool out = clip.x() < -w - e || clip.x() > w + e || clip.y() < -w - e || clip.y() > w + e
                             || clip.z() < -e || clip.z() > w + e;
            if (!in && !out)
                continue;
            CopcLodIndex index;
            index.nodes = {node(0, 0, 0, 0, 1, c.x(), c.y(), c.z(), 1e-6f)};
            EXPECT_EQ(select(index, 1.0f, 2000000, m).size(), in ? 1u : 0u);
            (in ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
}
