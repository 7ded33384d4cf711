#include "viewer3d/viewport/ScreenPolyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Vantrel3D::clipSegment;
using Vantrel3D::OverlayPushBlock;
using Vantrel3D::ScreenPolylineView;
using Vantrel3D::screenPolylinePushes;

// Clip space (x, y, z / 2, z): points in front of the camera have z > 0, the
// depth stays inside 0..w, and x, y are inside for |x|, |y| <= z.
ScreenPolylineView screenPolylineView(float heightScale = 1.0f)
{
    ScreenPolylineView view;
    view.viewProjection = QMatrix4x4(1.0f, 0.0f, 0.0f, 0.0f, //
                                     0.0f, 1.0f, 0.0f, 0.0f, //
                                     0.0f, 0.0f, 0.5f, 0.0f, //
                                     0.0f, 0.0f, 1.0f, 0.0f);
    view.heightScale = heightScale;
    view.width = 640.0f;
    view.height = 480.0f;
    view.devicePixelRatio = 2.0f;
    return view;
}

std::vector<float> screenPolylineRow(int count, float z = 1.0f)
{
    std::vector<float> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(-0.9f + 1.8f * float(i) / float(std::max(count - 1, 1)));
        points.push_back(0.0f);
        points.push_back(z);
    }
    return points;
}

int screenPolylineSegments(const std::vector<OverlayPushBlock>& pushes)
{
    int segments = 0;
    for (const OverlayPushBlock& block : pushes)
        segments += block.screen[2] == 0.0f ? 1 : 0;
    return segments;
}

std::vector<float> screenPolylineMarkerModes(const std::vector<OverlayPushBlock>& pushes)
{
    std::vector<float> modes;
    for (const OverlayPushBlock& block : pushes)
        if (block.screen[2] != 0.0f)
            modes.push_back(block.screen[2]);
    return modes;
}

TEST(ScreenPolylineTest, OnlyTheFirst64PointsOfA65PointLineAreDrawn)
{
    const std::vector<float> points = screenPolylineRow(65);
    const std::vector<OverlayPushBlock> pushes = screenPolylinePushes(points.data(), 65, false, true, screenPolylineView());
    EXPECT_EQ(screenPolylineSegments(pushes), 63);
    const std::vector<float> modes = screenPolylineMarkerModes(pushes);
    ASSERT_EQ(modes.size(), 64u);
    EXPECT_EQ(modes.front(), 1.0f);
    // Point 63 is the last one drawn, marked as the end.
    EXPECT_EQ(modes.back(), 2.0f);
    EXPECT_FLOAT_EQ(pushes.back().endpoints[0], points[3 * 63]);
}

TEST(ScreenPolylineTest, ClosedLinesGetTheirClosingSegmentFromThreePoints)
{
    struct Case {
        int count;
        bool closed;
        int segments;
    };
    for (const Case& c : {Case{2, true, 1}, Case{3, true, 3}, Case{3, false, 2}, Case{1, true, 0}}) {
        std::vector<float> points = screenPolylineRow(c.count);
        if (c.count == 3)
            points[4] = 0.5f;
        const std::vector<OverlayPushBlock> pushes =
            screenPolylinePushes(points.data(), std::uint32_t(c.count), c.closed, false, screenPolylineView());
        EXPECT_EQ(screenPolylineSegments(pushes), c.segments) << c.count << " points, closed " << c.closed;
        EXPECT_EQ(pushes.size(), std::size_t(c.segments));
    }
}

TEST(ScreenPolylineTest, MarkersAreModeOneTwoAndThreeByPosition)
{
    const ScreenPolylineView view = screenPolylineView();
    const std::vector<float> one = screenPolylineRow(1);
    EXPECT_EQ(screenPolylineMarkerModes(screenPolylinePushes(one.data(), 1, false, true, view)),
              std::vector<float>{1.0f});
    const std::vector<float> two = screenPolylineRow(2);
    EXPECT_EQ(screenPolylineMarkerModes(screenPolylinePushes(two.data(), 2, false, true, view)),
              (std::vector<float>{1.0f, 2.0f}));
    const std::vector<float> four = screenPolylineRow(4);
    EXPECT_EQ(screenPolylineMarkerModes(screenPolylinePushes(four.data(), 4, false, true, view)),
              (std::vector<float>{1.0f, 3.0f, 3.0f, 2.0f}));
    const std::vector<OverlayPushBlock> pushes = screenPolylinePushes(one.data(), 1, false, true, view);
    ASSERT_EQ(pushes.size(), 1u);
    // A marker's two points are the same; the screen block carries the
    // swap-chain size and the device pixel ratio.
    EXPECT_FLOAT_EQ(pushes[0].endpoints[0], pushes[0].endpoints[2]);
    EXPECT_FLOAT_EQ(pushes[0].endpoints[1], pushes[0].endpoints[3]);
    EXPECT_EQ(pushes[0].screen, (std::array<float, 4>{640.0f, 480.0f, 1.0f, 2.0f}));
}

