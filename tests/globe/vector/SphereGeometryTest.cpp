#include "globe/vector/SphereGeometry.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

namespace {

using Vantrel3D::GlobeRuntime::cornerRays;
using Vantrel3D::GlobeRuntime::CornerRays;
using Vantrel3D::GlobeRuntime::frustumFootprintBounds;
using Vantrel3D::GlobeRuntime::GeoBox;
using Vantrel3D::GlobeRuntime::GeoBoxFrustumContext;
using Vantrel3D::GlobeRuntime::geoBoxOutsideFrustum;
using Vantrel3D::GlobeRuntime::horizonFrustumBounds;
using Vantrel3D::GlobeRuntime::limitPolarDirection;
using Vantrel3D::GlobeRuntime::localEast;
using Vantrel3D::GlobeRuntime::localNorth;
using Vantrel3D::GlobeRuntime::normalized;
using Vantrel3D::GlobeRuntime::snapBoundsToTileGrid;
using Vantrel3D::GlobeRuntime::snappedOverviewBounds;
using Vantrel3D::GlobeRuntime::sphericalCapBounds;
using Vantrel3D::GlobeRuntime::surfaceCameraPose;
using Vantrel3D::GlobeRuntime::SurfaceCamera;
using Vantrel3D::GlobeRuntime::unitVector;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::viewFootprintBounds;

constexpr double sphereTestPi = std::numbers::pi;

void sphereExpectVec(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

double sphereDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Is the point's longitude inside [west, east] for some turn of 360 degrees?
bool sphereLongitudeInside(double longitude, const GeoBox& box)
{
    for (int turn = -2; turn <= 2; ++turn) {
        const double lon = longitude + 360.0 * turn;
        if (lon >= box.west && lon <= box.east) {
            return true;
        }
    }
    return false;
}

// Where the ray from `eye` along `direction` first meets the sphere of
// `radius`, solved directly from |eye + t d| = radius.
bool sphereRayHit(const Vec3& eye, const Vec3& direction, double radius, Vec3& hit)
{
    const double a = sphereDot(direction, direction);
    const double b = 2.0 * sphereDot(eye, direction);
    const double c = sphereDot(eye, eye) - radius * radius;
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) {
        return false;
    }
    const double t = (-b - std::sqrt(discriminant)) / (2.0 * a);
    if (t <= 0.0) {
        return false;
    }
    hit = {eye.x + direction.x * t, eye.y + direction.y * t, eye.z + direction.z * t};
    return true;
}

TEST(SphereGeometryTest, UnitVectorLimits)
{
    sphereExpectVec(unitVector(0.0, 0.0), {1.0, 0.0, 0.0});
    sphereExpectVec(unitVector(90.0, 0.0), {0.0, 1.0, 0.0});
    sphereExpectVec(unitVector(0.0, 90.0), {0.0, 0.0, 1.0});
    sphereExpectVec(unitVector(-90.0, -45.0), {0.0, -std::sqrt(0.5), -std::sqrt(0.5)});
    EXPECT_NO_THROW(unitVector(180.00001, 0.0));
    EXPECT_NO_THROW(unitVector(-180.00001, 0.0));
    const double refused[][2] = {{180.0001, 0.0}, {0.0, 90.000001}, {0.0, -90.000001}, {std::nan(""), 0.0},
        {0.0, std::nan("")}, {std::numeric_limits<double>::infinity(), 0.0}};
    for (const auto& point : refused) {
        try {
            unitVector(point[0], point[1]);
            ADD_FAILURE() << point[0] << " " << point[1];
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "WGS84 coordinate transformation returned an invalid result.");
        }
    }
}

TEST(SphereGeometryTest, PolarLimitAndLocalFrame)
{
    Vec3 pole{0.0, 0.0, 5.0};
    limitPolarDirection(pole);
    sphereExpectVec(pole, {std::sqrt(1.0 - 0.9962 * 0.9962), 0.0, 0.9962});
    Vec3 south{3.0, 4.0, -100.0};
    limitPolarDirection(south);
    EXPECT_DOUBLE_EQ(south.z, -0.9962);
    EXPECT_NEAR(south.x / south.y, 0.75, 1e-12);
    EXPECT_NEAR(sphereDot(south, south), 1.0, 1e-12);
    Vec3 plain{0.0, 2.0, 0.0};
    limitPolarDirection(plain);
    sphereExpectVec(plain, {0.0, 1.0, 0.0});
    Vec3 zero{};
    limitPolarDirection(zero);
    sphereExpectVec(zero, {});

    sphereExpectVec(normalized({0.0, 0.0, 0.0}), {});
    sphereExpectVec(localEast({1.0, 0.0, 0.0}), {0.0, 1.0, 0.0});
    sphereExpectVec(localNorth({1.0, 0.0, 0.0}), {0.0, 0.0, 1.0});
    sphereExpectVec(localEast({0.0, 0.0, 2.0}), {1.0, 0.0, 0.0});
}

