#include "globe/vector/VectorPolygonLod.h"

#include "VectorPolygonFixtures.h"

#include <geos_c.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vantrel3D::GlobeRuntime {
namespace {

using VectorPolygonFixtures::circleRing;
using VectorPolygonFixtures::offsetPoint;
using VectorPolygonFixtures::polygonOf;
using VectorPolygonFixtures::squareRing;

std::shared_ptr<ResourceAdmissionBudget> vectorPolygonLodBudget(std::uint64_t limit = 1ull << 30)
{
    return std::make_shared<ResourceAdmissionBudget>(limit, nullptr);
}

std::shared_ptr<VectorRingAdmission> vectorPolygonLodAdmission(const std::shared_ptr<void>& owner)
{
    return std::shared_ptr<VectorRingAdmission>(owner, nullptr);
}

std::size_t vectorPolygonLodPointCount(const VectorPolygon& polygon)
{
    std::size_t count = 0;
    for (const QList<Vec3>& ring : polygon.rings) {
        count += static_cast<std::size_t>(ring.size());
    }
    return count;
}

// The output is the input record: same key, same ring storage, same
// admissions.
void expectVectorPolygonLodUnchanged(const VectorPolygon& output, const VectorPolygon& input)
{
    EXPECT_EQ(output.deferred, input.deferred);
    EXPECT_EQ(output.key, input.key);
    EXPECT_EQ(output.admissions, input.admissions);
    ASSERT_EQ(output.rings.size(), input.rings.size());
    for (std::size_t i = 0; i < input.rings.size(); ++i) {
        EXPECT_EQ(output.rings[i].constData(), input.rings[i].constData()) << "ring " << i;
    }
}

bool vectorPolygonLodSameBits(const Vec3& a, const Vec3& b)
{
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

// A wavy ring (a circle with radial zigzag) that the simplifier can reduce.
QList<Vec3> vectorPolygonLodWavyRing(double lon, double lat, double radius, double wave, int count)
{
    QList<Vec3> ring;
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / count;
        const double r = radius + ((i % 2) != 0 ? wave : -wave);
        ring.append(offsetPoint(lon, lat, r * std::cos(angle), r * std::sin(angle)));
    }
    ring.append(ring.constFirst());
    return ring;
}

TEST(VectorPolygonLodTest, UnusableTolerancesReturnTheInputWithoutALease)
{
    const auto denying = vectorPolygonLodBudget(0);
    VectorPolygon polygon = polygonOf(QStringLiteral("3"), {squareRing(10.0, 45.0, 1000.0)});
    polygon.admissions.push_back(vectorPolygonLodAdmission(std::make_shared<int>(1)));
    for (const double tolerance : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(tolerance);
        const VectorPolygon output = vectorPolygonLod(polygon, tolerance, denying);
        expectVectorPolygonLodUnchanged(output, polygon);
    }
    EXPECT_EQ(denying->state->denied.load(), 0u);
}

TEST(VectorPolygonLodTest, EmptyPolygonsReturnTheInputWithoutALease)
{
    const auto denying = vectorPolygonLodBudget(0);
    const VectorPolygon noRings = polygonOf(QStringLiteral("1"), {});
    const VectorPolygon emptyFirst = polygonOf(QStringLiteral("2"), {QList<Vec3>(), squareRing(0.0, 0.0, 100.0)});
    expectVectorPolygonLodUnchanged(vectorPolygonLod(noRings, 10.0, denying), noRings);
    expectVectorPolygonLodUnchanged(vectorPolygonLod(emptyFirst, 10.0, denying), emptyFirst);
    EXPECT_EQ(denying->state->denied.load(), 0u);
}

TEST(VectorPolygonLodTest, MoreThan8192RingsAreReturnedBeforeAnyLease)
{
    const auto denying = vectorPolygonLodBudget(0);
    std::vector<QList<Vec3>> rings(8193);
    rings.front() = squareRing(0.0, 0.0, 100.0);
    const VectorPolygon tooMany = polygonOf(QStringLiteral("1"), rings);
    expectVectorPolygonLodUnchanged(vectorPolygonLod(tooMany, 10.0, denying), tooMany);
    EXPECT_EQ(denying->state->denied.load(), 0u);

    // One ring fewer passes the gate and asks for its lease.
    rings.pop_back();
    EXPECT_THROW((void)vectorPolygonLod(polygonOf(QStringLiteral("2"), rings), 10.0, denying), std::runtime_error);
    EXPECT_EQ(denying->state->denied.load(), 1u);
}

TEST(VectorPolygonLodTest, SimplifiesUpTo8192PointsAndReturnsLargerPolygonsUnchanged)
{
    const auto budget = vectorPolygonLodBudget();
    // 8,191 distinct points and the closing one.
    const VectorPolygon atLimit = polygonOf(QStringLiteral("1"), {circleRing(5.0, 50.0, 2000.0, 8191)});
    ASSERT_EQ(vectorPolygonLodPointCount(atLimit), 8192u);
    const VectorPolygon reduced = vectorPolygonLod(atLimit, 5.0, budget);
    ASSERT_EQ(reduced.rings.size(), 1u);
    EXPECT_GE(reduced.rings.front().size(), 4);
    EXPECT_LT(reduced.rings.front().size(), 200);
    EXPECT_EQ(reduced.key, atLimit.key);
    EXPECT_FALSE(reduced.deferred);

    const VectorPolygon overLimit = polygonOf(QStringLiteral("2"), {circleRing(5.0, 50.0, 2000.0, 8192)});
    ASSERT_EQ(vectorPolygonLodPointCount(overLimit), 8193u);
    expectVectorPolygonLodUnchanged(vectorPolygonLod(overLimit, 5.0, budget), overLimit);
    // Every lease went back.
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPolygonLodTest, PolygonsOutsideTheLocalProjectionAreReturnedUnchanged)
{
    const auto budget = vectorPolygonLodBudget();
    struct Case {
        const char* name;
        QList<Vec3> ring;
    };
    const Case cases[] = {
        {"crosses the antimeridian", squareRing(180.0, 10.0, 2000.0)},
        {"wider than 0.01 rad", circleRing(20.0, 10.0, 40000.0, 64)},
        {"first point beyond 1.39 rad", squareRing(30.0, 80.0, 2000.0)},
        {"first point beyond -1.39 rad", squareRing(30.0, -80.0, 2000.0)},
        {"non-finite point", {offsetPoint(0.0, 0.0, 0.0, 0.0), Vec3{std::nan(""), 0.0, 0.0},
                                 offsetPoint(0.0, 0.0, 10.0, 10.0), offsetPoint(0.0, 0.0, 0.0, 0.0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VectorPolygon polygon = polygonOf(QStringLiteral("9"), {c.ring});
        expectVectorPolygonLodUnchanged(vectorPolygonLod(polygon, 50.0, budget), polygon);
    }
    // Half as wide, it is reduced.
    const VectorPolygon narrower = polygonOf(QStringLiteral("9"), {circleRing(20.0, 10.0, 20000.0, 64)});
    EXPECT_LT(vectorPolygonLod(narrower, 150.0, budget).rings.front().size(), 65);
}

TEST(VectorPolygonLodTest, UntouchedRingsShareStorageAndAdmissions)
{
    const auto budget = vectorPolygonLodBudget();
    VectorPolygon square = polygonOf(QStringLiteral("11"), {squareRing(10.0, 45.0, 1000.0)});
    square.admissions.push_back(vectorPolygonLodAdmission(std::make_shared<int>(1)));
    square.admissions.push_back(vectorPolygonLodAdmission(std::make_shared<int>(2)));
    const VectorPolygon output = vectorPolygonLod(square, 1.0, budget);
    expectVectorPolygonLodUnchanged(output, square);

    // The outer ring is reduced, the square hole stays and keeps the polygon's
    // admissions alive.
    VectorPolygon holed = polygonOf(QStringLiteral("12"),
        {vectorPolygonLodWavyRing(10.0, 45.0, 3000.0, 2.0, 400), squareRing(10.0, 45.0, 500.0)});
    holed.admissions = square.admissions;
    const VectorPolygon partial = vectorPolygonLod(holed, 10.0, budget);
    ASSERT_EQ(partial.rings.size(), 2u);
    EXPECT_LT(partial.rings[0].size(), holed.rings[0].size());
    EXPECT_NE(partial.rings[0].constData(), holed.rings[0].constData());
    EXPECT_EQ(partial.rings[1].constData(), holed.rings[1].constData());
    EXPECT_EQ(partial.admissions, holed.admissions);

    // Nothing shared, nothing admitted.
    VectorPolygon wavy = polygonOf(QStringLiteral("13"), {vectorPolygonLodWavyRing(10.0, 45.0, 3000.0, 2.0, 400)});
    wavy.admissions = square.admissions;
    EXPECT_TRUE(vectorPolygonLod(wavy, 10.0, budget).admissions.empty());
}

TEST(VectorPolygonLodTest, EveryOutputPointIsAnInputPointBitForBit)
{
    const auto budget = vectorPolygonLodBudget();
    const VectorPolygon polygon = polygonOf(QStringLiteral("5"),
        {vectorPolygonLodWavyRing(-73.9, 40.7, 2500.0, 15.0, 600), circleRing(-73.9, 40.7, 800.0, 300, true)});
    const VectorPolygon output = vectorPolygonLod(polygon, 25.0, budget);
    ASSERT_EQ(output.rings.size(), 2u);
    EXPECT_LT(vectorPolygonLodPointCount(output), vectorPolygonLodPointCount(polygon));
    for (const QList<Vec3>& ring : output.rings) {
        for (const Vec3& p : ring) {
            bool found = false;
            for (const QList<Vec3>& inputRing : polygon.rings) {
                for (const Vec3& q : inputRing) {
                    found = found || vectorPolygonLodSameBits(p, q);
                }
            }
            EXPECT_TRUE(found);
        }
    }
}

TEST(VectorPolygonLodTest, RefusedAdmissionsThrowTheirOwnTexts)
{
    const VectorPolygon polygon = polygonOf(QStringLiteral("8"), {vectorPolygonLodWavyRing(2.0, 48.8, 1500.0, 5.0, 100)});
    const std::uint64_t projection = (1 + 32) * 128 + 101 * 296;

    const auto expectThrows = [&polygon](const std::shared_ptr<ResourceAdmissionBudget>& budget, const char* text) {
        try {
            (void)vectorPolygonLod(polygon, 20.0, budget);
            ADD_FAILURE() << "no exception, expected " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), text);
        }
    };
    expectThrows(nullptr, "Polygon LOD projection CPU admission denied.");
    expectThrows(vectorPolygonLodBudget(0), "Polygon LOD projection CPU admission denied.");
    expectThrows(vectorPolygonLodBudget(projection - 1), "Polygon LOD projection CPU admission denied.");

    // Room for the projection and nothing more: the simplifier's workspace is
    // refused and the refusal is not turned into a silent copy.
    const auto projectionOnly = vectorPolygonLodBudget(projection);
    expectThrows(projectionOnly, "Polygon LOD SDK workspace CPU admission denied.");
    EXPECT_EQ(projectionOnly->state->used.load(), 0u);

    // A parent that refuses refuses for the child too.
    const auto child = std::make_shared<ResourceAdmissionBudget>(1ull << 30, vectorPolygonLodBudget(projection));
    expectThrows(child, "Polygon LOD SDK workspace CPU admission denied.");
}

GEOSGeometry* vectorPolygonLodGeosRing(GEOSContextHandle_t context, const QList<Vec3>& ring, const Vec3& origin)
{
    const double lon0 = std::atan2(origin.y, origin.x);
    const double lat0 = std::asin(origin.z);
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, static_cast<unsigned>(ring.size()), 2);
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const Vec3& p = ring[i];
        const double east = std::cos(lat0) * (std::atan2(p.y, p.x) - lon0) * VectorPolygonFixtures::earthRadius;
        const double north = (std::asin(p.z) - lat0) * VectorPolygonFixtures::earthRadius;
        GEOSCoordSeq_setXY_r(context, sequence, static_cast<unsigned>(i), east, north);
    }
    return GEOSGeom_createLinearRing_r(context, sequence);
}

