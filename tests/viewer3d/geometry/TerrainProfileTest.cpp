#include "viewer3d/geometry/TerrainProfile.h"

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

const SceneReference scene({9.0, 45.0, 100.0});

// Measurement points at ENU positions of the scene.
std::vector<MeasurementPoint> pointsAt(const std::vector<Vec3d>& enu)
{
    std::vector<MeasurementPoint> points;
    for (const Vec3d& v : enu) {
        points.push_back({scene.fromEnu(v), 0.0, false});
    }
    return points;
}

} // namespace

TEST(TerrainProfile, FewerThanTwoPointsGiveAnEmptyProfile)
{
    for (const auto& points : {std::vector<MeasurementPoint>{}, pointsAt({{0, 0, 0}})}) {
        const TerrainProfile profile = planTerrainProfile(scene, points, -1.0, 0);
        EXPECT_TRUE(profile.samples.empty());
        EXPECT_EQ(profile.horizontalLength, 0.0);
        EXPECT_EQ(profile.lineLength, 0.0);
        EXPECT_EQ(profile.nextSample, 0u);
    }
}

TEST(TerrainProfile, PlansSamplesAlongTheLine)
{
    // Just under 100 m once the points have gone through geodetic degrees.
    const auto line = pointsAt({{0, 0, 0}, {99.9999, 0, 0}});
    const TerrainProfile profile = planTerrainProfile(scene, line, 10.0, 4096);
    ASSERT_EQ(profile.samples.size(), 11u);
    for (std::size_t i = 0; i < profile.samples.size(); ++i) {
        EXPECT_NEAR(profile.samples[i].distance, 10.0 * i, 1e-4);
        EXPECT_NEAR(profile.samples[i].render.x, 10.0 * i, 1e-4);
        EXPECT_NEAR(profile.samples[i].render.z, 0.0, 1e-6);
        EXPECT_FALSE(profile.samples[i].height);
    }
    EXPECT_NEAR(profile.horizontalLength, 100.0, 1e-4);
    EXPECT_NEAR(profile.maxSpacing, 10.0, 1e-4);

    const TerrainProfile ends = planTerrainProfile(scene, line, 10.0, 2);
    ASSERT_EQ(ends.samples.size(), 2u);
    EXPECT_NEAR(ends.samples[1].distance, 100.0, 1e-4);
    EXPECT_NEAR(ends.maxSpacing, 100.0, 1e-4);

    // The spacing wins over 100 m / (6 - 2) = 25 m: ceil(100 / 30) = 4 intervals.
    const TerrainProfile coarse = planTerrainProfile(scene, line, 30.0, 6);
    EXPECT_EQ(coarse.samples.size(), 5u);
    EXPECT_NEAR(coarse.maxSpacing, 25.0, 1e-4);
    // Few samples allowed: the step grows to fit them (100 / (12 - 2) = 10).
    const TerrainProfile fitted = planTerrainProfile(scene, pointsAt({{0, 0, 0}, {95, 0, 0}}), 1.0, 12);
    EXPECT_EQ(fitted.samples.size(), 11u);
    EXPECT_NEAR(fitted.maxSpacing, 9.5, 1e-4);
}

TEST(TerrainProfile, EveryPointIsASample)
{
    const auto polyline = pointsAt({{0, 0, 0}, {30, 40, 10}, {60, 0, 0}});
    const TerrainProfile profile = planTerrainProfile(scene, polyline, 7.0, 4096);
    EXPECT_NEAR(profile.horizontalLength, 100.0, 1e-6);
    EXPECT_NEAR(profile.lineLength, 2.0 * std::hypot(50.0, 10.0), 1e-6);
    // ceil(50 / 7) = 8 intervals per segment, 1 + 8 + 8 samples.
    ASSERT_EQ(profile.samples.size(), 17u);
    EXPECT_NEAR(profile.samples[8].distance, 50.0, 1e-6);
    EXPECT_NEAR(profile.samples[8].render.x, 30.0, 1e-6);
    EXPECT_NEAR(profile.samples[8].render.z, -40.0, 1e-6);
    EXPECT_NEAR(profile.samples[8].render.y, 10.0, 1e-6);
    EXPECT_NEAR(profile.samples[16].distance, 100.0, 1e-6);
    EXPECT_NEAR(profile.maxSpacing, 50.0 / 8.0, 1e-9);
}

