#include "viewer3d/geometry/CutFill.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Vantrel3D;
using Vantrel3DTest::messageOf;

namespace {

// Feeds a regular grid of triangles over [x0, x1] x [y0, y1] whose heights
// come from `height`.
void feedGrid(CutFill& job, double x0, double y0, double x1, double y1, double cell,
    const std::function<double(double, double)>& height)
{
    for (double x = x0; x < x1; x += cell) {
        for (double y = y0; y < y1; y += cell) {
            const Vec3d a{x, y, height(x, y)};
            const Vec3d b{x + cell, y, height(x + cell, y)};
            const Vec3d c{x + cell, y + cell, height(x + cell, y + cell)};
            const Vec3d d{x, y + cell, height(x, y + cell)};
            accumulateCutFill(job, {a, b, c});
            accumulateCutFill(job, {a, c, d});
        }
    }
}

} // namespace

TEST(CutFill, PlanChecksTheReferenceFirst)
{
    const std::vector<Vec3d> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const CutFill job = planCutFill(square, 12.5);
    EXPECT_EQ(job.referenceHeight, 12.5);
    EXPECT_DOUBLE_EQ(job.area.horizontalArea, 100.0);
    EXPECT_EQ(job.cutVolume, 0.0);
    EXPECT_EQ(job.fillVolume, 0.0);
    EXPECT_EQ(job.skippedTriangles, 0u);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(messageOf([] { planCutFill({{0, 0, 0}}, std::numeric_limits<double>::infinity()); }),
        "Reference height must be finite.");
    EXPECT_EQ(messageOf([&] { planCutFill({{0, 0, 0}}, nan); }), "Reference height must be finite.");
    EXPECT_EQ(messageOf([] { planCutFill({{0, 0, 0}}, 0.0); }), "Area requires 3 to 64 distinct boundary points.");
}

TEST(CutFill, FlatTrianglesAboveAndBelow)
{
    const std::vector<Vec3d> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    struct Case {
        Triangle3D triangle;
        double cut;
        double fill;
    };
    const Case cases[] = {
        {{Vec3d{0, 0, 2}, Vec3d{10, 0, 2}, Vec3d{0, 10, 2}}, 100.0, 0.0},
        {{Vec3d{0, 0, -2}, Vec3d{10, 0, -2}, Vec3d{0, 10, -2}}, 0.0, 100.0},
        // Heights -1, +1, +1: zero at (5, 0) and (0, 5); the corner below
        // is a 12.5 m² triangle of mean depth 1/3.
        {{Vec3d{0, 0, -1}, Vec3d{10, 0, 1}, Vec3d{0, 10, 1}}, 62.5 / 3.0, 12.5 / 3.0},
    };
    for (const Case& c : cases) {
        CutFill job = planCutFill(square, 0.0);
        accumulateCutFill(job, c.triangle);
        EXPECT_NEAR(job.area.coveredArea, 50.0, 1e-9);
        EXPECT_EQ(job.area.trianglesExamined, 1u);
        EXPECT_NEAR(job.cutVolume, c.cut, 1e-9);
        EXPECT_NEAR(job.fillVolume, c.fill, 1e-9);
    }
}

TEST(CutFill, PlaneEqualsTheAnalyticVolumes)
{
    // z = 0.1 x + 5 against reference 8 inside [3, 97] x [7, 91]: the zero
    // line is x = 30, and the plane is fed as a grid not aligned with it.
    CutFill job = planCutFill({{3, 7, 0}, {97, 7, 0}, {97, 91, 0}, {3, 91, 0}}, 8.0);
    feedGrid(job, -20, -20, 120, 120, 10, [](double x, double) { return 0.1 * x + 5.0; });
    const double width = 91.0 - 7.0;
    const auto primitive = [](double x) { return 0.05 * x * x - 3.0 * x; }; // of 0.1 x - 3
    const double cut = (primitive(97.0) - primitive(30.0)) * width;
    const double fill = -(primitive(30.0) - primitive(3.0)) * width;
    EXPECT_NEAR(job.cutVolume, cut, 1e-6 * cut);
    EXPECT_NEAR(job.fillVolume, fill, 1e-6 * fill);
    EXPECT_NEAR(job.area.coveredArea, 94.0 * 84.0, 1e-6);
    EXPECT_EQ(job.area.trianglesExamined, 14u * 14u * 2u);
    EXPECT_EQ(job.skippedTriangles, 0u);
    EXPECT_EQ(job.area.surfaceArea, 0.0);
}

