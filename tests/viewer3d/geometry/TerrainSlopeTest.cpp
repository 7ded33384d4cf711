#include "viewer3d/geometry/TerrainSlope.h"

#include "ExceptionText.h"
#include "TerrainFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vantrel3D;
using Vantrel3DTest::enuTerrain;
using Vantrel3DTest::flatTerrain;
using Vantrel3DTest::messageOf;

namespace {

using Heights = std::array<std::optional<double>, 9>;

// Heights z = f(column, row) on the 3x3 stencil.
template <typename F>
Heights stencil(F&& f)
{
    Heights h;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            h[static_cast<std::size_t>(column + 3 * row)] = f(column, row);
        }
    }
    return h;
}

} // namespace

TEST(TerrainSlope, HornSlopeAndAspect)
{
    struct Case {
        Heights heights;
        double spacing;
        double degrees;
        double percent;
        std::optional<double> aspect;
    };
    const Case cases[] = {
        {stencil([](int, int) { return 7.0; }), 1.0, 0.0, 0.0, std::nullopt},
        {stencil([](int c, int) { return double(c); }), 1.0, 45.0, 100.0, 270.0},
        {stencil([](int c, int) { return -double(c); }), 1.0, 45.0, 100.0, 90.0},
        {stencil([](int, int r) { return double(r); }), 1.0, 45.0, 100.0, 180.0},
        {stencil([](int, int r) { return -double(r); }), 1.0, 45.0, 100.0, 0.0},
        {stencil([](int c, int r) { return double(c + r); }), 1.0, std::atan(std::sqrt(2.0)) * 180.0 / M_PI,
            100.0 * std::sqrt(2.0), 225.0},
        {stencil([](int c, int) { return 10.0 * c; }), 20.0, std::atan(0.5) * 180.0 / M_PI, 50.0, 270.0},
        // Below 0.01 degrees the ground counts as flat.
        {stencil([](int c, int) { return 1e-5 * c; }), 1.0, std::atan(1e-5) * 180.0 / M_PI, 1e-3, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto slope = slopeFromSamples(c.heights, c.spacing);
        ASSERT_TRUE(slope);
        EXPECT_NEAR(slope->slopeDegrees, c.degrees, 1e-9);
        EXPECT_NEAR(slope->slopePercent, c.percent, 1e-9);
        ASSERT_EQ(slope->aspectDegrees.has_value(), c.aspect.has_value());
        if (c.aspect) {
            EXPECT_NEAR(*slope->aspectDegrees, *c.aspect, 1e-9);
        }
    }
}

TEST(TerrainSlope, MissingSamplesAndBadSpacing)
{
    Heights holes = stencil([](int c, int) { return double(c); });
    holes[4].reset();
    EXPECT_FALSE(slopeFromSamples(holes, 1.0));
    holes[4] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(slopeFromSamples(holes, 1.0));

    const Heights flat = stencil([](int, int) { return 0.0; });
    for (double spacing : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(messageOf([&] { slopeFromSamples(flat, spacing); }), "Invalid slope sample spacing.");
    }
}

TEST(TerrainSlopeAt, SamplesAroundThePoint)
{
    SceneReference scene({9.0, 45.0, 0.0});
    scene.renderScale = 0.5;
    // A plane rising 0.5 m per metre eastwards, 100 m above the tangent plane.
    const auto plane = enuTerrain([](double x, double) { return 100.0 + 0.5 * x; }, scene.renderScale);
    const Geodetic point = scene.fromEnu({30.0, -40.0, 0.0});
    const auto slope = terrainSlopeAt(scene, point, 2.0, plane);
    ASSERT_TRUE(slope);
    EXPECT_NEAR(slope->slopeDegrees, std::atan(0.5) * 180.0 / M_PI, 0.01);
    EXPECT_NEAR(*slope->aspectDegrees, 270.0, 0.1);

    const auto flat = flatTerrain();
    const auto level = terrainSlopeAt(scene, point, 2.0, flat);
    ASSERT_TRUE(level);
    EXPECT_LT(level->slopeDegrees, 0.01);
    EXPECT_FALSE(level->aspectDegrees);
}

TEST(TerrainSlopeAt, HeightsAreInTheSourceDatum)
{
    SceneReference scene({9.0, 45.0, 0.0});
    scene.terrainHeight.datum = HeightDatum::Orthometric;
    // The undulation grows eastwards; orthometric heights then fall that way.
    scene.terrainHeight.geoid = [](double lon, double) { return (lon - 9.0) * 1e5; };
    const auto flat = flatTerrain();
    const auto slope = terrainSlopeAt(scene, scene.origin, 5.0, flat);
    ASSERT_TRUE(slope);
    EXPECT_GT(slope->slopeDegrees, 1.0);
    EXPECT_NEAR(*slope->aspectDegrees, 90.0, 0.5);

    scene.terrainHeight.geoid = nullptr;
    EXPECT_EQ(messageOf([&] { terrainSlopeAt(scene, scene.origin, 5.0, flat); }),
        "A geoid grid is required for orthometric heights.");
}

TEST(TerrainSlopeAt, FailuresAndMissingTerrain)
{
    const SceneReference scene;
    int calls = 0;
    const TerrainHeightSampler counting = [&](float, float) -> std::optional<float> {
        ++calls;
        return 0.0f;
    };
    EXPECT_EQ(messageOf([&] { terrainSlopeAt(scene, {}, 0.0, counting); }), "Invalid slope sample spacing.");
    EXPECT_EQ(calls, 0);

    const auto partial = enuTerrain([](double x, double) -> std::optional<double> {
        if (x > 0.5) {
            return std::nullopt;
        }
        return 0.0;
    });
    EXPECT_FALSE(terrainSlopeAt(scene, {}, 1.0, partial));

    const TerrainHeightSampler notFinite = [](float, float) -> std::optional<float> {
        return std::numeric_limits<float>::quiet_NaN();
    };
    EXPECT_EQ(messageOf([&] { terrainSlopeAt(scene, {}, 1.0, notFinite); }), "Invalid ECEF coordinate.");
}