TEST(TerrainProfile, SamplingLimits)
{
    const std::string limits = "Invalid profile sampling limits.";
    std::vector<Vec3d> many;
    for (int i = 0; i < 65; ++i) {
        many.push_back({double(i), 0.0, 0.0});
    }
    const auto line = pointsAt({{0, 0, 0}, {100, 0, 0}});
    struct Case {
        std::vector<MeasurementPoint> points;
        double spacing;
        std::uint64_t maxSamples;
        std::string message;
    };
    const Case cases[] = {
        {line, 10.0, 4097, limits},
        {line, 10.0, 1, limits},
        {line, 0.0, 100, limits},
        {line, std::numeric_limits<double>::quiet_NaN(), 100, limits},
        {pointsAt(many), 1.0, 4096, limits},
        {line, 10.0, 4096, "no exception"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { planTerrainProfile(scene, c.points, c.spacing, c.maxSamples); }), c.message);
    }
    std::vector<MeasurementPoint> bad = line;
    bad[1].position.latitude = 95.0;
    EXPECT_EQ(messageOf([&] { planTerrainProfile(scene, bad, 10.0, 100); }),
        "Invalid WGS84 longitude/latitude/height.");
}

TEST(TerrainProfile, AscentDescentAndGaps)
{
    // Five points a metre apart with heights 10, 12, 11, missing, 15 (the
    // tangent plane and the ellipsoid differ by micrometres here).
    const auto points = pointsAt({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    TerrainProfile profile = planTerrainProfile(scene, points, 1.0, 5);
    ASSERT_EQ(profile.samples.size(), 5u);
    const auto terrain = enuTerrain([](double x, double) -> std::optional<double> {
        const int i = static_cast<int>(std::lround(x));
        const double heights[] = {10.0, 12.0, 11.0, 0.0, 15.0};
        if (i == 3) {
            return std::nullopt;
        }
        return heights[i] - 100.0; // the scene origin is 100 m up
    });
    advanceTerrainProfile(profile, scene, terrain, 0);
    EXPECT_EQ(profile.nextSample, 0u);
    advanceTerrainProfile(profile, scene, terrain, 2);
    EXPECT_EQ(profile.nextSample, 2u);
    advanceTerrainProfile(profile, scene, terrain, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(profile.nextSample, 5u);
    EXPECT_NEAR(profile.ascent, 2.0, 1e-4);
    EXPECT_NEAR(profile.descent, 1.0, 1e-4);
    EXPECT_EQ(profile.missingSamples, 1u);
    EXPECT_NEAR(*profile.samples[4].height, 15.0, 1e-4);
    EXPECT_FALSE(profile.samples[3].height);

    const TerrainProfile done = profile;
    advanceTerrainProfile(profile, scene, terrain, 10);
    EXPECT_EQ(profile.ascent, done.ascent);
    EXPECT_EQ(profile.missingSamples, done.missingSamples);
}

TEST(TerrainProfile, OrthometricHeightsAndFailures)
{
    SceneReference orthometric = scene;
    orthometric.terrainHeight.datum = HeightDatum::Orthometric;
    orthometric.terrainHeight.geoid = [](double, double) { return 47.5; };
    const auto points = pointsAt({{0, 0, 0}, {1, 0, 0}});
    TerrainProfile profile = planTerrainProfile(orthometric, points, 1.0, 2);
    const auto flat = flatTerrain();
    advanceTerrainProfile(profile, orthometric, flat, 10);
    EXPECT_NEAR(*profile.samples[0].height, 100.0 - 47.5, 1e-4);

    TerrainProfile failing = planTerrainProfile(scene, points, 1.0, 2);
    const TerrainHeightSampler notFinite = [](float, float) -> std::optional<float> {
        return std::numeric_limits<float>::infinity();
    };
    EXPECT_EQ(messageOf([&] { advanceTerrainProfile(failing, scene, notFinite, 10); }), "Invalid ECEF coordinate.");
    EXPECT_EQ(failing.nextSample, 0u);
}
