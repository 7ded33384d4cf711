#include "viewer3d/geometry/SurfaceContactFinder3D.h"

#include "viewer3d/geometry/GeometryRelations3D.h"

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"
#include "tests/viewer3d/geometry/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Vantrel3DTest;
using Vantrel3D::GeometryRelationOptions3D;
using Vantrel3D::inspectSurfaceContacts3D;
using Vantrel3D::SurfaceContacts3D;

namespace {

constexpr std::uint64_t manyPairs = 1000000;

GeometryRelationOptions3D contactOptions(double tolerance, std::uint64_t pairBudget = manyPairs)
{
    return {tolerance, pairBudget, {}};
}

SurfaceContacts3D scan(const Geometry3D& surface, double tolerance, std::uint64_t pairBudget = manyPairs,
    std::uint64_t recordLimit = 200)
{
    return inspectSurfaceContacts3D(surface, contactOptions(tolerance, pairBudget), recordLimit, 10000);
}

// Triangles 0-1-2 and 1-0-3 on the shared edge 0-1 along x; the third
// vertex of the second is turned by `degrees` out of the first's half-plane.
Geometry3D hinge(double degrees)
{
    const double radians = degrees * std::acos(-1.0) / 180.0;
    return {Geometry3DKind::Surface,
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, std::cos(radians), std::sin(radians)}},
        {{0, 1, 2}, {1, 0, 3}}};
}

// Unit right triangle with its corner at `corner`, in a horizontal plane.
Geometry3D flatTriangle(Vec3d corner)
{
    return triangleGeometry(corner, {corner.x + 1, corner.y, corner.z}, {corner.x, corner.y + 1, corner.z});
}

} // namespace

TEST(SurfaceContactFinder3D, DefaultResult)
{
    const SurfaceContacts3D result;
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.tolerance, 1e-6);
    EXPECT_EQ(result.examinedPairs, 0u);
    EXPECT_EQ(result.contactPairs, 0u);
    EXPECT_TRUE(result.pairs.empty());
}

TEST(SurfaceContactFinder3D, SingleTriangle)
{
    const SurfaceContacts3D result = scan(flatTriangle({0, 0, 0}), 0.25);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.tolerance, 0.25);
    EXPECT_EQ(result.examinedPairs, 0u);
    EXPECT_EQ(result.sharedVertexCandidatesChecked, 0u);
    EXPECT_EQ(result.sharedEdgeCandidatesChecked, 0u);
    EXPECT_EQ(result.contactPairs, 0u);
    EXPECT_TRUE(result.pairs.empty());
}

TEST(SurfaceContactFinder3D, SharedEdgeFoldover)
{
    struct Case {
        const char* name;
        Geometry3D surface;
        double tolerance;
        std::uint64_t contacts;
    };
    const Case cases[] = {
        {"flat square", {Geometry3DKind::Surface, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}},
            1e-6, 0},
        {"folded flat", hinge(0), 1e-6, 1},
        {"60 degrees, small tolerance", hinge(60), 1e-6, 0},
        {"60 degrees, wide tolerance", hinge(60), 10, 1},
        {"120 degrees, wide tolerance", hinge(120), 1e9, 0},
        {"cube", cubeGeometry({0, 0, 0}, 1), 1e-6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceContacts3D result = scan(c.surface, c.tolerance);
        EXPECT_TRUE(result.complete);
        EXPECT_GE(result.sharedEdgeCandidatesChecked, 1u);
        EXPECT_EQ(result.contactPairs, c.contacts);
        ASSERT_EQ(result.pairs.size(), c.contacts);
    }
    const SurfaceContacts3D flat = scan(cases[0].surface, 1e-6);
    EXPECT_EQ(flat.examinedPairs, 1u);
    EXPECT_EQ(flat.sharedEdgeCandidatesChecked, 1u);

    const SurfaceContacts3D folded = scan(hinge(0), 1e-6);
    ASSERT_EQ(folded.pairs.size(), 1u);
    EXPECT_EQ(folded.pairs[0].firstTriangleIndex, 0u);
    EXPECT_EQ(folded.pairs[0].secondTriangleIndex, 1u);
    EXPECT_EQ(folded.pairs[0].testDistance, 0.0);
    EXPECT_EQ(folded.pairs[0].sharedSourceVertices, 2u);

    // At 60 degrees the larger gap is the height of the unit-offset vertex
    // over the other plane: sin(60).
    const SurfaceContacts3D open = scan(hinge(60), 10);
    ASSERT_EQ(open.pairs.size(), 1u);
    EXPECT_NEAR(open.pairs[0].testDistance, std::sin(std::acos(-1.0) / 3), 1e-12);
}

