#include "core/spatial/topology/GisTopology.h"

#include "OgrOracle.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using namespace TopologyTest;
using Vantrel::Core::Topology::GisTopology;
using Vantrel::Core::Topology::GisTopologyCombineType;

namespace {

constexpr double Pi = 3.141592653589793;

const GisShapePolygon& accuracyPolygon(const std::unique_ptr<GisShape>& shape)
{
    return dynamic_cast<const GisShapePolygon&>(*shape);
}

std::unique_ptr<GisShape> accuracyOverlay(const GisTopology& topology, const GisShape& a, const GisShape& b,
                                  Operation operation)
{
    return topology.Combine(a, b, static_cast<GisTopologyCombineType>(static_cast<int>(operation)));
}

// Rings of the same orientation everywhere: a result hole can only come
// out right if the engine orients it against its outer ring.
TEST(GisTopologyOverlayHoles, ResultHolesStayHolesWithSameOrientationOperands)
{
    if (!ogrHasGeos())
        GTEST_SKIP() << "OGR without GEOS";
    const GisTopology topology;
    struct Case {
        const char* name;
        GisShapePolygon a;
        GisShapePolygon b;
        Operation operation;
        double area;
    };
    // Two U shapes facing each other enclose a 2 x 2 pocket.
    const GisShapePolygon left = polygon({{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {3, 3}, {3, 4}, {0, 4}}});
    const GisShapePolygon right = polygon({{{3, 0}, {6, 0}, {6, 4}, {3, 4}, {3, 3}, {5, 3}, {5, 1}, {3, 1}}});
    GisShapePolygon frame = square(0, 0, 10);
    frame.parts().append(squareRing(2, 2, 6, false));
    std::vector<Case> cases{
        {"DifferenceInside", square(0, 0, 10), square(3, 3, 4), Operation::Difference, 84},
        {"DifferenceInsideClockwise", square(0, 0, 10, false), square(3, 3, 4, false), Operation::Difference, 84},
        {"SymmetricalInside", square(0, 0, 10), square(3, 3, 4), Operation::SymmetricalDifference, 84},
        {"UnionEnclosesPocket", left, right, Operation::Union, 16},
        {"HoleTouchingShell", square(0, 0, 10), polygon({{{0, 5}, {5, 3}, {5, 7}}}), Operation::Difference, 90},
        {"TwoHoles", square(0, 0, 10), polygon({{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, {{6, 6}, {9, 6}, {9, 9}, {6, 9}}}),
         Operation::Difference, 87},
        {"IslandInHole", frame, square(4, 4, 2), Operation::Union, 68},
        {"UtmDifferenceInside", square(500000, 5000000, 1000), square(500300, 5000300, 400), Operation::Difference,
         840000},
        {"DegreeDifferenceInside", square(12.5, 45.5, 1e-4), square(12.5 + 3e-5, 45.5 + 3e-5, 4e-5),
         Operation::Difference, 1e-8 - 1.6e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = accuracyOverlay(topology, c.a, c.b, c.operation);
        const GisShapePolygon& shape = accuracyPolygon(result);
        const double area = windingArea(shape);
        EXPECT_NEAR(area, c.area, 1e-9 * c.area);
        const auto oracle = ogrOverlay(*windingRegion(c.a), *windingRegion(c.b), c.operation);
        EXPECT_NEAR(area, ogrArea(oracle.get()), 1e-9 * c.area);
        // The signed ring areas add up to the region: holes run against their shells.
        double signedSum = 0.0;
        for (const Ring& r : shape.parts())
            signedSum += signedArea(r);
        EXPECT_NEAR(std::fabs(signedSum), c.area, 1e-9 * c.area);
    }
}

TEST(GisTopologyOverlayHoles, ResultWithHoleFedIntoSecondOverlay)
{
    if (!ogrHasGeos())
        GTEST_SKIP() << "OGR without GEOS";
    const GisTopology topology;
    const GisShapePolygon frame = square(0, 0, 10);
    const auto holed = topology.Difference(frame, square(3, 3, 4));
    const GisShapePolygon& holedShape = accuracyPolygon(holed);

    const GisShapePolygon probe = square(2, 2, 6);
    const auto cut = topology.Intersection(holedShape, probe);
    EXPECT_NEAR(windingArea(accuracyPolygon(cut)), 36.0 - 16.0, 1e-12);
    const auto oracle = ogrOverlay(*windingRegion(holedShape), *windingRegion(probe), Operation::Intersection);
    EXPECT_NEAR(windingArea(accuracyPolygon(cut)), ogrArea(oracle.get()), 1e-12);

    const auto unitedAgain = topology.Union(holedShape, square(20, 20, 1));
    EXPECT_NEAR(windingArea(accuracyPolygon(unitedAgain)), 85.0, 1e-12);
    // Buffering grows the area: the outer ring outwards, the hole inwards,
    // and the hole stays a hole.
    const auto grown = topology.MakeBuffer(holedShape, 0.5, 4);
    EXPECT_NEAR(windingArea(accuracyPolygon(grown)), 121.0 - 9.0, 1e-9);

    // The same set of rings as an operand built by hand with a proper hole.
    GisShapePolygon handMade = square(0, 0, 10);
    handMade.parts().append(squareRing(3, 3, 4, false));
    const auto fromHandMade = topology.Intersection(handMade, probe);
    EXPECT_NEAR(windingArea(accuracyPolygon(fromHandMade)), windingArea(accuracyPolygon(cut)), 1e-12);
}

// Seeded pairs of convex and concave polygons at several coordinate scales.
struct ScaleCase {
    const char* name;
    double xMin, xMax, yMin, yMax; // where the features are placed
    double size;                   // feature radius
};

const ScaleCase Scales[] = {
    {"unit", -5, 5, -5, 5, 1.0},
    {"utm", 4e5, 6e5, 4.9e6, 5.1e6, 1e3},
    {"degree 1e-2", -170, 170, -80, 80, 1e-2},
    {"degree 1e-4", -170, 170, -80, 80, 1e-4},
    {"degree 1e-6", -170, 170, -80, 80, 1e-6},
};

GisShapePolygon randomPolygon(std::mt19937_64& random, double cx, double cy, double radius, bool convex)
{
    std::uniform_int_distribution<int> vertexCount(convex ? 3 : 5, convex ? 12 : 18);
    std::uniform_real_distribution<double> jitter(0.1, 0.9);
    std::uniform_real_distribution<double> radial(0.35, 1.0);
    const int n = vertexCount(random);
    // Jittered angles keep every gap below half a turn, so the star-shaped
    // ring stays simple.
    const double start = 2.0 * Pi * jitter(random);
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = start + (i + jitter(random)) * 2.0 * Pi / n;
        const double length = convex ? radius : radius * radial(random);
        r.append(GisShapePoint(cx + length * std::cos(a), cy + length * std::sin(a)));
    }
    if (std::bernoulli_distribution(0.5)(random))
        std::reverse(r.begin(), r.end());
    GisShapePolygon shape;
    shape.parts().append(r);
    return shape;
}

double perimeter(const GisShapePolygon& shape)
{
    double length = 0.0;
    for (const Ring& r : shape.parts()) {
        for (qsizetype i = 0; i < r.size(); ++i) {
            const GisShapePoint& p = r[i];
            const GisShapePoint& q = r[(i + 1) % r.size()];
            length += std::hypot(q.x() - p.x(), q.y() - p.y());
        }
    }
    return length;
}

double largestCoordinate(const GisShapePolygon& a, const GisShapePolygon& b)
{
    double largest = 0.0;
    for (const GisShapePolygon* shape : {&a, &b}) {
        for (const Ring& r : shape->parts()) {
            for (const GisShapePoint& p : r)
                largest = std::max({largest, std::fabs(p.x()), std::fabs(p.y())});
        }
    }
    return largest;
}

struct Agreement {
    int total = 0;
    int agreed = 0;
    double worst = 0.0; // largest error relative to the result area
};

TEST(GisTopologyOverlayAccuracy, SeededOverlaysAgreeWithOgr)
{
    if (!ogrHasGeos())
        GTEST_SKIP() << "OGR without GEOS";
    const GisTopology topology;
    constexpr int PairsPerScale = 150;
    for (const ScaleCase& scale : Scales) {
        std::mt19937_64 random(20240611);
        std::uniform_real_distribution<double> placeX(scale.xMin, scale.xMax);
        std::uniform_real_distribution<double> placeY(scale.yMin, scale.yMax);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        Agreement agreement;
        for (int pair = 0; pair < PairsPerScale; ++pair) {
            const double cx = placeX(random);
            const double cy = placeY(random);
            const bool convexA = unit(random) < 0.5;
            const bool convexB = unit(random) < 0.5;
            const GisShapePolygon a = randomPolygon(random, cx, cy, scale.size, convexA);
            const double offset = 1.5 * scale.size * unit(random);
            const double direction = 2.0 * Pi * unit(random);
            const GisShapePolygon b
                = randomPolygon(random, cx + offset * std::cos(direction), cy + offset * std::sin(direction),
                                scale.size * (0.3 + 1.2 * unit(random)), convexB);
            const OGRPolygon ogrA = ringPolygon(a.parts().front());
            const OGRPolygon ogrB = ringPolygon(b.parts().front());
            // What rounding the inputs to doubles alone can explain.
            const double ulp = largestCoordinate(a, b) * std::numeric_limits<double>::epsilon();
            const double roundingBound = 4.0 * (perimeter(a) + perimeter(b)) * ulp;
            for (int op = 0; op < 4; ++op) {
                const Operation operation = static_cast<Operation>(op);
                const auto result = accuracyOverlay(topology, a, b, operation);
                const double ours = windingArea(accuracyPolygon(result));
                const auto oracle = ogrOverlay(ogrA, ogrB, operation);
                ASSERT_NE(oracle, nullptr);
                const double theirs = ogrArea(oracle.get());
                const double error = std::fabs(ours - theirs);
                ++agreement.total;
                if (error <= std::max(1e-9 * theirs, roundingBound))
                    ++agreement.agreed;
                else if (agreement.total - agreement.agreed <= 3)
                    ADD_FAILURE() << scale.name << " operation " << op << ": " << ours << " against " << theirs
                                  << "\n  a: " << a.toWkt().toStdString() << "\n  b: " << b.toWkt().toStdString();
                if (theirs > 0)
                    agreement.worst = std::max(agreement.worst, error / theirs);
            }
        }
        std::printf("[ accuracyOverlay  ] %-12s %d of %d overlays agree with OGR; worst relative error %.3g\n", scale.name,
                    agreement.agreed, agreement.total, agreement.worst);
        EXPECT_EQ(agreement.agreed, agreement.total) << scale.name;
    }
}

} // namespace
