#include "viewer3d/geometry/AreaMeasurement.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Vantrel3D;
using Vantrel3DTest::messageOf;

namespace {

const std::vector<Vec3d> areaSquare{{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}};

double pieceArea(const Triangle3D& t)
{
    return std::abs(areaCross(t[0], t[1], t[2])) / 2.0;
}

} // namespace

TEST(AreaMeasurement, PlansASquareEitherWayRound)
{
    for (bool reversed : {false, true}) {
        std::vector<Vec3d> points = areaSquare;
        if (reversed) {
            std::reverse(points.begin(), points.end());
        }
        const AreaMeasurement area = planArea(points);
        EXPECT_DOUBLE_EQ(area.horizontalArea, 100.0);
        ASSERT_EQ(area.triangles.size(), 2u);
        double sum = 0.0;
        for (const Triangle3D& t : area.triangles) {
            EXPECT_GT(areaCross(t[0], t[1], t[2]), 0.0);
            sum += pieceArea(t);
            for (const Vec3d& v : t) {
                // Vertices keep the boundary points' z.
                const auto match = std::find_if(points.begin(), points.end(),
                    [&](const Vec3d& p) { return p.x == v.x && p.y == v.y && p.z == v.z; });
                EXPECT_NE(match, points.end());
            }
        }
        EXPECT_DOUBLE_EQ(sum, 100.0);
        EXPECT_EQ(area.minX, 0.0);
        EXPECT_EQ(area.maxX, 10.0);
        EXPECT_EQ(area.minY, 0.0);
        EXPECT_EQ(area.maxY, 10.0);
        EXPECT_EQ(area.coveredArea, 0.0);
        EXPECT_EQ(area.surfaceArea, 0.0);
        EXPECT_EQ(area.trianglesExamined, 0u);
    }
}

TEST(AreaMeasurement, ConcaveBoundary)
{
    // An L shape of 75 m².
    const AreaMeasurement area = planArea({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, 10, 0}, {0, 10, 0}});
    EXPECT_DOUBLE_EQ(area.horizontalArea, 75.0);
    EXPECT_EQ(area.triangles.size(), 4u);
}

TEST(AreaMeasurement, BoundaryMessages)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string count = "Area requires 3 to 64 distinct boundary points.";
    const std::string repeated = "Repeated or invalid area point.";
    const std::string crossing = "Area boundary crosses or touches itself. Undo points or clear it.";
    const std::string noArea = "Area boundary has no horizontal area.";
    const auto circle = [](int n) {
        std::vector<Vec3d> points;
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * M_PI * i / n;
            points.push_back({std::cos(angle) * 100.0, std::sin(angle) * 100.0, 0.0});
        }
        return points;
    };
    std::vector<Vec3d> tooMany = circle(65);
    tooMany[3].x = nan; // never looked at
    struct Case {
        const char* name;
        std::vector<Vec3d> points;
        std::string message;
    };
    const Case cases[] = {
        {"two points", {{0, 0, 0}, {1, 0, 0}}, count},
        {"65 points", tooMany, count},
        {"duplicate", {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, repeated},
        {"nearly duplicate", {{0, 0, 0}, {5e-7, 0, 0}, {10, 0, 0}, {0, 10, 0}}, repeated},
        {"nan", {{0, 0, 0}, {10, nan, 0}, {0, 10, 0}}, repeated},
        {"closed square", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, crossing},
        {"bow-tie", {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, crossing},
        {"vertex on an edge", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 0, 0}, {0, 10, 0}}, crossing},
        {"collinear", {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, noArea},
        {"sliver", {{0, 0, 0}, {10, 0, 0}, {20, 1e-7, 0}}, noArea},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { planArea(c.points); }), c.message) << c.name;
    }
    EXPECT_EQ(messageOf([&] { planArea(circle(64)); }), "no exception");
}

TEST(AreaMeasurement, AccumulatesClippedTerrain)
{
    AreaMeasurement area = planArea(areaSquare);

    // Wholly inside, tilted: full horizontal area, larger surface.
    accumulateAreaTriangle(area, {Vec3d{1, 1, 0}, Vec3d{5, 1, 3}, Vec3d{1, 5, 0}});
    EXPECT_NEAR(area.coveredArea, 8.0, 1e-12);
    EXPECT_NEAR(area.surfaceArea, 0.5 * std::sqrt(16.0 * 16.0 + 16.0 * 9.0), 1e-12);

    // Straddling x = 10: only the part inside counts.
    accumulateAreaTriangle(area, {Vec3d{8, 2, 0}, Vec3d{12, 2, 0}, Vec3d{8, 6, 0}});
    EXPECT_NEAR(area.coveredArea, 8.0 + 6.0, 1e-9);
    accumulateAreaTriangle(area, {Vec3d{6, 2, 0}, Vec3d{14, 2, 0}, Vec3d{6, 6, 0}});
    EXPECT_NEAR(area.coveredArea, 14.0 + 12.0, 1e-9);

    // Outside the box: nothing but the count.
    accumulateAreaTriangle(area, {Vec3d{20, 20, 0}, Vec3d{30, 20, 0}, Vec3d{20, 30, 0}});
    EXPECT_EQ(area.trianglesExamined, 4u);
    EXPECT_NEAR(area.coveredArea, 26.0, 1e-9);

    // A terrain tile larger than the boundary covers all of it.
    AreaMeasurement whole = planArea(areaSquare);
    accumulateAreaTriangle(whole, {Vec3d{-100, -100, 0}, Vec3d{300, -100, 0}, Vec3d{-100, 300, 0}});
    EXPECT_NEAR(whole.coveredArea, 100.0, 1e-9);
    EXPECT_NEAR(whole.surfaceArea, 100.0, 1e-9);
}

TEST(AreaMeasurement, ClippedPiecesCarryInterpolatedHeights)
{
    const AreaMeasurement area = planArea(areaSquare);
    // z = x over a triangle much larger than the boundary.
    const Triangle3D ramp{Vec3d{-50, -50, -50}, Vec3d{150, -50, 150}, Vec3d{-50, 150, -50}};
    double covered = 0.0;
    forEachClippedTriangle(area, ramp, [&](const Triangle3D& piece) {
        covered += pieceArea(piece);
        for (const Vec3d& v : piece) {
            EXPECT_NEAR(v.z, v.x, 1e-9);
            EXPECT_GE(v.x, -1e-9);
            EXPECT_LE(v.x, 10.0 + 1e-9);
        }
    });
    EXPECT_NEAR(covered, 100.0, 1e-9);

    EXPECT_THROW(forEachClippedTriangle(area, ramp, nullptr), std::bad_function_call);
    // No piece, no call: an empty sink is never invoked.
    EXPECT_NO_THROW(forEachClippedTriangle(area, {Vec3d{20, 20, 0}, Vec3d{30, 20, 0}, Vec3d{20, 30, 0}}, nullptr));
}

TEST(AreaMeasurement, TriangleHelpers)
{
    EXPECT_EQ(areaCross({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 6.0);
    EXPECT_EQ(areaCross({0, 0, 0}, {0, 3, 0}, {2, 0, 0}), -6.0);
    EXPECT_DOUBLE_EQ(triangleSurface({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0);
    EXPECT_DOUBLE_EQ(triangleSurface({0, 0, 0}, {0, 0, 2}, {0, 3, 0}), 3.0);
    EXPECT_EQ(triangleSurface({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), 0.0);
}
