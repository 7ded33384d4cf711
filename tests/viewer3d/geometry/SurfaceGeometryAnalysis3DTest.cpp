#include "viewer3d/geometry/SurfaceGeometryAnalysis3D.h"

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"
#include "tests/viewer3d/geometry/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Vantrel3DTest;
using Vantrel3D::GeometryRelationOptions3D;
using Vantrel3D::inspectSurfaceGeometry3D;
using Vantrel3D::SurfaceTopology3D;

namespace {

constexpr std::uint64_t workBudget = 1000000;
constexpr std::uint64_t triangleBudget = 250000;

SurfaceTopology3D inspectGeometry(const Geometry3D& surface, std::uint64_t work = workBudget,
    std::uint64_t pairBudget = 1000000)
{
    return inspectSurfaceGeometry3D(surface, {1e-6, pairBudget, {}}, work, triangleBudget);
}

using Nesting = std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>;

// (depth, parent) of every component.
Nesting nestingOf(const SurfaceTopology3D& report)
{
    Nesting nesting;
    for (const auto& component : report.components) {
        nesting.emplace_back(component.nestingDepth, component.parentComponentIndex);
    }
    return nesting;
}

const std::optional<std::uint64_t> none;

} // namespace

TEST(SurfaceGeometryAnalysis3D, NestedShells)
{
    struct Case {
        const char* name;
        Geometry3D surface;
        Nesting nesting;
        std::uint64_t work;
    };
    const Case cases[] = {
        {"one shell", tetrahedronGeometry({0, 0, 0}, 1), {{0, none}}, 0},
        {"side by side", joinedSurfaces({cubeGeometry({0, 0, 0}, 1), cubeGeometry({2, 0, 0}, 1)}),
            {{0, none}, {0, none}}, 2},
        // Two ordered pairs, the outer's 12 triangles, one chain step.
        {"cube in cube", joinedSurfaces({cubeGeometry({0, 0, 0}, 4), cubeGeometry({1, 1, 1}, 1)}), {{0, none}, {1, 0}},
            15},
        {"inner listed first", joinedSurfaces({cubeGeometry({1, 1, 1}, 1), cubeGeometry({0, 0, 0}, 4)}),
            {{1, 1}, {0, none}}, 15},
        {"three shells",
            joinedSurfaces({cubeGeometry({1, 1, 1}, 4), cubeGeometry({2, 2, 2}, 1), cubeGeometry({0, 0, 0}, 8)}),
            {{1, 2}, {2, 0}, {0, none}}, std::uint64_t(6 + 3 * 12 + 1 + 2 + 1)},
        {"cube in torus hole", joinedSurfaces({cubeGeometry({-10, -10, -10}, 20), torusGeometry(12, 8, 3, 1),
                                   cubeGeometry({-0.5, -0.5, -0.5}, 1)}),
            {{0, none}, {1, 0}, {1, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceTopology3D report = inspectGeometry(c.surface);
        EXPECT_EQ(report.nestingStatus, "diagnostic-complete");
        ASSERT_TRUE(report.surfaceContacts.has_value());
        EXPECT_TRUE(report.surfaceContacts->complete);
        EXPECT_EQ(report.surfaceContacts->contactPairs, 0u);
        EXPECT_EQ(nestingOf(report), c.nesting);
        if (c.work != 0 || c.nesting.size() == 1) {
            EXPECT_EQ(report.nestingWork, c.work);
        }
    }
}

TEST(SurfaceGeometryAnalysis3D, WorkBudgetMetAndOneShort)
{
    const Geometry3D cases[] = {
        joinedSurfaces({cubeGeometry({0, 0, 0}, 4), cubeGeometry({1, 1, 1}, 1)}),
        joinedSurfaces({cubeGeometry({1, 1, 1}, 4), cubeGeometry({2, 2, 2}, 1), cubeGeometry({0, 0, 0}, 8)}),
        joinedSurfaces(
            {cubeGeometry({-10, -10, -10}, 20), torusGeometry(12, 8, 3, 1), cubeGeometry({-0.5, -0.5, -0.5}, 1)}),
    };
    for (const Geometry3D& surface : cases) {
        const std::uint64_t needed = inspectGeometry(surface).nestingWork;
        const SurfaceTopology3D met = inspectGeometry(surface, needed);
        EXPECT_EQ(met.nestingStatus, "diagnostic-complete");
        EXPECT_EQ(met.nestingWork, needed);
        const SurfaceTopology3D short1 = inspectGeometry(surface, needed - 1);
        EXPECT_EQ(short1.nestingStatus, "work-budget-exceeded");
        EXPECT_EQ(short1.nestingWork, needed - 1);
        for (const auto& nesting : nestingOf(short1)) {
            EXPECT_FALSE(nesting.first || nesting.second);
        }
    }
    const SurfaceTopology3D zero = inspectGeometry(joinedSurfaces({cubeGeometry({0, 0, 0}, 1), cubeGeometry({2, 0, 0}, 1)}), 0);
    EXPECT_EQ(zero.nestingStatus, "work-budget-exceeded");
    EXPECT_EQ(zero.nestingWork, 0u);
    // One component needs no work at all.
    EXPECT_EQ(inspectGeometry(cubeGeometry({0, 0, 0}, 1), 0).nestingStatus, "diagnostic-complete");
}

TEST(SurfaceGeometryAnalysis3D, GateStatuses)
{
    Geometry3D open = cubeGeometry({0, 0, 0}, 1);
    open.triangles.pop_back();
    Geometry3D many{Geometry3DKind::Surface, {}, {}};
    for (int k = 0; k < 257; ++k) {
        appendSurface(many, tetrahedronGeometry({3.0 * k, 0, 0}, 1));
    }
    Geometry3D allowed = many;
    allowed.positions.resize(allowed.positions.size() - 4);
    allowed.triangles.resize(allowed.triangles.size() - 4);

    struct Case {
        const char* name;
        Geometry3D surface;
        std::uint64_t pairBudget;
        std::string status;
    };
    const Case cases[] = {
        {"open", open, 1000000, "requires-closed-manifold"},
        {"pinched", pinchedTetrahedraGeometry(), 1000000, "requires-closed-manifold"},
        {"scan cut short", cubeGeometry({0, 0, 0}, 1), 0, "contact-scan-incomplete"},
        {"overlapping cubes", joinedSurfaces({cubeGeometry({0, 0, 0}, 2), cubeGeometry({1, 1, 1}, 2)}), 1000000,
            "contact-candidates-present"},
        {"257 shells", many, 1000000, "component-budget-exceeded"},
        {"256 shells", allowed, 1000000, "diagnostic-complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceTopology3D report = inspectGeometry(c.surface, workBudget, c.pairBudget);
        EXPECT_EQ(report.nestingStatus, c.status);
        ASSERT_TRUE(report.surfaceContacts.has_value());
        if (c.status != "diagnostic-complete") {
            EXPECT_EQ(report.nestingWork, 0u);
            for (const auto& nesting : nestingOf(report)) {
                EXPECT_FALSE(nesting.first || nesting.second);
            }
        }
    }
}

TEST(SurfaceGeometryAnalysis3D, FailuresPropagate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Geometry3D cube = cubeGeometry({0, 0, 0}, 1);
    EXPECT_EQ(outcome([&] { inspectSurfaceGeometry3D(pointGeometry({0, 0, 0}), {1e-6, 10, {}}, 10, 10); }),
        "invalid_argument: Surface topology requires a triangle surface");
    EXPECT_EQ(outcome([&] { inspectSurfaceGeometry3D(cube, {1e-6, 10, {}}, 10, 11); }),
        "runtime_error: Surface topology triangle budget exceeded");
    EXPECT_EQ(outcome([&] { inspectSurfaceGeometry3D(cube, {nan, 10, {}}, 10, 12); }),
        "invalid_argument: 3D tolerance must be finite and nonnegative");
}

TEST(SurfaceGeometryAnalysis3D, CancelAtAnyCallPropagates)
{
    const Geometry3D surface = joinedSurfaces({cubeGeometry({0, 0, 0}, 4), cubeGeometry({1, 1, 1}, 1)});
    EXPECT_GT(expectCancelAtEveryPoll([&](const std::function<void()>& cancel) {
        inspectSurfaceGeometry3D(surface, {1e-6, 1000000, cancel}, workBudget, triangleBudget);
    }),
        0u);
}