TEST(SphereGeometryTest, PoseOfACameraLookingStraightDown)
{
    SurfaceCamera camera;
    camera.target = unitVector(30.0, 40.0);
    camera.distance = 0.1;
    const auto pose = surfaceCameraPose(camera);
    const Vec3 up = camera.target;
    const Vec3 east = localEast(up);
    sphereExpectVec(pose.forward, {-up.x, -up.y, -up.z});
    sphereExpectVec(pose.right, east);
    sphereExpectVec(pose.up, localNorth(up));
    sphereExpectVec(pose.eye, {up.x * 1.1, up.y * 1.1, up.z * 1.1});

    camera.clearance = 0.05;
    const auto lifted = surfaceCameraPose(camera);
    EXPECT_NEAR(std::sqrt(sphereDot(lifted.eye, lifted.eye)), 1.15, 1e-12);

    SurfaceCamera pole;
    pole.target = {0.0, 0.0, 1.0};
    pole.distance = 0.2;
    pole.pitch = 0.5;
    pole.heading = 1.0;
    const auto polePose = surfaceCameraPose(pole);
    for (const Vec3& axis : {polePose.right, polePose.up, polePose.forward}) {
        EXPECT_NEAR(sphereDot(axis, axis), 1.0, 1e-12);
    }
    EXPECT_NEAR(sphereDot(polePose.right, polePose.up), 0.0, 1e-12);
    EXPECT_NEAR(sphereDot(polePose.right, polePose.forward), 0.0, 1e-12);
    EXPECT_NEAR(sphereDot(polePose.up, polePose.forward), 0.0, 1e-12);

    SurfaceCamera low;
    low.target = unitVector(0.0, 0.0);
    low.distance = 1e-8;
    const auto lowPose = surfaceCameraPose(low);
    EXPECT_DOUBLE_EQ(std::sqrt(sphereDot(lowPose.eye, lowPose.eye)), 1.0000003135711886);
}

TEST(SphereGeometryTest, CapsAtPolesAndAcrossTheAntimeridian)
{
    const auto pole = sphericalCapBounds(unitVector(0.0, 85.0), 10.0 * sphereTestPi / 180.0);
    ASSERT_TRUE(pole);
    EXPECT_EQ(pole->west, -180.0);
    EXPECT_EQ(pole->east, 180.0);
    EXPECT_DOUBLE_EQ(pole->north, 90.0);
    EXPECT_NEAR(pole->south, 75.0, 1e-6);

    const auto east = sphericalCapBounds(unitVector(179.5, 0.0), 1.0 * sphereTestPi / 180.0);
    ASSERT_TRUE(east);
    EXPECT_GT(east->east, 180.0);
    EXPECT_NEAR(east->west, 178.5, 1e-6);

    EXPECT_FALSE(sphericalCapBounds({}, 0.1));
    EXPECT_FALSE(sphericalCapBounds({1.0, 0.0, 0.0}, -0.1));
    EXPECT_FALSE(sphericalCapBounds({1.0, 0.0, 0.0}, std::nan("")));
}

TEST(SphereGeometryTest, FootprintIsInvalidAboveTheHorizonOrWhenRaysMiss)
{
    SurfaceCamera camera;
    camera.target = unitVector(10.0, 45.0);
    camera.distance = 0.05;
    camera.pitch = 1.5; // nearly horizontal: the top rays look above the horizon
    EXPECT_TRUE(viewFootprintBounds(camera, 1.5, 0.0).isEmpty());

    camera.pitch = 1.0;
    camera.distance = 3.0; // far out: the top rays pass beside the globe
    const auto pose = surfaceCameraPose(camera);
    EXPECT_FALSE(frustumFootprintBounds(pose.eye, cornerRays(pose, 1.5), 1.0));

    camera.pitch = 0.0;
    camera.distance = 0.05;
    EXPECT_EQ(viewFootprintBounds(camera, 1.5, 0.0).size(), 4);
    EXPECT_TRUE(viewFootprintBounds(camera, 0.0, 0.0).isEmpty());
    EXPECT_TRUE(viewFootprintBounds(camera, 1.5, std::nan("")).isEmpty());
    EXPECT_TRUE(viewFootprintBounds(camera, 1.5, 6378137.0 * 0.06).isEmpty()) << "eye inside the raised sphere";
}

