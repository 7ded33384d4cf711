#include "viewer3d/geometry/PlanarPolygonTriangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

const std::function<void()> noCancel = [] {};
const std::function<std::shared_ptr<void>(std::uint64_t)> noAdmission;

PlanarRing squareRing(double x0, double y0, double size, bool clockwise = false)
{
    PlanarRing ring{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (clockwise) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

double triangleArea(const PlanarPolygonTriangles& result)
{
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < result.indices.size(); i += 3) {
        const auto& a = result.vertices[result.indices[i]];
        const auto& b = result.vertices[result.indices[i + 1]];
        const auto& c = result.vertices[result.indices[i + 2]];
        sum += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2.0;
    }
    return sum;
}

void expectValidIndices(const PlanarPolygonTriangles& result)
{
    ASSERT_FALSE(result.indices.empty());
    EXPECT_EQ(result.indices.size() % 3, 0u);
    for (std::uint32_t index : result.indices) {
        EXPECT_LT(index, result.vertices.size());
    }
}

// "<exception type>: <message>" of the call, or "ok".
std::string triangulationOutcome(const std::vector<PlanarRing>& rings,
    const std::function<std::shared_ptr<void>(std::uint64_t)>& admission = noAdmission,
    const std::function<void()>& cancel = noCancel)
{
    try {
        triangulatePlanarPolygonRings(rings, cancel, admission);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::length_error& e) {
        return std::string("length_error: ") + e.what();
    } catch (const std::bad_function_call&) {
        return "bad_function_call";
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "ok";
}

} // namespace

TEST(PlanarPolygonTriangulation, SquareOpenClosedOrWithRepeats)
{
    const PlanarRing closed{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const PlanarRing repeated{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}};
    for (const PlanarRing& ring : {squareRing(0, 0, 10), squareRing(0, 0, 10, true), closed, repeated}) {
        const auto results = triangulatePlanarPolygonRings({ring}, noCancel, noAdmission);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].vertices.size(), 4u);
        EXPECT_EQ(results[0].indices.size(), 6u);
        expectValidIndices(results[0]);
        EXPECT_DOUBLE_EQ(triangleArea(results[0]), 100.0);
        EXPECT_EQ(results[0].admission, nullptr);
    }
}

TEST(PlanarPolygonTriangulation, ShellHoleAndIslandInTheHole)
{
    // Shell 100x100, hole 60x60 inside it, island 20x20 inside the hole, and a
    // hole in the island; ring order mixed up on purpose.
    const std::vector<PlanarRing> rings{
        squareRing(40, 40, 20, true), // island
        squareRing(0, 0, 100),        // shell
        squareRing(45, 45, 5),        // hole in the island
        squareRing(20, 20, 60, true), // hole in the shell
    };
    const auto results = triangulatePlanarPolygonRings(rings, noCancel, noAdmission);
    ASSERT_EQ(results.size(), 2u);
    // Results follow ring order: the island (ring 0) first, then the shell.
    EXPECT_EQ(results[0].vertices.size(), 8u);
    EXPECT_DOUBLE_EQ(triangleArea(results[0]), 400.0 - 25.0);
    EXPECT_EQ(results[1].vertices.size(), 8u);
    EXPECT_DOUBLE_EQ(triangleArea(results[1]), 10000.0 - 3600.0);
    for (const auto& result : results) {
        expectValidIndices(result);
    }
    // Vertices: the shell's cleaned ring first, then its hole.
    EXPECT_EQ(results[1].vertices[0], (std::array<double, 2>{0, 0}));
    EXPECT_EQ(results[1].vertices[4], (std::array<double, 2>{20, 80}));
    double total = 0.0;
    for (const auto& result : results) {
        total += triangleArea(result);
    }
    EXPECT_DOUBLE_EQ(total, 10000.0 - 3600.0 + 400.0 - 25.0);
}

TEST(PlanarPolygonTriangulation, SeparateShellsAndManyHoles)
{
    std::vector<PlanarRing> rings{squareRing(0, 0, 10), squareRing(20, 0, 10)};
    const auto two = triangulatePlanarPolygonRings(rings, noCancel, noAdmission);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].vertices[0][0], 0.0);
    EXPECT_EQ(two[1].vertices[0][0], 20.0);

    // A 10x10 grid of holes in one shell.
    std::vector<PlanarRing> holes{squareRing(0, 0, 210)};
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            holes.push_back(squareRing(10 + 20 * i, 10 + 20 * j, 10, (i + j) % 2 == 0));
        }
    }
    const auto one = triangulatePlanarPolygonRings(holes, noCancel, noAdmission);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].vertices.size(), 4u + 400u);
    expectValidIndices(one[0]);
    EXPECT_NEAR(triangleArea(one[0]), 210.0 * 210.0 - 100.0 * 100.0, 1e-6);
}

