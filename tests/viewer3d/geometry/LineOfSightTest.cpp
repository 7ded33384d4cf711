#include "viewer3d/geometry/LineOfSight.h"

#include "tests/support/TestNumbers.h"

#include "ExceptionText.h"
#include "TerrainFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vantrel3D;
using Vantrel3DTest::enuTerrain;
using Vantrel3DTest::flatTerrain;
using Vantrel3DTest::messageOf;
using Vantrel3DTest::noTerrain;

namespace {

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;

const TerrainHeightSampler flatGround = flatTerrain();

} // namespace

TEST(LineOfSight, PlanCountsIntervals)
{
    struct Case {
        Vec3d from;
        Vec3d to;
        double spacing;
        std::uint64_t count;
        double step;
    };
    const Case cases[] = {
        {{0, 0, 0}, {100, 0, 0}, 10.0, 10, 10.0},
        {{0, 0, 0}, {100, 0, 0}, 1000.0, 2, 50.0},
        {{0, 0, 0}, {100000, 0, 0}, 1.0, 2047, 100000.0 / 2047.0},
        {{0, 0, 0}, {0, 0, 500}, 1.0, 2, 0.0},
        {{10, 10, 0}, {13, 14, 0}, 2.0, 3, 5.0 / 3.0},
        {{0, 0, 0}, {1e300, 0, 0}, 1e-300, 2047, 1e300 / 2047.0},
    };
    for (const Case& c : cases) {
        const LineOfSight job = planLineOfSight(c.from, c.to, c.spacing);
        EXPECT_EQ(job.sampleCount, c.count);
        EXPECT_DOUBLE_EQ(job.step, c.step);
        EXPECT_EQ(job.nextSample, 1u);
        EXPECT_EQ(job.missingSamples, 0u);
        EXPECT_EQ(job.minimumClearance, Inf);
        EXPECT_FALSE(job.obstruction);
    }
    EXPECT_NEAR(planLineOfSight({0, 0, 0}, {100000, 0, 0}, 1.0).step, 48.85, 0.01);
}

TEST(LineOfSight, PlanRefusesBadInput)
{
    struct Case {
        Vec3d from;
        Vec3d to;
        double spacing;
        const char* message;
    };
    const Case cases[] = {
        {{NaN, 0, 0}, {1, 0, 0}, 1.0, "Invalid line of sight input."},
        {{0, 0, 0}, {1, 0, Inf}, 1.0, "Invalid line of sight input."},
        {{0, 0, 0}, {1, 0, 0}, NaN, "Invalid line of sight input."},
        {{0, 0, 0}, {1, 0, 0}, Inf, "Invalid line of sight input."},
        {{0, 0, 0}, {1, 0, 0}, 0.0, "Sample spacing must be positive."},
        {{0, 0, 0}, {1, 0, 0}, -2.0, "Sample spacing must be positive."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf([&] { planLineOfSight(c.from, c.to, c.spacing); }), c.message);
    }
}

TEST(LineOfSight, ClearanceThresholdAndObstruction)
{
    const SceneReference scene({9.0, 45.0, 200.0});
    struct Case {
        double lineHeight;
        bool blocked;
    };
    for (const Case& c : {Case{0.001, true}, Case{0.0011, false}, Case{5.0, false}, Case{-1.0, true}}) {
        LineOfSight job = planLineOfSight({0, 0, c.lineHeight}, {100, 0, c.lineHeight}, 10.0);
        advanceLineOfSight(job, scene, flatGround, 1000);
        EXPECT_EQ(job.nextSample, job.sampleCount);
        EXPECT_EQ(job.obstruction.has_value(), c.blocked) << c.lineHeight;
        EXPECT_NEAR(job.minimumClearance, c.lineHeight, 1e-12);
        if (c.blocked) {
            EXPECT_DOUBLE_EQ(*job.obstruction, 10.0); // the first sample, at t = 1/10
        }
    }
}

TEST(LineOfSight, FirstObstructionWinsAndSamplingGoesOn)
{
    const SceneReference scene;
    // Ridges at x = 30 and x = 70; the line runs at 10 m.
    const auto ridges = enuTerrain([](double x, double) {
        if (std::abs(x - 30.0) < 1.0) {
            return 12.0;
        }
        if (std::abs(x - 70.0) < 1.0) {
            return 25.0;
        }
        return 0.0;
    });
    LineOfSight job = planLineOfSight({0, 0, 10}, {100, 0, 10}, 10.0);
    advanceLineOfSight(job, scene, ridges, 3);
    EXPECT_EQ(job.nextSample, 4u);
    EXPECT_DOUBLE_EQ(*job.obstruction, 30.0);
    advanceLineOfSight(job, scene, ridges, 0);
    EXPECT_EQ(job.nextSample, 4u);
    advanceLineOfSight(job, scene, ridges, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(job.nextSample, 10u);
    EXPECT_DOUBLE_EQ(*job.obstruction, 30.0);
    EXPECT_NEAR(job.minimumClearance, -15.0, 1e-5);

    // A complete job stays as it is.
    const LineOfSight done = job;
    advanceLineOfSight(job, scene, ridges, 5);
    EXPECT_EQ(job.nextSample, done.nextSample);
    EXPECT_EQ(job.minimumClearance, done.minimumClearance);
}

TEST(LineOfSight, MissingTerrainMakesTheOutcomeUnknown)
{
    const SceneReference scene;
    const auto nothing = noTerrain();
    LineOfSight job = planLineOfSight({0, 0, 10}, {100, 0, 10}, 10.0);
    advanceLineOfSight(job, scene, nothing, 100);
    EXPECT_EQ(job.missingSamples, job.sampleCount - 1);
    EXPECT_EQ(job.minimumClearance, Inf);
    EXPECT_FALSE(job.obstruction);

    const TerrainHeightSampler notFinite = [](float, float) -> std::optional<float> {
        return std::numeric_limits<float>::quiet_NaN();
    };
    LineOfSight other = planLineOfSight({0, 0, 10}, {100, 0, 10}, 50.0);
    advanceLineOfSight(other, scene, notFinite, 100);
    EXPECT_EQ(other.missingSamples, 1u);
}

TEST(LineOfSight, ErrorsKeepTheStepsDone)
{
    SceneReference scene;
    int calls = 0;
    const TerrainHeightSampler failing = [&](float, float) -> std::optional<float> {
        if (++calls == 3) {
            throw std::runtime_error("terrain gone");
        }
        return 0.0f;
    };
    LineOfSight job = planLineOfSight({0, 0, 10}, {100, 0, 10}, 10.0);
    EXPECT_EQ(messageOf([&] { advanceLineOfSight(job, scene, failing, 100); }), "terrain gone");
    EXPECT_EQ(job.nextSample, 3u);

    scene.renderScale = 0.0;
    EXPECT_EQ(messageOf([&] { advanceLineOfSight(job, scene, flatGround, 1); }), "Invalid display scale.");
    EXPECT_THROW(advanceLineOfSight(job, SceneReference(), TerrainHeightSampler(), 1), std::bad_function_call);
}
