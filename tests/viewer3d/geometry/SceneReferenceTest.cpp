#include "viewer3d/geometry/SceneReference.h"

#include "tests/support/TestNumbers.h"

#include "ExceptionText.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using Vantrel3D::Geodetic;
using Vantrel3D::SceneReference;
using Vantrel3D::Vec3d;

using Vantrel3DTest::messageOf;

namespace {

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;
constexpr double degreeTolerance = 1e-9;
constexpr double metreTolerance = 1e-6;

double longitudeDifference(double a, double b)
{
    return std::abs(std::remainder(a - b, 360.0));
}

} // namespace

TEST(SceneReference, GeodeticToEcefMatchesGeographicLibOnAGrid)
{
    const auto& earth = GeographicLib::Geocentric::WGS84();
    for (double lat = -90.0; lat <= 90.0; lat += 7.5) {
        for (double lon = -180.0; lon <= 180.0; lon += 15.0) {
            for (double h : {-1000.0, 0.0, 250.0, 8848.0, 100000.0}) {
                double x = 0, y = 0, z = 0;
                earth.Forward(lat, lon, h, x, y, z);
                const Vec3d ecef = SceneReference::geodeticToEcef({lon, lat, h});
                EXPECT_NEAR(ecef.x, x, metreTolerance) << lat << " " << lon << " " << h;
                EXPECT_NEAR(ecef.y, y, metreTolerance) << lat << " " << lon << " " << h;
                EXPECT_NEAR(ecef.z, z, metreTolerance) << lat << " " << lon << " " << h;

                const Geodetic back = SceneReference::ecefToGeodetic(ecef);
                double rlat = 0, rlon = 0, rh = 0;
                earth.Reverse(x, y, z, rlat, rlon, rh);
                EXPECT_NEAR(back.latitude, rlat, degreeTolerance);
                EXPECT_NEAR(back.height, rh, metreTolerance);
                EXPECT_NEAR(back.latitude, lat, degreeTolerance);
                EXPECT_NEAR(back.height, h, metreTolerance);
                if (std::abs(lat) < 90.0) {
                    EXPECT_LT(longitudeDifference(back.longitude, lon), degreeTolerance);
                    EXPECT_LT(longitudeDifference(back.longitude, rlon), degreeTolerance);
                }
            }
        }
    }
}

TEST(SceneReference, EnuAndRenderRoundTripMatchesLocalCartesian)
{
    const Geodetic origins[] = {{0.0, 0.0, 0.0}, {9.0, 45.0, 320.0}, {-122.4, 37.8, -30.0},
        {151.2, -33.9, 58.0}, {179.9, 71.5, 1200.0}, {-45.0, -89.0, 2800.0}};
    for (const Geodetic& origin : origins) {
        const SceneReference scene(origin);
        GeographicLib::LocalCartesian local(origin.latitude, origin.longitude, origin.height,
            GeographicLib::Geocentric::WGS84());
        for (double dLat = -0.8; dLat <= 0.8; dLat += 0.4) {
            for (double dLon = -1.2; dLon <= 1.2; dLon += 0.6) {
                for (double h : {-1000.0, 0.0, 1500.0, 100000.0}) {
                    const double lat = std::clamp(origin.latitude + dLat, -90.0, 90.0);
                    const double lon = std::remainder(origin.longitude + dLon, 360.0);
                    double e = 0, n = 0, u = 0;
                    local.Forward(lat, lon, h, e, n, u);
                    const Vec3d enu = scene.toEnu({lon, lat, h});
                    EXPECT_NEAR(enu.x, e, metreTolerance);
                    EXPECT_NEAR(enu.y, n, metreTolerance);
                    EXPECT_NEAR(enu.z, u, metreTolerance);

                    const Vec3d render = scene.toRender(enu, 1.0);
                    const Geodetic back = scene.fromEnu(scene.fromRender(render, 1.0));
                    double rlat = 0, rlon = 0, rh = 0;
                    local.Reverse(e, n, u, rlat, rlon, rh);
                    EXPECT_NEAR(back.latitude, lat, degreeTolerance);
                    EXPECT_NEAR(back.latitude, rlat, degreeTolerance);
                    EXPECT_LT(longitudeDifference(back.longitude, lon), degreeTolerance);
                    EXPECT_LT(longitudeDifference(back.longitude, rlon), degreeTolerance);
                    EXPECT_NEAR(back.height, h, metreTolerance);
                    EXPECT_NEAR(back.height, rh, metreTolerance);
                }
            }
        }
    }
}

