#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"
#include "viewer3d/city/CityJsonSurfaceTriangulation.h"

#include "CityJsonFixtures.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

using Rings = std::vector<std::vector<std::uint64_t>>;

// A document of the given points and a surface whose rings list them.
struct Polygon {
    CityJsonDocument document;
    CityJsonSurface surface;
};

Polygon polygon(const std::vector<std::vector<Vec3d>>& rings)
{
    Polygon p;
    for (const auto& ring : rings) {
        std::vector<std::uint64_t> indices;
        for (const Vec3d& point : ring) {
            indices.push_back(p.document.vertices.size());
            p.document.vertices.push_back(point);
        }
        p.surface.rings.push_back(indices);
    }
    p.surface.objectId = QStringLiteral("b");
    return p;
}

std::vector<Vec3d> squareRing(double x0, double y0, double size, bool counterClockwise = true, double z = 0.0)
{
    std::vector<Vec3d> ring {{x0, y0, z}, {x0 + size, y0, z}, {x0 + size, y0 + size, z}, {x0, y0 + size, z}};
    if (!counterClockwise)
        std::reverse(ring.begin() + 1, ring.end());
    return ring;
}

CityJsonTriangulationOptions options(double tolerance = 0.0)
{
    CityJsonTriangulationOptions o;
    o.planarityTolerance = tolerance;
    return o;
}