TEST(VectorPolygonLodTest, ReducedRingsStayValidPolygons)
{
    const auto budget = vectorPolygonLodBudget();
    // One hole close to the outer ring, a small one between it and a larger
    // hole: a ring-by-ring reduction would make them cross.
    const double smallHoleLon = 12.5 + 1500.0 / (VectorPolygonFixtures::earthRadius * std::cos(41.9 * std::numbers::pi / 180.0))
            * 180.0 / std::numbers::pi;
    const VectorPolygon polygon = polygonOf(QStringLiteral("21"),
        {vectorPolygonLodWavyRing(12.5, 41.9, 2000.0, 40.0, 500), circleRing(smallHoleLon, 41.9, 60.0, 120, true),
            circleRing(12.5, 41.9, 1000.0, 400, true)});
    GEOSContextHandle_t context = GEOS_init_r();
    for (const double tolerance : {5.0, 30.0, 100.0, 400.0}) {
        SCOPED_TRACE(tolerance);
        const VectorPolygon output = vectorPolygonLod(polygon, tolerance, budget);
        ASSERT_EQ(output.rings.size(), 3u);
        if (tolerance == 30.0) {
            EXPECT_LT(vectorPolygonLodPointCount(output), vectorPolygonLodPointCount(polygon));
        }
        const Vec3 origin = polygon.rings.front().front();
        GEOSGeometry* shell = vectorPolygonLodGeosRing(context, output.rings[0], origin);
        GEOSGeometry* holes[2] = {vectorPolygonLodGeosRing(context, output.rings[1], origin),
            vectorPolygonLodGeosRing(context, output.rings[2], origin)};
        ASSERT_NE(shell, nullptr);
        GEOSGeometry* geometry = GEOSGeom_createPolygon_r(context, shell, holes, 2);
        ASSERT_NE(geometry, nullptr);
        char* reason = GEOSisValidReason_r(context, geometry);
        EXPECT_EQ(GEOSisValid_r(context, geometry), 1) << reason;
        GEOSFree_r(context, reason);
        GEOSGeom_destroy_r(context, geometry);
    }
    GEOS_finish_r(context);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