// Every sampled ray that meets the sphere meets it inside the box.
TEST(SphereGeometryTest, FootprintContainsEveryRayHitOfABruteForceSample)
{
    std::mt19937 random(2330);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::uniform_real_distribution<double> lat(-85.0, 85.0);
    std::uniform_real_distribution<double> distance(0.0005, 0.3);
    std::uniform_real_distribution<double> pitch(0.0, 0.9);
    std::uniform_real_distribution<double> heading(0.0, 2.0 * sphereTestPi);
    const double aspect = 1.6;
    const double t = 0.414213562373095;
    int checkedViews = 0;
    for (int view = 0; view < 200; ++view) {
        SurfaceCamera camera;
        camera.target = unitVector(lon(random), lat(random));
        camera.distance = distance(random);
        camera.pitch = pitch(random);
        camera.heading = heading(random);
        const double radius = 1.0 + (view % 3) * 100.0 / 6378137.0;
        const auto pose = surfaceCameraPose(camera);
        const auto box = frustumFootprintBounds(pose.eye, cornerRays(pose, aspect), radius);
        if (!box) {
            continue;
        }
        ++checkedViews;
        for (int i = 0; i <= 40; ++i) {
            for (int j = 0; j <= 40; ++j) {
                const double sx = -1.0 + i / 20.0;
                const double sy = -1.0 + j / 20.0;
                const Vec3 ray{pose.forward.x + pose.up.x * sy * t + pose.right.x * aspect * sx * t,
                    pose.forward.y + pose.up.y * sy * t + pose.right.y * aspect * sx * t,
                    pose.forward.z + pose.up.z * sy * t + pose.right.z * aspect * sx * t};
                Vec3 hit;
                if (!sphereRayHit(pose.eye, ray, radius, hit)) {
                    continue;
                }
                const double hitLat = std::atan2(hit.z, std::hypot(hit.x, hit.y)) * 180.0 / sphereTestPi;
                const double hitLon = std::atan2(hit.y, hit.x) * 180.0 / sphereTestPi;
                ASSERT_GE(hitLat, box->south - 1e-9) << view << " " << i << " " << j;
                ASSERT_LE(hitLat, box->north + 1e-9) << view << " " << i << " " << j;
                ASSERT_TRUE(sphereLongitudeInside(hitLon, *box))
                    << view << " " << i << " " << j << " lon " << hitLon << " box " << box->west << " " << box->east;
            }
        }
    }
    EXPECT_GT(checkedViews, 150);
}

TEST(SphereGeometryTest, HorizonCoverageContainsTheVisibleShell)
{
    std::mt19937 random(2331);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::uniform_real_distribution<double> lat(-80.0, 80.0);
    std::uniform_real_distribution<double> pitch(0.0, 1.4);
    const double aspect = 1.5;
    const double t = 0.414213562373095;
    for (int view = 0; view < 40; ++view) {
        SurfaceCamera camera;
        camera.target = unitVector(lon(random), lat(random));
        camera.distance = 0.02 + view * 0.01;
        camera.pitch = pitch(random);
        const auto pose = surfaceCameraPose(camera);
        const auto box = horizonFrustumBounds(pose.eye, cornerRays(pose, aspect), 1.0, 1.0 + 1000.0 / 6378137.0);
        ASSERT_TRUE(box) << view;
        for (int i = 0; i <= 24; ++i) {
            for (int j = 0; j <= 24; ++j) {
                const double sx = -1.0 + i / 12.0;
                const double sy = -1.0 + j / 12.0;
                const Vec3 ray{pose.forward.x + pose.up.x * sy * t + pose.right.x * aspect * sx * t,
                    pose.forward.y + pose.up.y * sy * t + pose.right.y * aspect * sx * t,
                    pose.forward.z + pose.up.z * sy * t + pose.right.z * aspect * sx * t};
                Vec3 hit;
                if (!sphereRayHit(pose.eye, ray, 1.0, hit)) {
                    continue;
                }
                const double hitLat = std::atan2(hit.z, std::hypot(hit.x, hit.y)) * 180.0 / sphereTestPi;
                const double hitLon = std::atan2(hit.y, hit.x) * 180.0 / sphereTestPi;
                ASSERT_GE(hitLat, box->south - 1e-9) << view;
                ASSERT_LE(hitLat, box->north + 1e-9) << view;
                ASSERT_TRUE(sphereLongitudeInside(hitLon, *box)) << view << " lon " << hitLon;
            }
        }
    }
}