TEST(SurfaceContactFinder3D, SharedVertexOppositeEdge)
{
    // The second triangle's far edge passes through the first triangle.
    const Geometry3D crossing{Geometry3DKind::Surface,
        {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}}, {{0, 1, 2}, {0, 3, 4}}};
    const Geometry3D bowTie{Geometry3DKind::Surface,
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}};

    const SurfaceContacts3D contact = scan(crossing, 1e-6);
    EXPECT_EQ(contact.sharedVertexCandidatesChecked, 1u);
    ASSERT_EQ(contact.pairs.size(), 1u);
    EXPECT_EQ(contact.pairs[0].testDistance, 0.0);
    EXPECT_EQ(contact.pairs[0].sharedSourceVertices, 1u);

    const SurfaceContacts3D apart = scan(bowTie, 1e-6);
    EXPECT_EQ(apart.examinedPairs, 1u);
    EXPECT_EQ(apart.sharedVertexCandidatesChecked, 1u);
    EXPECT_EQ(apart.contactPairs, 0u);
    // The far edges are 1/sqrt(2) from the other triangle.
    EXPECT_EQ(scan(bowTie, 0.70).contactPairs, 0u);
    EXPECT_EQ(scan(bowTie, 0.71).contactPairs, 1u);
}

TEST(SurfaceContactFinder3D, DisjointTrianglesAndBoxTests)
{
    const Geometry3D stacked = joinedSurfaces({flatTriangle({0, 0, 0}), flatTriangle({0, 0, 0.5})});
    const SurfaceContacts3D near = scan(stacked, 1);
    ASSERT_EQ(near.pairs.size(), 1u);
    EXPECT_EQ(near.pairs[0].testDistance, 0.5);
    EXPECT_EQ(near.pairs[0].sharedSourceVertices, 0u);

    const SurfaceContacts3D far = scan(stacked, 0.4);
    EXPECT_EQ(far.examinedPairs, 1u);
    EXPECT_EQ(far.contactPairs, 0u);

    // x extents [0, 1] and [1.5, 2.5]: a gap of exactly the tolerance is
    // still examined, a wider one is not.
    const Geometry3D side = joinedSurfaces({flatTriangle({0, 0, 0}), flatTriangle({1.5, 0, 0})});
    EXPECT_EQ(scan(side, 0.5).examinedPairs, 1u);
    EXPECT_EQ(scan(side, 0.5).contactPairs, 1u);
    EXPECT_EQ(scan(side, 0.499).examinedPairs, 0u);
}

TEST(SurfaceContactFinder3D, PairsFollowTheSweep)
{
    // Triangle 0 starts furthest along x, so the sweep visits 1, 2, 0.
    const Geometry3D surface
        = joinedSurfaces({flatTriangle({0.5, 0, 0}), flatTriangle({0, 0, 0.125}), flatTriangle({0, 0, 0.25})});
    const SurfaceContacts3D result = scan(surface, 1);
    ASSERT_EQ(result.pairs.size(), 3u);
    const std::uint64_t expected[3][2] = {{1, 2}, {0, 1}, {0, 2}};
    const double distances[3] = {0.125, 0.125, 0.25};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(result.pairs[p].firstTriangleIndex, expected[p][0]) << p;
        EXPECT_EQ(result.pairs[p].secondTriangleIndex, expected[p][1]) << p;
        EXPECT_NEAR(result.pairs[p].testDistance, distances[p], 1e-15) << p;
    }

    const SurfaceContacts3D capped = scan(surface, 1, manyPairs, 1);
    EXPECT_EQ(capped.contactPairs, 3u);
    ASSERT_EQ(capped.pairs.size(), 1u);
    EXPECT_EQ(capped.pairs[0].firstTriangleIndex, 1u);
    const SurfaceContacts3D none = scan(surface, 1, manyPairs, 0);
    EXPECT_EQ(none.contactPairs, 3u);
    EXPECT_TRUE(none.pairs.empty());
}

