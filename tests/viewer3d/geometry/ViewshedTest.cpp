#include "viewer3d/geometry/Viewshed.h"

#include "tests/support/TestNumbers.h"

#include "ExceptionText.h"
#include "TerrainFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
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

ViewshedCellState stateAt(const Viewshed& job, std::uint32_t column, std::uint32_t row)
{
    return static_cast<ViewshedCellState>(job.cells[row * job.cellsPerSide + column]);
}

void runToEnd(Viewshed& job, const SceneReference& scene, const TerrainHeightSampler& sampler)
{
    // Small batches, as a GUI timer would run them.
    while (job.nextCell < job.cells.size()) {
        advanceViewshed(job, scene, sampler, 97);
    }
}

} // namespace

TEST(Viewshed, PlanValidatesOptions)
{
    const std::string options = "Invalid viewshed extent or sampling options.";
    struct Case {
        std::uint32_t cells;
        double radius;
        double target;
        double spacing;
        Vec3d observer;
        std::string message; // empty: accepted
    };
    const Case cases[] = {
        {9, 100, 2, 1, {}, ""},
        {33, 100, 2, 1, {}, ""},
        {65, 10000, 0, 1, {}, ""},
        {8, 100, 2, 1, {}, options},
        {10, 100, 2, 1, {}, options},
        {67, 100, 2, 1, {}, options},
        {7, 100, 2, 1, {}, options},
        {9, 0, 2, 1, {}, options},
        {9, 10000.5, 2, 1, {}, options},
        {9, NaN, 2, 1, {}, options},
        {9, 100, -0.5, 1, {}, options},
        {9, 100, 10001, 1, {}, options},
        {9, 100, Inf, 1, {}, options},
        {9, 100, 2, 0, {}, options},
        {9, 100, 2, NaN, {}, options},
        {9, 100, 2, 1, {NaN, 0, 0}, "Invalid observer."},
        {9, 100, 2, 1, {0, 0, Inf}, "Invalid observer."},
        // Options are checked before the observer.
        {8, 100, 2, 1, {NaN, 0, 0}, options},
    };
    for (const Case& c : cases) {
        const std::string got = messageOf([&] { planViewshed(c.observer, c.radius, c.cells, c.target, c.spacing); });
        EXPECT_EQ(got, c.message.empty() ? "no exception" : c.message) << c.cells << " " << c.radius;
    }
}

TEST(Viewshed, PlanMarksTheDisc)
{
    const Viewshed job = planViewshed({0, 0, 0}, 100.0, 9, 2.0, 1.0);
    EXPECT_EQ(job.cellSize, 25.0);
    EXPECT_EQ(job.cells.size(), 81u);
    EXPECT_EQ(job.nextCell, 0u);
    EXPECT_EQ(job.samplesTaken, 0u);
    EXPECT_EQ(job.maxRayStep, 0.0);
    EXPECT_FALSE(job.rayActive);
    for (auto [column, row] : {std::pair{0u, 0u}, {8u, 0u}, {0u, 8u}, {8u, 8u}}) {
        EXPECT_EQ(stateAt(job, column, row), ViewshedCellState::Outside);
    }
    for (auto [column, row] : {std::pair{4u, 0u}, {0u, 4u}, {8u, 4u}, {4u, 8u}, {4u, 4u}}) {
        EXPECT_EQ(stateAt(job, column, row), ViewshedCellState::Pending);
    }
}