TEST(SphereGeometryTest, DegenerateRaysGiveTheWholeHorizonCap)
{
    const Vec3 eye{1.2, 0.0, 0.0};
    const Vec3 down{-1.0, 0.0, 0.0};
    // Two rays coincide: only three side planes can be formed.
    const CornerRays rays{Vec3{-1.0, -0.1, -0.1}, Vec3{-1.0, 0.1, -0.1}, Vec3{-1.0, 0.0, 0.1}, Vec3{-1.0, 0.0, 0.1}};
    const auto box = horizonFrustumBounds(eye, rays, 1.0, 1.0);
    const auto cap = sphericalCapBounds(eye, std::acos(1.0 / 1.2));
    ASSERT_TRUE(box);
    ASSERT_TRUE(cap);
    EXPECT_DOUBLE_EQ(box->west, cap->west);
    EXPECT_DOUBLE_EQ(box->east, cap->east);
    EXPECT_DOUBLE_EQ(box->south, cap->south);
    EXPECT_DOUBLE_EQ(box->north, cap->north);
    (void)down;

    EXPECT_FALSE(horizonFrustumBounds(eye, rays, 1.3, 1.4)) << "eye below the shell";
    EXPECT_FALSE(horizonFrustumBounds(eye, rays, 1.0, 0.9));

    // Without planes nothing is outside.
    EXPECT_FALSE(geoBoxOutsideFrustum(GeoBoxFrustumContext{}, GeoBox{0.0, 0.0, 1.0, 1.0}));
    GeoBoxFrustumContext context;
    context.planes.push_back({1.0, 0.0, 0.0}); // keeps x above the eye's
    context.eye = {0.5, 0.0, 0.0};
    EXPECT_TRUE(geoBoxOutsideFrustum(context, GeoBox{170.0, -5.0, 175.0, 5.0}));
    EXPECT_FALSE(geoBoxOutsideFrustum(context, GeoBox{-5.0, -5.0, 5.0, 5.0}));
}

TEST(SphereGeometryTest, SnappedBoundsNeverEmptyForAValidBox)
{
    // Inside one 45 by 22.5 degree tile of level 3.
    const QJsonArray snapped = snappedOverviewBounds(QJsonArray{10.0, 10.0, 11.0, 11.0});
    ASSERT_EQ(snapped.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(snapped[i].toDouble()));
    }
    EXPECT_LE(snapped[0].toDouble(), 10.0);
    EXPECT_LE(snapped[1].toDouble(), 10.0);
    EXPECT_GE(snapped[2].toDouble(), 11.0);
    EXPECT_GE(snapped[3].toDouble(), 11.0);
    const double tileWidth = 360.0 / 512.0; // level 9: 2 tiles of 0.703 degrees
    EXPECT_NEAR(snapped[2].toDouble() - snapped[0].toDouble(), 2 * tileWidth, 1e-9);

    std::mt19937 random(2332);
    std::uniform_real_distribution<double> west(-400.0, 400.0);
    std::uniform_real_distribution<double> width(1e-6, 360.0);
    std::uniform_real_distribution<double> south(-90.0, 89.0);
    for (int i = 0; i < 500; ++i) {
        const double w = west(random);
        const double s = south(random);
        const double n = std::min(90.0, s + width(random) / 2.0);
        const auto box = snapBoundsToTileGrid({w, s, w + width(random), n}, 8);
        ASSERT_TRUE(box);
        EXPECT_LT(box->west, box->east);
        EXPECT_LT(box->south, box->north);
    }
    const auto world = snapBoundsToTileGrid({-180.0, -90.0, 180.0, 90.0}, 8);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->west, -180.0);
    EXPECT_EQ(world->east, 180.0);
    EXPECT_FALSE(snapBoundsToTileGrid({0.0, 0.0, 1.0, 1.0}, 0));
    EXPECT_FALSE(snapBoundsToTileGrid({0.0, 0.0, 1.0, 1.0}, 65));
    EXPECT_TRUE(snappedOverviewBounds(QJsonArray{0.0, 0.0, 1.0}).isEmpty());
    EXPECT_TRUE(snappedOverviewBounds(QJsonArray{0.0, 1.0, 1.0, 1.0}).isEmpty());
}

} // namespace