TEST(SurfaceContactFinder3D, PairBudget)
{
    const Geometry3D surface
        = joinedSurfaces({flatTriangle({0.5, 0, 0}), flatTriangle({0, 0, 0.125}), flatTriangle({0, 0, 0.25})});
    struct Case {
        std::uint64_t budget;
        bool complete;
        std::uint64_t examined;
        std::uint64_t contacts;
    };
    const Case cases[] = {{0, false, 0, 0}, {2, false, 2, 2}, {3, true, 3, 3}, {4, true, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        const SurfaceContacts3D result = scan(surface, 1, c.budget);
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_EQ(result.examinedPairs, c.examined);
        EXPECT_EQ(result.contactPairs, c.contacts);
        EXPECT_EQ(result.pairs.size(), c.contacts);
    }
}

TEST(SurfaceContactFinder3D, MatchesAllPairsOnRandomSoup)
{
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> place(0.0, 10.0);
    std::uniform_real_distribution<double> offset(-1.0, 1.0);
    Geometry3D surface{Geometry3DKind::Surface, {}, {}};
    std::vector<Geometry3D> parts;
    for (int t = 0; t < 80; ++t) {
        const Vec3d c{place(random), place(random), place(random)};
        const auto corner = [&] { return Vec3d{c.x + offset(random), c.y + offset(random), c.z + offset(random)}; };
        parts.push_back(triangleGeometry(corner(), corner(), corner()));
        appendSurface(surface, parts.back());
    }
    const double tolerance = 0.3;
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (Vantrel3D::geometryDistance3D(parts[i], parts[j], contactOptions(tolerance)) <= tolerance) {
                ++expected;
            }
        }
    }
    const SurfaceContacts3D result = scan(surface, tolerance);
    EXPECT_TRUE(result.complete);
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(result.contactPairs, expected);
    EXPECT_LT(result.examinedPairs, parts.size() * (parts.size() - 1) / 2);
    for (const auto& pair : result.pairs) {
        EXPECT_LT(pair.firstTriangleIndex, pair.secondTriangleIndex);
        EXPECT_LE(pair.testDistance, tolerance);
    }
}

TEST(SurfaceContactFinder3D, InputChecksInOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Geometry3D geometry;
        double tolerance;
        std::uint64_t triangleBudget;
        std::string expected;
    };
    const Case cases[] = {
        {"polyline", polylineGeometry({{0, 0, 0}, {1, 0, 0}}), nan, 0,
            "invalid_argument: Surface contact inspection requires triangles"},
        {"point", pointGeometry({0, 0, 0}), -1, 0, "invalid_argument: Surface contact inspection requires triangles"},
        {"over budget", hinge(0), nan, 1, "runtime_error: Surface contact triangle budget exceeded"},
        {"budget met", hinge(0), 0, 2, "ok"},
        {"nan tolerance", hinge(0), nan, 2, "invalid_argument: 3D tolerance must be finite and nonnegative"},
        {"infinite tolerance", hinge(0), std::numeric_limits<double>::infinity(), 2,
            "invalid_argument: 3D tolerance must be finite and nonnegative"},
        {"negative tolerance", hinge(0), -1e-9, 2, "invalid_argument: 3D tolerance must be finite and nonnegative"},
        {"invalid surface", Geometry3D{Geometry3DKind::Surface, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 5}}}, 0, 2,
            "invalid_argument: Triangle index outside positions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { inspectSurfaceContacts3D(c.geometry, contactOptions(c.tolerance), 200, c.triangleBudget); }),
            c.expected);
    }
}

TEST(SurfaceContactFinder3D, CancelAtAnyCallPropagates)
{
    const Geometry3D surface = cubeGeometry({0, 0, 0}, 1);
    EXPECT_GT(expectCancelAtEveryPoll([&](const std::function<void()>& cancel) {
        inspectSurfaceContacts3D(surface, {1e-6, manyPairs, cancel}, 200, 100);
    }),
        2 * surface.triangles.size());
}

namespace {

// Grid of side n over seeded hills with vertical plates stuck through it
// every 500 triangles: the benchmark's mesh, smaller.
Geometry3D terrainWithPlates(int n, std::mt19937_64& random, double roughness, Vec3d offset)
{
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> where(1.0, n - 2.0);
    std::uniform_real_distribution<double> noise(-roughness, roughness);
    const double p1 = phase(random);
    const double p2 = phase(random);
    const auto height = [&](double x, double y) {
        return 3.0 * std::sin(0.05 * x + p1) * std::cos(0.07 * y + p2) + std::sin(0.31 * x + 0.17 * y);
    };
    Geometry3D surface{Geometry3DKind::Surface, {}, {}};
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            surface.positions.push_back(
                {offset.x + i + noise(random), offset.y + j + noise(random), offset.z + height(i, j) + noise(random)});
        }
    }
    const auto at = [&](int i, int j) { return static_cast<std::uint64_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            surface.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            surface.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    for (int k = 0; k < 2 * n * n / 500; ++k) {
        const double x = where(random) + 0.37;
        const double y = where(random) + 0.41;
        const double z = height(x, y);
        const std::uint64_t base = surface.positions.size();
        for (const Vec3d& p : {Vec3d{x - 0.6, y - 0.3, z - 2.5}, Vec3d{x + 0.6, y + 0.3, z - 2.5},
                 Vec3d{x + 0.6, y + 0.3, z + 2.5}, Vec3d{x - 0.6, y - 0.3, z + 2.5}}) {
            surface.positions.push_back({offset.x + p.x, offset.y + p.y, offset.z + p.z});
        }
        surface.triangles.push_back({base, base + 1, base + 2});
        surface.triangles.push_back({base, base + 2, base + 3});
    }
    return surface;
}