// Signed area of a triangle seen from +z.
double zArea(const CityJsonDocument& document, const std::array<std::uint64_t, 3>& t)
{
    const Vec3d& a = document.vertices[t[0]];
    const Vec3d& b = document.vertices[t[1]];
    const Vec3d& c = document.vertices[t[2]];
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

TEST(CityJsonTriangulation, UnitSquareFollowsTheExteriorWinding)
{
    for (const bool ccw : {true, false}) {
        const Polygon p = polygon({squareRing(0, 0, 1, ccw)});
        const CityJsonTriangulation result = triangulateCityJsonSurface(p.document, p.surface, options());
        EXPECT_DOUBLE_EQ(result.area, 1.0);
        ASSERT_EQ(result.triangles.size(), 2u);
        for (const auto& triangle : result.triangles)
            EXPECT_EQ(zArea(p.document, triangle) > 0, ccw);
        EXPECT_EQ(result.surface.objectId, "b");
        EXPECT_EQ(result.surface.rings, p.surface.rings);
    }
}

TEST(CityJsonTriangulation, SquareWithHoleInEitherOrientation)
{
    for (const bool holeCcw : {true, false}) {
        const Polygon p = polygon({squareRing(0, 0, 10), squareRing(4, 4, 2, holeCcw)});
        const CityJsonTriangulation result = triangulateCityJsonSurface(p.document, p.surface, options());
        EXPECT_NEAR(result.area, 96.0, 1e-9);
        double sum = 0.0;
        for (const auto& triangle : result.triangles) {
            EXPECT_GT(zArea(p.document, triangle), 0.0);
            sum += zArea(p.document, triangle);
        }
        EXPECT_NEAR(sum, 96.0, 1e-9);
    }
}

TEST(CityJsonTriangulation, WallInAVerticalPlane)
{
    const Polygon p = polygon({{{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}}});
    const CityJsonTriangulation result = triangulateCityJsonSurface(p.document, p.surface, options());
    EXPECT_NEAR(result.area, 12.0, 1e-12);
    EXPECT_EQ(result.triangles.size(), 2u);
}

TEST(CityJsonTriangulation, PlanarityTolerance)
{
    // A small bump on one side barely tilts the plane, so the bump's
    // apex stays about 0.02 off it.
    std::vector<Vec3d> ring = squareRing(0, 0, 10);
    ring.insert(ring.begin() + 2, {{10, 4.9, 0}, {10.1, 5, 0.02}, {10, 5.1, 0}});
    const Polygon p = polygon({ring});
    EXPECT_EQ(thrownBy([&] { triangulateCityJsonSurface(p.document, p.surface, options(0.01)); }).message,
        "Non-planar CityJSON surface exceeds tolerance");
    EXPECT_NO_THROW(triangulateCityJsonSurface(p.document, p.surface, options(0.03)));
}

struct TriangulationRefusal {
    const char* name;
    std::function<Polygon()> polygon;
    const char* message;
    const char* kind;
    CityJsonTriangulationOptions options = {};
};

void PrintTo(const TriangulationRefusal& row, std::ostream* out)
{
    *out << row.name;
}

class CityJsonTriangulationRefusal : public ::testing::TestWithParam<TriangulationRefusal> {};

TEST_P(CityJsonTriangulationRefusal, NamesTheFirstFailingCheck)
{
    const TriangulationRefusal& row = GetParam();
    const Polygon p = row.polygon();
    const Thrown thrown = thrownBy([&] { triangulateCityJsonSurface(p.document, p.surface, row.options); });
    EXPECT_EQ(thrown.message, row.message);
    EXPECT_EQ(thrown.kind, row.kind);
}

Polygon withRings(Polygon p, const Rings& rings)
{
    p.surface.rings = rings;
    return p;
}

Polygon points(const std::vector<std::pair<double, double>>& xy)
{
    std::vector<Vec3d> ring;
    for (const auto& [x, y] : xy)
        ring.push_back({x, y, 0.0});
    return polygon({ring});
}

CityJsonTriangulationOptions withTolerance(double tolerance)
{
    return options(tolerance);
}

CityJsonTriangulationOptions withVertexBudget(std::uint64_t budget)
{
    CityJsonTriangulationOptions o;
    o.maximumVertices = budget;
    return o;
}

CityJsonTriangulationOptions withPairBudget(std::uint64_t budget)
{
    CityJsonTriangulationOptions o;
    o.maximumEdgePairs = budget;
    return o;
}

Polygon bigRing(int entries)
{
    std::vector<Vec3d> ring;
    for (int i = 0; i < entries; ++i) {
        const double angle = 2.0 * M_PI * i / entries;
        ring.push_back({std::cos(angle), std::sin(angle), 0.0});
    }
    return polygon({ring});
}

constexpr double kHuge = 1e308;

INSTANTIATE_TEST_SUITE_P(Surface, CityJsonTriangulationRefusal,
    ::testing::Values(
        TriangulationRefusal {"negativeTolerance", [] { return polygon({squareRing(0, 0, 1)}); },
            "Invalid CityJSON planarity tolerance", "invalid_argument", withTolerance(-1)},
        TriangulationRefusal {"nanTolerance", [] { return polygon({squareRing(0, 0, 1)}); },
            "Invalid CityJSON planarity tolerance", "invalid_argument", withTolerance(std::nan(""))},
        TriangulationRefusal {"noRings", [] { return polygon({}); }, "Missing CityJSON exterior ring",
            "invalid_argument"},
        TriangulationRefusal {"twoEntries", [] { return withRings(polygon({squareRing(0, 0, 1)}), {{0, 1}}); },
            "CityJSON ring requires three vertices", "invalid_argument"},
        TriangulationRefusal {"vertexBudget", [] { return bigRing(4097); },
            "CityJSON triangulation vertex budget exceeded", "runtime_error", withVertexBudget(4096)},
        TriangulationRefusal {"indexEqualsCount", [] { return withRings(polygon({squareRing(0, 0, 1)}), {{0, 1, 4}}); },
            "Invalid CityJSON triangulation vertex index", "invalid_argument"},
        TriangulationRefusal {"nanVertex",
            [] { return polygon({{{0, 0, 0}, {1, 0, 0}, {1, std::nan(""), 0}}}); },
            "Non-finite distance coordinate", "invalid_argument"},
        TriangulationRefusal {"differenceOverflow",
            [] { return polygon({{{-kHuge, 0, 0}, {kHuge, 0, 0}, {0, 1, 0}}}); }, "Non-finite distance coordinate",
            "invalid_argument"},
        TriangulationRefusal {"distanceOverflow",
            [] { return polygon({{{0, 0, 0}, {1.5 * kHuge, 1.5 * kHuge, 0}, {0, 1, 0}}}); }, "Distance exceeds numeric range",
            "overflow_error"},
        TriangulationRefusal {"identicalVertices", [] { return polygon({{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}); },
            "Degenerate CityJSON surface", "invalid_argument"},
        TriangulationRefusal {"collinear", [] { return points({{0, 0}, {1, 0}, {2, 0}}); },
            "Degenerate CityJSON exterior area", "invalid_argument"},
        TriangulationRefusal {"degenerateHole",
            [] { return polygon({squareRing(0, 0, 10), {{2, 2, 0}, {3, 2, 0}, {4, 2, 0}}}); },
            "Degenerate CityJSON ring area", "invalid_argument"},
        TriangulationRefusal {"cornerTwice", [] { return points({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}); },
            "Zero-length CityJSON ring edge", "invalid_argument"},
        TriangulationRefusal {"closingRepeated", [] { return points({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}); },
            "Zero-length CityJSON ring edge", "invalid_argument"},
        TriangulationRefusal {"turnsBack", [] { return points({{0, 0}, {2, 0}, {1, 0}, {1, 1}}); },
            "Overlapping adjacent CityJSON edges", "invalid_argument"},
        TriangulationRefusal {"figureEight", [] { return points({{0, 0}, {4, 4}, {4, 0}, {0, 1}}); },
            "Crossing or touching CityJSON rings", "invalid_argument"},
        TriangulationRefusal {"holeSharesVertex",
            [] {
                Polygon p = polygon({squareRing(0, 0, 10), {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}}});
                p.surface.rings[1][0] = 0;
                p.document.vertices[4] = {0, 0, 0};
                return p;
            },
            "Crossing or touching CityJSON rings", "invalid_argument"},
        TriangulationRefusal {"pairBudget", [] { return polygon({squareRing(0, 0, 10), squareRing(4, 4, 2)}); },
            "CityJSON triangulation edge-pair budget exceeded", "runtime_error", withPairBudget(5)},
        TriangulationRefusal {"holeOutside", [] { return polygon({squareRing(0, 0, 10), squareRing(20, 20, 2)}); },
            "CityJSON hole outside exterior", "invalid_argument"},
        TriangulationRefusal {"nestedHoles",
            [] { return polygon({squareRing(0, 0, 10), squareRing(2, 2, 6), squareRing(4, 4, 2)}); },
            "Nested CityJSON holes", "invalid_argument"}),
    [](const ::testing::TestParamInfo<TriangulationRefusal>& info) { return std::string(info.param.name); });

TEST(CityJsonTriangulation, CancelPassesThrough)
{
    const Polygon p = polygon({squareRing(0, 0, 10), squareRing(4, 4, 2)});
    CityJsonTriangulationOptions o;
    int calls = 0;
    o.cancel = [&calls] {
        if (++calls == 3)
            throw std::logic_error("stop");
    };
    const Thrown thrown = thrownBy([&] { triangulateCityJsonSurface(p.document, p.surface, o); });
    EXPECT_EQ(thrown.message, "stop");
    EXPECT_EQ(calls, 3);
}

// GEOS area of the same polygon, rings in the (x, y) plane.
double geosArea(const std::vector<std::vector<std::pair<double, double>>>& rings)
{
    GEOSContextHandle_t context = GEOS_init_r();
    std::vector<GEOSGeometry*> linear;
    for (const auto& ring : rings) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, static_cast<unsigned>(ring.size() + 1), 2);
        for (std::size_t i = 0; i <= ring.size(); ++i) {
            const auto& point = ring[i % ring.size()];
            GEOSCoordSeq_setXY_r(context, sequence, static_cast<unsigned>(i), point.first, point.second);
        }
        linear.push_back(GEOSGeom_createLinearRing_r(context, sequence));
    }
    GEOSGeometry* polygonGeometry = GEOSGeom_createPolygon_r(
        context, linear[0], linear.size() > 1 ? &linear[1] : nullptr, static_cast<unsigned>(linear.size() - 1));
    double area = 0.0;
    GEOSArea_r(context, polygonGeometry, &area);
    GEOSGeom_destroy_r(context, polygonGeometry);
    GEOS_finish_r(context);
    return area;
}