TEST(ScreenPolylineTest, MarkersBehindTheCameraOrOutsideTheViewAreNotDrawn)
{
    const ScreenPolylineView view = screenPolylineView();
    for (const std::array<float, 3> point : {std::array<float, 3>{0.0f, 0.0f, -1.0f},
                                             std::array<float, 3>{0.0f, 0.0f, 0.0f},
                                             std::array<float, 3>{0.0f, 0.0f, 5e-8f},
                                             std::array<float, 3>{2.0f, 0.0f, 1.0f}}) {
        EXPECT_TRUE(screenPolylinePushes(point.data(), 1, false, true, view).empty())
            << point[0] << " " << point[2];
    }
}

TEST(ScreenPolylineTest, HeightsAreScaledBeforeProjection)
{
    const std::array<float, 3> point{0.0f, 0.25f, 1.0f};
    const std::vector<OverlayPushBlock> pushes = screenPolylinePushes(point.data(), 1, false, true, screenPolylineView(3.0f));
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_FLOAT_EQ(pushes[0].endpoints[1], 0.75f);
}

TEST(ScreenPolylineTest, ASegmentThroughTheCameraPlaneIsCutAtTheNearDistance)
{
    QVector4D a(0.0f, 0.0f, -0.5f, -1.0f);
    QVector4D b(0.0f, 0.0f, 0.5f, 1.0f);
    ASSERT_TRUE(clipSegment(a, b));
    EXPECT_NEAR(a.w(), 1e-7f, 1e-8f);
    EXPECT_GE(a.z(), 0.0f);
    EXPECT_FLOAT_EQ(b.w(), 1.0f);
    EXPECT_FLOAT_EQ(b.z(), 0.5f);
}

TEST(ScreenPolylineTest, ASegmentAcrossTheLeftPlaneIsDrawnFromThePlaneInwards)
{
    QVector4D a(-2.0f, 0.0f, 0.5f, 1.0f);
    QVector4D b(0.5f, 0.25f, 0.5f, 1.0f);
    ASSERT_TRUE(clipSegment(a, b));
    EXPECT_FLOAT_EQ(a.x(), -1.0f);
    EXPECT_FLOAT_EQ(a.y(), 0.1f);
    EXPECT_FLOAT_EQ(b.x(), 0.5f);
    EXPECT_FLOAT_EQ(b.y(), 0.25f);

    // Through the whole polyline: one segment from x = -1 on.
    const std::array<float, 6> points{-2.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f};
    const std::vector<OverlayPushBlock> pushes = screenPolylinePushes(points.data(), 2, false, false, screenPolylineView());
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_FLOAT_EQ(pushes[0].endpoints[0], -1.0f);
    EXPECT_FLOAT_EQ(pushes[0].endpoints[2], 0.5f);
}

TEST(ScreenPolylineTest, SegmentsOutsideTheViewOrNotFiniteAreDropped)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        QVector4D a, b;
        const char* what;
    };
    for (const Case& c : {Case{{2.0f, 0.0f, 0.5f, 1.0f}, {3.0f, 0.0f, 0.5f, 1.0f}, "right of the view"},
                          Case{{0.0f, 0.0f, -0.5f, -1.0f}, {0.0f, 0.0f, -0.2f, -0.5f}, "behind the camera"},
                          Case{{0.0f, 0.0f, 0.5f, 1.0f}, {inf, 0.0f, 0.5f, 1.0f}, "infinite end"},
                          Case{{nan, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}, "NaN end"},
                          // Each end outside a different plane, the line passing the corner.
                          Case{{-3.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 3.0f, 0.5f, 1.0f}, "past the corner"}}) {
        QVector4D a = c.a;
        QVector4D b = c.b;
        EXPECT_FALSE(clipSegment(a, b)) << c.what;
    }
    QVector4D a(-0.5f, 0.0f, 0.5f, 1.0f);
    QVector4D b(0.5f, 0.0f, 0.5f, 1.0f);
    ASSERT_TRUE(clipSegment(a, b));
    EXPECT_EQ(a, QVector4D(-0.5f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(b, QVector4D(0.5f, 0.0f, 0.5f, 1.0f));
}

} // namespace
