#include "globe/renderer/MarkerPlacement.h"

#include <gtest/gtest.h>

namespace {

using Vantrel3D::GlobeRuntime::MarkerPlacement;
using Vantrel3D::GlobeRuntime::Vec3;

TEST(MarkerPlacementTest, AtMostTwoHundredPerFrame)
{
    MarkerPlacement placement(4000.0, 4000.0);
    const QRectF footprint(-4.0, -4.0, 8.0, 8.0);
    int placed = 0;
    for (int i = 0; i < 201; ++i) {
        const QPointF anchor(20.0 + (i % 100) * 30.0, 20.0 + (i / 100) * 30.0);
        placed += placement.place(anchor, footprint, 1.0) ? 1 : 0;
    }
    EXPECT_EQ(placed, 200);
    EXPECT_TRUE(placement.full());
}

TEST(MarkerPlacementTest, EarlierRecordWinsAndWindowMustHoldTheRectangle)
{
    MarkerPlacement placement(200.0, 100.0);
    const QRectF footprint(0.0, 0.0, 20.0, 10.0);
    EXPECT_TRUE(placement.place(QPointF(50.0, 50.0), footprint, 1.0));
    EXPECT_FALSE(placement.place(QPointF(60.0, 55.0), footprint, 1.0)) << "overlaps the earlier one";
    // Grown by 2 px on each side: 4 px apart still touch, 5 px apart do not.
    EXPECT_FALSE(placement.place(QPointF(73.0, 50.0), footprint, 1.0));
    EXPECT_TRUE(placement.place(QPointF(75.0, 50.0), footprint, 1.0));
    EXPECT_FALSE(placement.place(QPointF(190.0, 10.0), footprint, 1.0)) << "leaves the window";
    // The device pixel ratio scales the footprint.
    EXPECT_FALSE(placement.place(QPointF(150.0, 80.0), footprint, 2.0));
    EXPECT_TRUE(placement.place(QPointF(150.0, 80.0), footprint, 1.0));
    EXPECT_EQ(placement.placed().front(), QRectF(48.0, 48.0, 24.0, 14.0));
}

TEST(MarkerPlacementTest, AnchorsBehindTheHorizonOrCameraAreSkipped)
{
    QMatrix4x4 mvp; // identity: clip = position
    const Vec3 eye{3.0, 0.0, 0.0};
    const auto point = MarkerPlacement::anchorPoint(mvp, Vec3{0.0, 0.0, 0.5}, Vec3{1.0, 0.0, 0.0}, eye, 100, 50);
    ASSERT_TRUE(point.has_value());
    EXPECT_DOUBLE_EQ(point->x(), 50.0);
    EXPECT_DOUBLE_EQ(point->y(), 25.0);
    // Beyond the horizon seen from the eye.
    EXPECT_FALSE(MarkerPlacement::anchorPoint(mvp, Vec3{}, Vec3{0.0, 1.0, 0.0}, eye, 100, 50));
    // Depth outside 0..w.
    EXPECT_FALSE(MarkerPlacement::anchorPoint(mvp, Vec3{0.0, 0.0, 1.5}, Vec3{1.0, 0.0, 0.0}, eye, 100, 50));
    EXPECT_FALSE(MarkerPlacement::anchorPoint(mvp, Vec3{0.0, 0.0, -0.1}, Vec3{1.0, 0.0, 0.0}, eye, 100, 50));
}

} // namespace