TEST(CityJsonTriangulation, StarPolygonsWithHolesMatchGeos)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> radius(0.6, 1.0);
    std::uniform_int_distribution<int> spikes(3, 24);
    std::uniform_int_distribution<int> holeCount(0, 3);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::vector<std::pair<double, double>>> rings;
        const int n = spikes(random) * 2;
        const double outer = 100.0;
        std::vector<std::pair<double, double>> star;
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * M_PI * i / n;
            const double r = outer * (i % 2 == 0 ? radius(random) : 0.55 * radius(random));
            star.emplace_back(r * std::cos(angle), r * std::sin(angle));
        }
        rings.push_back(star);
        // Small holes on a circle well inside the star's inner radius.
        const int holes = holeCount(random);
        for (int h = 0; h < holes; ++h) {
            const double angle = 2.0 * M_PI * h / std::max(holes, 1);
            const double cx = 15.0 * std::cos(angle);
            const double cy = 15.0 * std::sin(angle);
            std::vector<std::pair<double, double>> hole;
            for (int k = 0; k < 5; ++k) {
                const double a = 2.0 * M_PI * k / 5;
                hole.emplace_back(cx + 4.0 * std::cos(a), cy + 4.0 * std::sin(a));
            }
            if (h % 2 == 1)
                std::reverse(hole.begin(), hole.end());
            rings.push_back(hole);
        }
        std::vector<std::vector<Vec3d>> rings3;
        for (const auto& ring : rings) {
            std::vector<Vec3d> r3;
            for (const auto& [x, y] : ring)
                r3.push_back({x + 500000.0, y + 5400000.0, 42.0});
            rings3.push_back(r3);
        }
        const Polygon p = polygon(rings3);
        const CityJsonTriangulation result = triangulateCityJsonSurface(p.document, p.surface, options());
        std::set<std::uint64_t> ringEntries;
        for (const auto& ring : p.surface.rings)
            ringEntries.insert(ring.begin(), ring.end());
        double sum = 0.0;
        for (const auto& triangle : result.triangles) {
            for (std::uint64_t index : triangle)
                EXPECT_TRUE(ringEntries.count(index));
            sum += std::abs(zArea(p.document, triangle));
        }
        const double expected = geosArea(rings);
        EXPECT_NEAR(result.area, expected, expected * 1e-9) << round;
        EXPECT_NEAR(sum, expected, expected * 1e-9) << round;
    }
}

TEST(CityJsonTriangulation, ExtractedSurfacesTriangulate)
{
    const QJsonObject objects {{"b", buildingObject()}};
    const CityJsonDocument document = readCityJson(
        bytesOf(cityJsonRoot(objects, unitCubeVertices())), {}, CityJsonInstanceLimits {100000, 1000000});
    const CityJsonSurfaces surfaces = cityJsonSurfaces(document, 100000, 1000000, {});
    ASSERT_EQ(surfaces.surfaces.size(), 6u);
    for (const CityJsonSurface& surface : surfaces.surfaces)
        EXPECT_NEAR(triangulateCityJsonSurface(document, surface, options()).area, 1.0, 1e-12);
}

} // namespace