TEST(SceneReference, FrameRowsFollowTheOrigin)
{
    const SceneReference scene({90.0, 0.0, 0.0});
    EXPECT_NEAR(scene.east.x, -1.0, 1e-15);
    EXPECT_NEAR(scene.east.y, 0.0, 1e-15);
    EXPECT_NEAR(scene.up.y, 1.0, 1e-15);
    EXPECT_NEAR(scene.north.z, 1.0, 1e-15);
    EXPECT_NEAR(scene.ecefOrigin.y, 6378137.0, 1e-6);
    EXPECT_EQ(scene.renderScale, 1.0);
    EXPECT_TRUE(scene.terrainCrs.isEmpty());
    EXPECT_TRUE(scene.imageryCrs.isEmpty());

    const SceneReference defaults;
    EXPECT_EQ(defaults.origin.longitude, 0.0);
    EXPECT_EQ(defaults.ecefOrigin.x, 6378137.0);
}

TEST(SceneReference, GeodeticBounds)
{
    struct Case {
        Geodetic position;
        bool valid;
    };
    const Case cases[] = {
        {{180.0, -90.0, 0.0}, true},
        {{-180.0, 90.0, 0.0}, true},
        {{0.0, 0.0, -10000.0}, true},
        {{0.0, 0.0, 1e7}, true},
        {{180.000001, 0.0, 0.0}, false},
        {{-180.000001, 0.0, 0.0}, false},
        {{0.0, 90.000001, 0.0}, false},
        {{0.0, 0.0, NaN}, false},
        {{0.0, Inf, 0.0}, false},
        {{NaN, 0.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(SceneReference::geodeticToEcef(c.position));
        } else {
            EXPECT_EQ(messageOf([&] { SceneReference::geodeticToEcef(c.position); }),
                "Invalid WGS84 longitude/latitude/height.");
            EXPECT_EQ(messageOf([&] { SceneReference scene(c.position); }),
                "Invalid WGS84 longitude/latitude/height.");
        }
    }
    const Vec3d equator = SceneReference::geodeticToEcef({0.0, 0.0, 0.0});
    EXPECT_EQ(equator.x, 6378137.0);
    EXPECT_EQ(equator.y, 0.0);
    EXPECT_EQ(equator.z, 0.0);
    const Vec3d pole = SceneReference::geodeticToEcef({0.0, 90.0, 0.0});
    EXPECT_NEAR(pole.x, 0.0, 1e-9);
    EXPECT_NEAR(pole.z, 6356752.314245179, 1e-8);
}

TEST(SceneReference, PolarBranchAndCentre)
{
    const Geodetic north = SceneReference::ecefToGeodetic({0.0, 0.0, 6356752.314245179});
    EXPECT_EQ(north.longitude, 0.0);
    EXPECT_EQ(north.latitude, 90.0);
    EXPECT_EQ(north.height, 0.0);

    const Geodetic south = SceneReference::ecefToGeodetic({0.0, 0.0, -6356752.314245179 - 100.0});
    EXPECT_EQ(south.latitude, -90.0);
    EXPECT_NEAR(south.height, 100.0, 1e-9);

    const Geodetic nearPole = SceneReference::ecefToGeodetic({5e-9, 0.0, 6356752.314245179});
    EXPECT_EQ(nearPole.latitude, 90.0);

    EXPECT_EQ(messageOf([] { SceneReference::ecefToGeodetic({0.5, 0.0, 0.0}); }),
        "ECEF coordinate too close to Earth's centre.");
    EXPECT_EQ(messageOf([] { SceneReference::ecefToGeodetic({0.6, 0.0, 0.8}); }),
        "ECEF coordinate too close to Earth's centre.");
    EXPECT_EQ(messageOf([] { SceneReference::ecefToGeodetic({NaN, 0.0, 0.0}); }), "Invalid ECEF coordinate.");
    EXPECT_EQ(messageOf([] { SceneReference::ecefToGeodetic({0.0, 0.0, Inf}); }), "Invalid ECEF coordinate.");
    const SceneReference scene;
    EXPECT_EQ(messageOf([&] { scene.fromEnu({0.0, NaN, 0.0}); }), "Invalid ECEF coordinate.");
}

TEST(SceneReference, LongitudeLatitudeAloneMatchTheFullConversion)
{
    const SceneReference reference(Geodetic{15.25, 46.5, 320.0});
    const Vec3d cases[] = {
        {4510000.0, 1230000.0, 4480000.0}, {-2700000.0, -4300000.0, 3850000.0}, {6378137.0, 0.0, 0.0},
        {0.0, 0.0, 6356752.314245179},     {5e-9, 0.0, -6356852.0},             {1.0, 1.0, 1.0},
    };
    for (const Vec3d& ecef : cases) {
        const Geodetic full = SceneReference::ecefToGeodetic(ecef);
        const auto alone = SceneReference::ecefToLongitudeLatitude(ecef);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(alone[0]), std::bit_cast<std::uint64_t>(full.longitude));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(alone[1]), std::bit_cast<std::uint64_t>(full.latitude));
        const Vec3d enu = reference.ecefToEnu(ecef);
        const auto fromEnu = reference.longitudeLatitudeFromEnu(enu);
        const Geodetic fullFromEnu = reference.fromEnu(enu);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fromEnu[0]), std::bit_cast<std::uint64_t>(fullFromEnu.longitude));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fromEnu[1]), std::bit_cast<std::uint64_t>(fullFromEnu.latitude));
    }
    EXPECT_EQ(messageOf([] { SceneReference::ecefToLongitudeLatitude({0.5, 0.0, 0.0}); }),
              messageOf([] { SceneReference::ecefToGeodetic({0.5, 0.0, 0.0}); }));
    EXPECT_EQ(messageOf([] { SceneReference::ecefToLongitudeLatitude({NaN, 0.0, 0.0}); }), "Invalid ECEF coordinate.");
}