TEST(PlanarPolygonTriangulation, Messages)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string touching =
        "runtime_error: Polygon rings intersect or touch. Repair the geometry before enabling fill.";
    std::vector<PlanarRing> tooMany(2049, squareRing(0, 0, 1));
    tooMany[0] = PlanarRing{}; // never read
    std::vector<PlanarRing> most;
    for (int i = 0; i < 2048; ++i) {
        most.push_back(squareRing(2.0 * (i % 64), 2.0 * (i / 64), 1));
    }
    struct Case {
        const char* name;
        std::vector<PlanarRing> rings;
        std::string expected;
    };
    const Case cases[] = {
        {"no rings", {}, "invalid_argument: Polygon has no rings."},
        {"2049 rings", tooMany, "runtime_error: Too many polygon rings for fill."},
        {"2048 rings", most, "ok"},
        {"nan", {{{0, 0}, {1, nan}, {0, 1}}}, "invalid_argument: Polygon has non-finite coordinates."},
        {"infinite", {{{0, 0}, {1, 0}, {0, std::numeric_limits<double>::infinity()}}},
            "invalid_argument: Polygon has non-finite coordinates."},
        {"two points", {{{0, 0}, {1, 1}, {1, 1}, {0, 0}}},
            "invalid_argument: Polygon ring has fewer than three distinct vertices."},
        {"collinear", {{{0, 0}, {5, 0}, {10, 0}}}, "invalid_argument: Polygon ring has zero or invalid area."},
        {"bow-tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 20}}}, touching},
        // Equal lobes cancel in the shoelace sum before any crossing is looked for.
        {"balanced bow-tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
            "invalid_argument: Polygon ring has zero or invalid area."},
        {"figure of eight", {{{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}}, touching},
        {"hole touching the shell", {squareRing(0, 0, 10), {{0, 5}, {3, 4}, {3, 6}}}, touching},
        {"shared edge", {squareRing(0, 0, 10), squareRing(10, 0, 10)}, touching},
        {"crossing rings", {squareRing(0, 0, 10), squareRing(5, 5, 10)}, touching},
        {"collinear overlap", {squareRing(0, 0, 10), {{2, 0}, {8, 0}, {5, -3}}}, touching},
        {"duplicate ring", {squareRing(0, 0, 10), squareRing(0, 0, 10)}, touching},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triangulationOutcome(c.rings), c.expected) << c.name;
    }
}

TEST(PlanarPolygonTriangulation, AdmissionIsAskedOnceAndHeldByEveryResult)
{
    const std::vector<PlanarRing> rings{squareRing(0, 0, 10), squareRing(20, 0, 10), squareRing(2, 2, 2)};
    int calls = 0;
    std::uint64_t asked = 0;
    std::weak_ptr<void> handle;
    const auto admission = [&](std::uint64_t bytes) -> std::shared_ptr<void> {
        ++calls;
        asked = bytes;
        auto lease = std::make_shared<int>(7);
        handle = lease;
        return lease;
    };
    {
        const auto results = triangulatePlanarPolygonRings(rings, noCancel, admission);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(asked, 1024u * 12u + 256u * (3u + 16u));
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].admission, results[1].admission);
        EXPECT_FALSE(handle.expired());
    }
    EXPECT_TRUE(handle.expired());

    const auto denied = [](std::uint64_t) { return std::shared_ptr<void>(); };
    EXPECT_EQ(triangulationOutcome(rings, denied), "runtime_error: Polygon triangulation CPU admission denied.");

    // A failure after admission releases the handle.
    calls = 0;
    EXPECT_EQ(triangulationOutcome({squareRing(0, 0, 10), squareRing(5, 5, 10)}, admission), std::string("runtime_error: Polygon rings "
                                                                                      "intersect or touch. Repair "
                                                                                      "the geometry before enabling "
                                                                                      "fill."));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(handle.expired());
}

TEST(PlanarPolygonTriangulation, CancelCallback)
{
    const std::vector<PlanarRing> rings{squareRing(0, 0, 10), squareRing(2, 2, 2)};
    EXPECT_EQ(triangulationOutcome(rings, noAdmission, std::function<void()>()), "bad_function_call");

    // Cleaning (2) + sweep (8 segments) + parents (2) + triangulation (2) + after earcut (1).
    int calls = 0;
    triangulatePlanarPolygonRings(rings, [&] { ++calls; }, noAdmission);
    EXPECT_EQ(calls, 2 + 8 + 2 + 2 + 1);

    // Thrown from the callback, the exception passes unchanged.
    struct Stop {};
    int countdown = 5;
    EXPECT_THROW(triangulatePlanarPolygonRings(
                     rings,
                     [&] {
                         if (--countdown == 0) {
                             throw Stop{};
                         }
                     },
                     noAdmission),
        Stop);
}

TEST(PlanarPolygonTriangulation, ValidationBudget)
{
    // A ring zigzagging between x = 0 and x = 1000: every edge spans the same
    // x range, so every pair of edges is a candidate, though none touch.
    const auto zigzag = [](int turns) {
        PlanarRing ring{{-10.0, -1.0}};
        for (int i = 0; i < turns; ++i) {
            ring.push_back({i % 2 == 0 ? 0.0 : 1000.0, double(i)});
        }
        ring.push_back({-10.0, double(turns)});
        return ring;
    };
    EXPECT_EQ(triangulationOutcome({zigzag(2000)}), "ok");
    EXPECT_EQ(triangulationOutcome({zigzag(3000)}),
        "runtime_error: Polygon validation limit exceeded. Simplify the geometry before enabling fill.");
}