TEST(Viewshed, FlatPlaneWithAWall)
{
    const SceneReference scene({9.0, 45.0, 300.0});
    // A 50 m wall along x = 20..22; no terrain west of x = -60.
    const auto terrain = enuTerrain([](double x, double) -> std::optional<double> {
        if (x < -60.0) {
            return std::nullopt;
        }
        return (x >= 20.0 && x <= 22.0) ? 50.0 : 0.0;
    });
    Viewshed job = planViewshed({0, 0, 2}, 100.0, 9, 1.0, 1.0);
    advanceViewshed(job, scene, terrain, 0);
    EXPECT_EQ(job.nextCell, 0u);
    runToEnd(job, scene, terrain);

    EXPECT_EQ(job.nextCell, 81u);
    EXPECT_FALSE(job.rayActive);
    std::uint64_t raySamples = 0;
    for (std::uint32_t row = 0; row < 9; ++row) {
        for (std::uint32_t column = 0; column < 9; ++column) {
            const double x = -100.0 + 25.0 * column;
            const double y = 100.0 - 25.0 * row;
            ViewshedCellState expected = ViewshedCellState::Visible;
            if (std::hypot(x, y) > 100.0 + 1e-8) {
                expected = ViewshedCellState::Outside;
            } else if (x < -60.0) {
                expected = ViewshedCellState::Unknown;
            } else if (x >= 25.0) {
                expected = ViewshedCellState::Hidden;
            }
            EXPECT_EQ(stateAt(job, column, row), expected) << column << "," << row;
            if (expected == ViewshedCellState::Visible || expected == ViewshedCellState::Hidden) {
                raySamples += planLineOfSight({0, 0, 2}, {x, y, 1.0}, 1.0).sampleCount - 1;
            }
        }
    }
    const std::uint64_t cellSamples = static_cast<std::uint64_t>(
        std::count_if(job.cells.begin(), job.cells.end(), [](std::uint8_t s) { return s != 0; }));
    EXPECT_EQ(job.samplesTaken, cellSamples + raySamples);
    EXPECT_NEAR(job.maxRayStep, 1.0, 1e-9); // rays of exactly 100 m

    // A complete job stays as it is.
    const Viewshed done = job;
    advanceViewshed(job, scene, terrain, 1000);
    EXPECT_EQ(job.cells, done.cells);
    EXPECT_EQ(job.samplesTaken, done.samplesTaken);
}

TEST(Viewshed, StepsAreCountedOnePerSample)
{
    const SceneReference scene;
    const auto flat = flatTerrain();
    Viewshed job = planViewshed({0, 0, 5}, 100.0, 9, 0.0, 25.0);
    // Cells 0 to 3 of the north row lie outside the disc: one step each.
    advanceViewshed(job, scene, flat, 1);
    EXPECT_EQ(job.nextCell, 1u);
    advanceViewshed(job, scene, flat, 3);
    EXPECT_EQ(job.nextCell, 4u);
    EXPECT_EQ(job.samplesTaken, 0u);
    // Cell 4 (x = 0, y = 100): its own sample starts a ray of 4 intervals.
    advanceViewshed(job, scene, flat, 1);
    EXPECT_EQ(job.nextCell, 4u);
    EXPECT_TRUE(job.rayActive);
    EXPECT_EQ(job.samplesTaken, 1u);
    EXPECT_EQ(job.ray.sampleCount, 4u);
    EXPECT_EQ(job.maxRayStep, 25.0);
    advanceViewshed(job, scene, flat, 2);
    EXPECT_TRUE(job.rayActive);
    advanceViewshed(job, scene, flat, 1);
    EXPECT_EQ(job.nextCell, 5u);
    EXPECT_FALSE(job.rayActive);
    EXPECT_EQ(job.samplesTaken, 4u);
    EXPECT_EQ(static_cast<ViewshedCellState>(job.cells[4]), ViewshedCellState::Visible);
    // Later cells stay as planned until reached.
    EXPECT_EQ(static_cast<ViewshedCellState>(job.cells[5]), ViewshedCellState::Outside);
    EXPECT_EQ(static_cast<ViewshedCellState>(job.cells[40]), ViewshedCellState::Pending);
}

TEST(Viewshed, MissingCellSampleTakesOneStep)
{
    const SceneReference scene;
    const auto nothing = noTerrain();
    Viewshed job = planViewshed({0, 0, 5}, 100.0, 9, 0.0, 1.0);
    job.nextCell = 40; // the middle cell
    advanceViewshed(job, scene, nothing, 1);
    EXPECT_EQ(job.nextCell, 41u);
    EXPECT_FALSE(job.rayActive);
    EXPECT_EQ(static_cast<ViewshedCellState>(job.cells[40]), ViewshedCellState::Unknown);
    EXPECT_EQ(job.samplesTaken, 1u);
}
