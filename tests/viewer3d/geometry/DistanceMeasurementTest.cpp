#include "viewer3d/geometry/DistanceMeasurement.h"

#include "ExceptionText.h"

#include <GeographicLib/UTMUPS.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vantrel3D;
using Vantrel3DTest::messageOf;

namespace {

MeasurementPoint at(double longitude, double latitude, double pointHeight = 0.0, bool known = true)
{
    return {{longitude, latitude, 0.0}, pointHeight, known};
}

double utmGridDistance(int zone, const MeasurementPoint& a, const MeasurementPoint& b)
{
    bool north = false;
    int usedZone = 0;
    double ax = 0, ay = 0, bx = 0, by = 0;
    GeographicLib::UTMUPS::Forward(a.position.latitude, a.position.longitude, usedZone, north, ax, ay, zone);
    GeographicLib::UTMUPS::Forward(b.position.latitude, b.position.longitude, usedZone, north, bx, by, zone);
    return std::hypot(bx - ax, by - ay);
}

} // namespace

TEST(DistanceMeasurement, GeodesicKnownPairs)
{
    const SceneReference scene;
    struct Case {
        MeasurementPoint a;
        MeasurementPoint b;
        double metres;
        double tolerance;
    };
    const Case cases[] = {
        // One degree along the equator is an arc of the equatorial circle.
        {at(0, 0), at(1, 0), 6378137.0 * M_PI / 180.0, 1e-6},
        // The meridian quadrant of WGS84.
        {at(0, 0), at(0, 90), 10001965.729, 1e-3},
        // Across the antimeridian.
        {at(179.5, 0), at(-179.5, 0), 6378137.0 * M_PI / 180.0, 1e-6},
        {at(10, 45), at(10, 45), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const DistanceResult r = measureDistance(scene, c.a, c.b, HorizontalDistance::Geodesic);
        EXPECT_NEAR(r.horizontal, c.metres, c.tolerance);
        EXPECT_EQ(r.method, QStringLiteral("WGS84 ellipsoid geodesic"));
    }
}

TEST(DistanceMeasurement, StraightVerticalAndHeightFlags)
{
    const SceneReference scene;
    const DistanceResult r = measureDistance(scene, at(0, 0, 100.0, true), at(0, 0.5, 140.0, false),
        HorizontalDistance::Geodesic);
    EXPECT_EQ(r.vertical, 40.0);
    EXPECT_FALSE(r.heightsKnown);
    const Vec3d ea = SceneReference::geodeticToEcef({0, 0, 0});
    const Vec3d eb = SceneReference::geodeticToEcef({0, 0.5, 0});
    EXPECT_DOUBLE_EQ(r.straight, std::hypot(eb.x - ea.x, eb.y - ea.y, eb.z - ea.z));
    EXPECT_LT(r.straight, r.horizontal);
    EXPECT_TRUE(measureDistance(scene, at(0, 0), at(0, 1), HorizontalDistance::Geodesic).heightsKnown);
}

TEST(DistanceMeasurement, UtmAgreesWithGeographicLib)
{
    struct Case {
        Geodetic origin;
        MeasurementPoint a;
        MeasurementPoint b;
        int zone;
        const char* method;
    };
    const Case cases[] = {
        {{9.0, 45.0, 0.0}, at(8.2, 45.1), at(10.9, 46.3), 32, "WGS84 / UTM 32N (EPSG:32632), grid distance"},
        {{-70.6, -33.4, 500.0}, at(-71.0, -33.5), at(-70.2, -33.0), 19, "WGS84 / UTM 19S (EPSG:32719), grid distance"},
        {{180.0, 10.0, 0.0}, at(179.0, 10.0), at(179.9, 11.0), 60, "WGS84 / UTM 60N (EPSG:32660), grid distance"},
        {{-180.0, 0.0, 0.0}, at(-178.0, 0.5), at(-177.5, 0.0), 1, "WGS84 / UTM 1N (EPSG:32601), grid distance"},
    };
    for (const Case& c : cases) {
        const SceneReference scene(c.origin);
        const DistanceResult r = measureDistance(scene, c.a, c.b, HorizontalDistance::SceneUtm);
        EXPECT_NEAR(r.horizontal, utmGridDistance(c.zone, c.a, c.b), 1e-3) << c.method;
        EXPECT_EQ(r.method, QString::fromUtf8(c.method));
    }
    // Any non-zero mode selects the grid.
    const SceneReference scene({9.0, 45.0, 0.0});
    EXPECT_EQ(measureDistance(scene, at(8, 45), at(9, 45), static_cast<HorizontalDistance>(7)).method,
        QStringLiteral("WGS84 / UTM 32N (EPSG:32632), grid distance"));
}

TEST(DistanceMeasurement, Refusals)
{
    const std::string coverage = "Outside UTM latitude coverage. Select geodesic distance.";
    const std::string zone = "Point outside the scene UTM zone. Select geodesic distance.";
    const std::string invalid = "Invalid WGS84 longitude/latitude/height.";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Geodetic origin;
        MeasurementPoint a;
        MeasurementPoint b;
        HorizontalDistance mode;
        std::string message;
    };
    const Case cases[] = {
        {{9, 45, 0}, at(3.5, 45), at(9, 45), HorizontalDistance::SceneUtm, zone},
        {{9, 45, 0}, at(9, 45), at(12.01, 45), HorizontalDistance::SceneUtm, zone},
        {{9, 45, 0}, at(9, 45), at(12.0, 45), HorizontalDistance::SceneUtm, "no exception"},
        {{9, 45, 0}, at(9, 45), at(9, -1), HorizontalDistance::SceneUtm, zone},
        {{9, 45, 0}, at(9, 85), at(9, 45), HorizontalDistance::SceneUtm, coverage},
        {{9, -81, 0}, at(9, 45), at(9, 45), HorizontalDistance::SceneUtm, coverage},
        {{9, 84, 0}, at(9, 84), at(9, 80), HorizontalDistance::SceneUtm, "no exception"},
        {{9, 45, 0}, at(9, 85), at(9, 45), HorizontalDistance::Geodesic, "no exception"},
        {{9, 45, 0}, at(9, 95), at(9, 45), HorizontalDistance::Geodesic, invalid},
        {{9, 45, 0}, at(181, 0), at(9, 45), HorizontalDistance::SceneUtm, invalid},
        {{9, 45, 0}, at(9, 45, nan), at(9, 45), HorizontalDistance::Geodesic, "Invalid endpoint height."},
        {{9, 45, 0}, at(9, 45, 1e308), at(9, 45, -1e308), HorizontalDistance::Geodesic, "Invalid endpoint height."},
    };
    for (const Case& c : cases) {
        const SceneReference scene(c.origin);
        EXPECT_EQ(messageOf([&] { measureDistance(scene, c.a, c.b, c.mode); }), c.message);
    }
    // An origin changed to a bad longitude after construction is refused, not used.
    SceneReference changed({9, 45, 0});
    changed.origin.longitude = nan;
    EXPECT_EQ(messageOf([&] { measureDistance(changed, at(9, 45), at(9, 46), HorizontalDistance::SceneUtm); }),
        invalid);
}