TEST(SceneReference, EnuNearTheOrigin)
{
    const SceneReference scene({0.0, 0.0, 0.0});
    const Vec3d above = scene.toEnu({0.0, 0.0, 10.0});
    EXPECT_NEAR(above.x, 0.0, 1e-9);
    EXPECT_NEAR(above.y, 0.0, 1e-9);
    EXPECT_NEAR(above.z, 10.0, 1e-9);
    const Vec3d east = scene.toEnu({0.001, 0.0, 0.0});
    EXPECT_NEAR(east.x, 111.3, 0.1);
    EXPECT_NEAR(east.y, 0.0, 1e-9);
}

TEST(SceneReference, RenderFrame)
{
    SceneReference scene;
    const Vec3d render = scene.toRender({1.0, 2.0, 3.0}, 2.0);
    EXPECT_EQ(render.x, 1.0);
    EXPECT_EQ(render.y, 6.0);
    EXPECT_EQ(render.z, -2.0);
    const Vec3d enu = scene.fromRender(render, 2.0);
    EXPECT_EQ(enu.x, 1.0);
    EXPECT_EQ(enu.y, 2.0);
    EXPECT_EQ(enu.z, 3.0);

    scene.renderScale = 0.5;
    const Vec3d scaled = scene.toRender({4.0, 2.0, 8.0}, 1.0);
    EXPECT_EQ(scaled.x, 2.0);
    EXPECT_EQ(scaled.y, 4.0);
    EXPECT_EQ(scaled.z, -1.0);

    for (double heightScale : {0.0, -1.0, NaN, Inf}) {
        EXPECT_EQ(messageOf([&] { scene.toRender({}, heightScale); }), "Invalid display scale.");
        EXPECT_EQ(messageOf([&] { scene.fromRender({}, heightScale); }), "Invalid display scale.");
    }
    for (double renderScale : {0.0, -2.0, NaN}) {
        scene.renderScale = renderScale;
        EXPECT_EQ(messageOf([&] { scene.toRender({}, 1.0); }), "Invalid display scale.");
        EXPECT_EQ(messageOf([&] { scene.fromRender({}, 1.0); }), "Invalid display scale.");
    }
}

TEST(SceneReference, CopiesAndMovesKeepEveryMember)
{
    SceneReference scene({9.0, 45.0, 100.0});
    scene.terrainCrs = QStringLiteral("EPSG:32632");
    scene.imageryCrs = QStringLiteral("EPSG:3857");
    scene.terrainHeight.unit = QStringLiteral("ft");
    scene.renderScale = 0.25;

    SceneReference copy(scene);
    EXPECT_EQ(copy.terrainCrs, scene.terrainCrs);
    EXPECT_EQ(copy.terrainHeight.unit, QStringLiteral("ft"));
    EXPECT_EQ(copy.ecefOrigin.z, scene.ecefOrigin.z);
    EXPECT_EQ(copy.north.x, scene.north.x);

    SceneReference moved(std::move(copy));
    EXPECT_EQ(moved.imageryCrs, QStringLiteral("EPSG:3857"));
    SceneReference assigned;
    assigned = moved;
    EXPECT_EQ(assigned.renderScale, 0.25);
    EXPECT_EQ(assigned.origin.latitude, 45.0);
    SceneReference moveAssigned;
    moveAssigned = std::move(assigned);
    EXPECT_EQ(moveAssigned.up.z, scene.up.z);
}