void expectSameScan(const Geometry3D& surface, double tolerance, std::uint64_t budget, const std::string& label)
{
    const auto o = contactOptions(tolerance, budget);
    const SurfaceContacts3D fast = inspectSurfaceContacts3D(surface, o, 1000000, UINT64_MAX);
    const SurfaceContacts3D exact = Vantrel3D::inspectSurfaceContacts3DExactOnly(surface, o, 1000000, UINT64_MAX);
    EXPECT_EQ(fast.complete, exact.complete) << label;
    EXPECT_EQ(fast.examinedPairs, exact.examinedPairs) << label;
    EXPECT_EQ(fast.sharedVertexCandidatesChecked, exact.sharedVertexCandidatesChecked) << label;
    EXPECT_EQ(fast.sharedEdgeCandidatesChecked, exact.sharedEdgeCandidatesChecked) << label;
    EXPECT_EQ(fast.contactPairs, exact.contactPairs) << label;
    ASSERT_EQ(fast.pairs.size(), exact.pairs.size()) << label;
    for (std::size_t k = 0; k < fast.pairs.size(); ++k) {
        EXPECT_EQ(fast.pairs[k].firstTriangleIndex, exact.pairs[k].firstTriangleIndex) << label << " pair " << k;
        EXPECT_EQ(fast.pairs[k].secondTriangleIndex, exact.pairs[k].secondTriangleIndex) << label << " pair " << k;
        EXPECT_EQ(fast.pairs[k].testDistance, exact.pairs[k].testDistance) << label << " pair " << k;
        EXPECT_EQ(fast.pairs[k].sharedSourceVertices, exact.pairs[k].sharedSourceVertices) << label << " pair " << k;
    }
}

} // namespace

TEST(SurfaceContactFinder3D, SeparationPreCheckKeepsTheBenchmarkMeshResult)
{
    std::mt19937_64 random(20261213);
    const Geometry3D terrain = terrainWithPlates(40, random, 0.0, {0, 0, 0});
    for (const double tolerance : {0.0, 1e-9, 0.05, 0.5}) {
        expectSameScan(terrain, tolerance, manyPairs * 100, "terrain at " + std::to_string(tolerance));
    }
    // A budget that runs out mid-scan stops at the same pair.
    expectSameScan(terrain, 1e-9, 5000, "terrain with a budget");
}

TEST(SurfaceContactFinder3D, SeparationPreCheckKeepsRandomSoupResults)
{
    std::mt19937_64 random(126);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int soup = 0; soup < 80; ++soup) {
        // Every fourth soup sits far from the origin, where coordinates round coarser.
        const Vec3d offset = soup % 4 == 3 ? Vec3d{4.5e6, -3.2e6, 1200.0} : Vec3d{0, 0, 0};
        const double span = 2.0 + 8.0 * unit(random);
        const double size = 0.05 + 1.5 * unit(random);
        Geometry3D surface{Geometry3DKind::Surface, {}, {}};
        // Loose triangles, some flat and some nearly so, plus a rough folded patch with shared corners.
        const int loose = 20 + static_cast<int>(40 * unit(random));
        for (int t = 0; t < loose; ++t) {
            const Vec3d c{offset.x + span * unit(random), offset.y + span * unit(random),
                offset.z + span * unit(random)};
            const bool flat = unit(random) < 0.3;
            const auto corner = [&] {
                return Vec3d{c.x + size * (2 * unit(random) - 1), c.y + size * (2 * unit(random) - 1),
                    flat ? c.z : c.z + size * (2 * unit(random) - 1)};
            };
            appendSurface(surface, triangleGeometry(corner(), corner(), corner()));
        }
        appendSurface(surface, terrainWithPlates(4 + soup % 5, random, 0.2 + 0.8 * unit(random), offset));
        const double tolerances[] = {0.0, 1e-9, 0.01 * size, 0.3 * size};
        const double tolerance = tolerances[soup % 4];
        const std::string label = "soup " + std::to_string(soup);
        expectSameScan(surface, tolerance, manyPairs, label);
        expectSameScan(surface, tolerance, 37 + soup, label + " with a budget");
    }
}