TEST(CutFill, PyramidEqualsTheAnalyticVolumes)
{
    // A square pyramid of height 20 over [0, 100]^2, fed as its four faces.
    const Vec3d apex{50, 50, 20};
    const Vec3d corners[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    struct Case {
        double reference;
        double cut;
        double fill;
    };
    const double whole = 10000.0 * 20.0 / 3.0;
    const double top = 2500.0 * 10.0 / 3.0; // the part above 10 is a pyramid of half the size
    const Case cases[] = {
        {0.0, whole, 0.0},
        {10.0, top, 10000.0 * 10.0 - (whole - top)},
        {20.0, 0.0, 10000.0 * 20.0 - whole},
        {-5.0, whole + 10000.0 * 5.0, 0.0},
    };
    for (const Case& c : cases) {
        CutFill job = planCutFill({corners[0], corners[1], corners[2], corners[3]}, c.reference);
        for (int i = 0; i < 4; ++i) {
            accumulateCutFill(job, {corners[i], corners[(i + 1) % 4], apex});
        }
        EXPECT_NEAR(job.cutVolume, c.cut, 1e-6) << c.reference;
        EXPECT_NEAR(job.fillVolume, c.fill, 1e-6) << c.reference;
        EXPECT_NEAR(job.area.coveredArea, 10000.0, 1e-6);
    }
}

TEST(CutFill, NonFiniteTrianglesAreSkipped)
{
    CutFill job = planCutFill({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    accumulateCutFill(job, {Vec3d{0, 0, nan}, Vec3d{10, 0, 1}, Vec3d{0, 10, 1}});
    EXPECT_EQ(job.area.trianglesExamined, 1u);
    EXPECT_EQ(job.skippedTriangles, 1u);
    EXPECT_EQ(job.cutVolume, 0.0);
    EXPECT_EQ(job.area.coveredArea, 0.0);
}

TEST(CutFill, TerrainTrianglesUseTheSourceDatum)
{
    SceneReference scene({9.0, 45.0, 250.0});
    const std::vector<Vec3d> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    // ENU z = 2 near the origin is about 252 m above the ellipsoid.
    const Triangle3D flat{Vec3d{0, 0, 2}, Vec3d{10, 0, 2}, Vec3d{0, 10, 2}};

    CutFill ellipsoidal = planCutFill(square, 250.0);
    accumulateTerrainCutFill(ellipsoidal, scene, flat);
    EXPECT_NEAR(ellipsoidal.cutVolume, 100.0, 0.5);
    EXPECT_NEAR(ellipsoidal.fillVolume, 0.0, 1e-9);

    scene.terrainHeight.datum = HeightDatum::Orthometric;
    scene.terrainHeight.geoid = [](double, double) { return 48.0; };
    CutFill orthometric = planCutFill(square, 200.0);
    accumulateTerrainCutFill(orthometric, scene, flat);
    EXPECT_NEAR(orthometric.cutVolume, 200.0, 0.5);

    // Rejected by the box before any conversion, but still counted.
    scene.terrainHeight.geoid = nullptr;
    accumulateTerrainCutFill(orthometric, scene, {Vec3d{50, 50, 0}, Vec3d{60, 50, 0}, Vec3d{50, 60, 0}});
    EXPECT_EQ(orthometric.area.trianglesExamined, 2u);
    EXPECT_EQ(messageOf([&] { accumulateTerrainCutFill(orthometric, scene, flat); }),
        "A geoid grid is required for orthometric heights.");
}
