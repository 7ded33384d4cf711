// Camera geometry, drag solver, zoom damping, navigation speed and terrain
// clearance of the runtime renderer, on renderers without a window or device.

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/Terrarium.h"
#include "tests/globe/renderer/SphereGroundRenderer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

namespace CameraGeometryTests {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntime::DecodedTile; // not the prototype's global twins
using Vantrel3D::GlobeRuntime::TileKey;
using Vantrel3D::GlobeRuntime::TileReader;
using Vantrel3D::GlobeRuntimeTest::cameraAt;
using Vantrel3D::GlobeRuntimeTest::distanceBetween;
using Vantrel3D::GlobeRuntimeTest::SphereGroundRenderer;

constexpr double R = 6378137.0;
constexpr double kPoleZ = 0.9962;
constexpr double kHalfRoot = 1.6487212707001282; // e^0.5

Vec3 sum(const Vec3& a, const Vec3& b, double s = 1.0)
{
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}

double eyeAltitudeMetres(const SurfaceCamera& camera)
{
    const Vec3 eye = surfaceCameraPose(camera).eye;
    return (std::hypot(eye.x, eye.y, eye.z) - 1.0) * R;
}

RuntimeOptions optionsWith(const SurfaceCamera& camera, bool terrain)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    options.terrainEnabled = terrain;
    options.initialCamera = camera;
    return options;
}

TEST(SurfaceCameraGeometryTest, ProjectionOfKnownPointsAndRefusals)
{
    const SurfaceCamera camera = cameraAt(0.0, 0.0, 10000.0);
    const QSizeF size(400.0, 300.0);
    const Vec3 target = camera.target;
    const auto centre = SphereGroundRenderer::projectToScreen(camera, target, size);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x(), 200.0, 1e-6);
    EXPECT_NEAR(centre->y(), 150.0, 1e-6);

    // East by distance x tan(pi/8) at the target's depth lands half a
    // height right of the centre; north lands half a height up.
    const double k = camera.distance * std::tan(std::numbers::pi / 8.0);
    const auto east = SphereGroundRenderer::projectToScreen(camera, sum(target, localEast(target), k), size);
    const auto north = SphereGroundRenderer::projectToScreen(camera, sum(target, localNorth(target), k), size);
    ASSERT_TRUE(east && north);
    EXPECT_NEAR(east->x(), 350.0, 1e-6);
    EXPECT_NEAR(east->y(), 150.0, 1e-6);
    EXPECT_NEAR(north->x(), 200.0, 1e-6);
    EXPECT_NEAR(north->y(), 0.0, 1e-6);

    const Vec3 behind = sum(target, target, 2.0 * camera.distance);
    EXPECT_FALSE(SphereGroundRenderer::projectToScreen(camera, behind, size));
    EXPECT_FALSE(SphereGroundRenderer::projectToScreen(camera, target, QSizeF(0.0, 300.0)));
    EXPECT_FALSE(SphereGroundRenderer::projectToScreen(camera, target, QSizeF(400.0, -1.0)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SphereGroundRenderer::projectToScreen(camera, Vec3{nan, 0.0, 0.0}, size));
}

TEST(SurfaceCameraGeometryTest, DampedZoomFactorStaysWithinHalfAnExponent)
{
    struct Case {
        double factor;
        double speed;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{nan, 1.0, 1.0}, Case{inf, 1.0, 1.0}, Case{0.0, 1.0, 1.0}, Case{-2.0, 1.0, 1.0},
             Case{0.9, 1.0, 0.9}, Case{1.2, 1.0, 1.2}, Case{100.0, 1.0, kHalfRoot}, Case{0.01, 1.0, 1.0 / kHalfRoot},
             Case{100.0, 0.5, std::exp(0.25)}, Case{0.9, 0.05, std::exp(0.05 * std::log(0.9))}}) {
        EXPECT_NEAR(SphereGroundRenderer::dampedZoomFactor(c.factor, c.speed), c.expected, 1e-12)
            << c.factor << " at speed " << c.speed;
    }
}

TEST(SurfaceCameraGeometryTest, SolverPutsTheAnchorOnTheTargetPixelOrLeavesTheCamera)
{
    const QSizeF size(640.0, 480.0);
    for (const SurfaceCamera& start :
        {cameraAt(10.0, 45.0, 20000.0), cameraAt(-70.0, -30.0, 5000.0, 0.9, 2.0), cameraAt(120.0, 80.0, 1e6, 0.4)}) {
        const Vec3 anchor = start.target;
        SurfaceCamera camera = start;
        ASSERT_TRUE(SphereGroundRenderer::solveCameraForAnchor(camera, anchor, QPointF(380.0, 200.0), size));
        const auto at = SphereGroundRenderer::projectToScreen(camera, anchor, size);
        ASSERT_TRUE(at);
        EXPECT_LT(std::hypot(at->x() - 380.0, at->y() - 200.0), 0.15);
        EXPECT_EQ(camera.distance, start.distance);
        EXPECT_EQ(camera.pitch, start.pitch);
        EXPECT_EQ(camera.heading, start.heading);
        EXPECT_LE(std::abs(camera.target.z), kPoleZ);
    }

    // Behind the eye, a pixel out of reach of one step, a zero viewport: the
    // camera is left as it was.
    const SurfaceCamera start = cameraAt(10.0, 45.0, 20000.0);
    const Vec3 behind = sum(start.target, start.target, 1.0);
    const Vec3 far = unitVector(100.0, 0.0);
    struct Refusal {
        Vec3 anchor;
        QPointF pixel;
        QSizeF size;
    };
    for (const Refusal& r : {Refusal{behind, QPointF(320.0, 240.0), size},
             Refusal{start.target, QPointF(1e7, 240.0), size}, Refusal{far, QPointF(320.0, 240.0), size},
             Refusal{start.target, QPointF(10.0, 10.0), QSizeF()}}) {
        SurfaceCamera camera = start;
        EXPECT_FALSE(SphereGroundRenderer::solveCameraForAnchor(camera, r.anchor, r.pixel, r.size));
        EXPECT_EQ(camera.target.x, start.target.x);
        EXPECT_EQ(camera.target.y, start.target.y);
        EXPECT_EQ(camera.target.z, start.target.z);
    }
}

TEST(SurfaceCameraGeometryTest, RetargetKeepsTheEyeAndRefusesOutsideItsLimits)
{
    // Eye 0.1 R above (1, 0, 0) looking straight down, heading 0.7.
    SurfaceCamera start;
    start.target = Vec3{1.0, 0.0, 0.0};
    start.distance = 0.1;
    start.heading = 0.7;
    const Vec3 eye = surfaceCameraPose(start).eye;

    SurfaceCamera camera = start;
    const Vec3 point{std::cos(0.1) * (1.0 + 500.0 / R), std::sin(0.1) * (1.0 + 500.0 / R), 0.0};
    ASSERT_TRUE(SphereGroundRenderer::retargetCamera(camera, point));
    EXPECT_LT(distanceBetween(surfaceCameraPose(camera).eye, eye), 1e-9);
    EXPECT_NEAR(camera.targetHeight, 500.0, 1e-6);
    EXPECT_NEAR(camera.target.x, std::cos(0.1), 1e-12);
    EXPECT_NEAR(camera.distance, distanceBetween(point, eye), 1e-12);
    EXPECT_EQ(camera.clearance, 0.0);
    EXPECT_GT(camera.pitch, 0.0);

    // Straight below: pitch 0 and the old heading carries over.
    camera = start;
    ASSERT_TRUE(SphereGroundRenderer::retargetCamera(camera, Vec3{1.0, 0.0, 0.0}));
    EXPECT_EQ(camera.pitch, 0.0);
    EXPECT_NEAR(camera.heading, 0.7, 1e-12);

    struct Refusal {
        const char* why;
        Vec3 point;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Refusal& r : {
             Refusal{"pitch above 1.4 near the horizon", Vec3{std::cos(0.42), std::sin(0.42), 0.0}},
             Refusal{"nearly straight down: the eye would move by 5.5e-9 R", Vec3{std::cos(5e-9), std::sin(5e-9), 0.0}},
             Refusal{"height above 100 km", Vec3{1.0 + 100001.0 / R, 0.0, 0.0}},
             Refusal{"height below -10 km", Vec3{1.0 - 10001.0 / R, 0.0, 0.0}},
             Refusal{"not finite", Vec3{nan, 0.0, 0.0}},
         }) {
        camera = start;
        EXPECT_FALSE(SphereGroundRenderer::retargetCamera(camera, r.point)) << r.why;
        EXPECT_EQ(camera.target.x, 1.0) << r.why;
        EXPECT_EQ(camera.heading, 0.7) << r.why;
    }
    // Accepted just inside: pitch about 0.86 rad.
    camera = start;
    EXPECT_TRUE(SphereGroundRenderer::retargetCamera(camera, Vec3{std::cos(0.1), std::sin(0.1), 0.0}));

    SurfaceCamera polar = cameraAt(0.0, 84.0, 50000.0);
    EXPECT_FALSE(SphereGroundRenderer::retargetCamera(polar, unitVector(0.0, 85.5))) << "beyond |z| 0.9962";
    SurfaceCamera low = cameraAt(0.0, 0.0, 500.0);
    EXPECT_FALSE(SphereGroundRenderer::retargetCamera(low, Vec3{1.0 + 499.5 / R, 0.0, 0.0})) << "closer than 1 m";
    EXPECT_TRUE(SphereGroundRenderer::retargetCamera(low, Vec3{1.0 + 498.5 / R, 0.0, 0.0}));
    SurfaceCamera far = start;
    far.distance = 8.9;
    EXPECT_FALSE(SphereGroundRenderer::retargetCamera(far, Vec3{-1.0, 0.0, 0.0})) << "farther than 9 R";
}

TEST(SurfaceCameraNavigationTest, ScreenSpacePanStopsShortOfThePoles)
{
    for (const double sign : {1.0, -1.0}) {
        SurfaceCamera start = cameraAt(30.0, sign * 78.0, 600000.0);
        SphereGroundRenderer renderer(nullptr, optionsWith(start, false));
        renderer.setFrameViewport(768.0f);
        double previous = renderer.camera().target.z;
        for (int i = 0; i < 200; ++i) {
            renderer.pan(5.0f, float(sign * 80.0)); // forward along heading 0 is north
            const double z = renderer.camera().target.z;
            ASSERT_LE(std::abs(z), kPoleZ + 1e-15) << "step " << i;
            ASSERT_GE(sign * z, sign * previous - 1e-12) << "step " << i;
            previous = z;
        }
        EXPECT_NEAR(sign * renderer.camera().target.z, kPoleZ, 1e-12);
        EXPECT_EQ(renderer.redrawFrames(), 6);
    }

    // Dragging right moves the target west, dragging down moves it north.
    SphereGroundRenderer renderer(nullptr, optionsWith(cameraAt(0.0, 0.0, 100000.0), false));
    renderer.setFrameViewport(600.0f);
    renderer.pan(30.0f, 0.0f);
    EXPECT_LT(renderer.camera().target.y, 0.0);
    EXPECT_NEAR(renderer.camera().target.z, 0.0, 1e-15);
    const double k = 2.0 * (100000.0 / R) * std::tan(std::numbers::pi / 8.0) / 600.0;
    EXPECT_NEAR(std::atan2(renderer.camera().target.y, renderer.camera().target.x), -std::atan(30.0 * k), 1e-12)
        << "navigation scale 1 at this height";
    renderer.pan(0.0f, 30.0f);
    EXPECT_GT(renderer.camera().target.z, 0.0);
}

TEST(SurfaceCameraNavigationTest, ZoomStopsAtOneMetreAndNineRadiiInBoundedSteps)
{
    for (const double factor : {1e-6, 1e6}) {
        SphereGroundRenderer renderer(nullptr, optionsWith(cameraAt(5.0, 5.0, 30000.0), false));
        for (int i = 0; i < 200; ++i) {
            const double before = renderer.camera().distance;
            renderer.zoom(factor);
            const double ratio = renderer.camera().distance / before;
            ASSERT_LE(ratio, kHalfRoot * (1.0 + 1e-12)) << i;
            ASSERT_GE(ratio, (1.0 - 1e-12) / kHalfRoot) << i;
        }
        EXPECT_EQ(renderer.camera().distance, factor < 1.0 ? 1.0 / R : 9.0);
    }
    SphereGroundRenderer renderer(nullptr, optionsWith(cameraAt(5.0, 5.0, 30000.0), false));
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        renderer.zoom(bad);
        EXPECT_EQ(renderer.camera().distance, 30000.0 / R);
    }
}

TEST(SurfaceCameraNavigationTest, SetCameraAndResetTiltRestartTheirState)
{
    SphereGroundRenderer renderer(nullptr, optionsWith(cameraAt(5.0, 5.0, 30000.0, 0.8, 1.0), false));
    renderer.navigationScale();
    EXPECT_GT(renderer.smoothedNavigationScale(), 0.0);
    renderer.resetTilt();
    EXPECT_EQ(renderer.camera().pitch, 0.0);
    EXPECT_EQ(renderer.camera().heading, 0.0);
    EXPECT_GT(renderer.smoothedNavigationScale(), 0.0) << "resetTilt keeps the smoothing";
    const SurfaceCamera next = cameraAt(-40.0, 10.0, 2e6, 0.3, -0.5);
    renderer.setCamera(next);
    EXPECT_EQ(renderer.smoothedNavigationScale(), -1.0);
    EXPECT_EQ(renderer.camera().target.x, next.target.x);
    EXPECT_EQ(renderer.camera().distance, next.distance);
    EXPECT_EQ(renderer.camera().heading, -0.5);
    EXPECT_EQ(renderer.redrawFrames(), 6);
    EXPECT_EQ(renderer.selectionSseLimit(), 20.0);
    EXPECT_FALSE(renderer.navigationAnchor(QPointF(1.0, 1.0))) << "no window, no anchor";
}

// Calls navigationScale after the smoothing's dt cap (0.1 s) has passed.
double scaleAfterPause(SphereGroundRenderer& renderer)
{
    QThread::msleep(110);
    return renderer.navigationScale();
}

TEST(SurfaceCameraNavigationTest, NavigationScaleWaitsForElevationBelowHundredKilometres)
{
    // 50 km up with the ground known: the speed is about 1.
    SphereGroundRenderer renderer(nullptr, optionsWith(cameraAt(5.0, 5.0, 50000.0), true));
    renderer.setGroundElevation(0.0);
    EXPECT_NEAR(renderer.navigationScale(), 1.0, 1e-9);

    // Elevation goes missing: the value falls toward 0.05 in log space,
    // (1 - e^-0.5) of the way per capped step, and never below it.
    renderer.setGroundElevation(std::nullopt);
    const double blend = 1.0 - std::exp(-0.5);
    double expected = 1.0;
    for (int i = 0; i < 8; ++i) {
        expected = std::exp(std::log(expected) + blend * (std::log(0.05) - std::log(expected)));
        const double value = scaleAfterPause(renderer);
        EXPECT_NEAR(value, expected, 1e-9) << i;
        EXPECT_GE(value, 0.05);
    }

    // Near the ground the speed drops below 0.05 and does not rise while
    // elevation is missing. Displayed ground 1000.8 m (556 m, exaggeration
    // 1.8), eye 1005 m: max(5, 4.2) / 1005 m.
    SphereGroundRenderer low(nullptr, optionsWith(cameraAt(5.0, 5.0, 1005.0), true));
    low.setGroundElevation(556.0);
    const double slow = low.navigationScale();
    EXPECT_NEAR(slow, 5.0 / 1005.0, 1e-6);
    low.setGroundElevation(std::nullopt);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(scaleAfterPause(low), slow, 1e-12);
    }
    // First value while waiting is 0.05 itself.
    SphereGroundRenderer waiting(nullptr, optionsWith(cameraAt(5.0, 5.0, 1005.0), true));
    EXPECT_EQ(waiting.navigationScale(), 0.05);
    // Above 100 km nothing waits.
    SphereGroundRenderer high(nullptr, optionsWith(cameraAt(5.0, 5.0, 200000.0), true));
    EXPECT_NEAR(high.navigationScale(), 1.0, 1e-9);
}

// A local elevation reader of one height everywhere (alpha 255), or of no
// valid sample (alpha 0).
TileReader constantElevation(double heightMetres, std::uint8_t alpha = 255)
{
    return [heightMetres, alpha](TileKey key, const std::atomic<bool>&) {
        DecodedTile tile{key, std::vector<std::uint8_t>(kTileBytes)};
        for (std::size_t i = 0; i < kTileBytes; i += 4) {
            writeTerrariumPixel(tile.bytes.data() + i, terrariumCode(heightMetres), alpha);
        }
        return tile;
    };
}

// Puts the reader's tiles of `level` around a longitude and latitude into the
// renderer's elevation cache, as the elevation upload will.
void makeResident(SphereGroundRenderer& renderer, const TileReader& reader, int level, double longitude,
    double latitude, int radius = 1)
{
    const int n = 1 << level;
    const double lat = latitude * std::numbers::pi / 180.0;
    const int x = int(std::floor((longitude + 180.0) / 360.0 * n));
    const int y = int(std::floor((1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0 * n));
    const std::atomic<bool> cancelled{false};
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const TileKey key{level, x + dx, y + dy};
            VulkanRuntimeRenderer::ElevTile& tile = renderer.elevTilesForTesting()[key];
            tile.state = 2;
            tile.pixels = reader(key, cancelled).bytes;
        }
    }
}

RuntimeOptions localTerrain(const SurfaceCamera& camera, TileReader reader)
{
    RuntimeOptions options = optionsWith(camera, true);
    options.localElevation = std::move(reader);
    return options;
}

TEST(SurfaceCameraClearanceTest, CameraBelowTerrainIsLiftedAtOnceAndSinksWithItsTimeConstant)
{
    const TileReader high = constantElevation(1000.0);
    SphereGroundRenderer renderer(nullptr, localTerrain(cameraAt(10.0, 45.0, 500.0), high));
    makeResident(renderer, high, 10, 10.0, 45.0); // levels 14 to 11 missing: level 10 is used
    renderer.constrainCameraToTerrain(0.0);
    EXPECT_NEAR(eyeAltitudeMetres(renderer.camera()), 1002.0, 1e-5);
    EXPECT_NEAR(renderer.camera().clearance * R, 502.0, 1e-5);

    // The ground falls to 0 m: the lift sinks by e^(-4 dt), dt capped at 0.1 s.
    makeResident(renderer, constantElevation(0.0), 10, 10.0, 45.0);
    double clearance = renderer.camera().clearance;
    renderer.constrainCameraToTerrain(0.0);
    EXPECT_EQ(renderer.camera().clearance, clearance) << "dt 0 holds it";
    renderer.constrainCameraToTerrain(0.05);
    EXPECT_NEAR(renderer.camera().clearance, clearance * std::exp(-0.2), 1e-15);
    clearance = renderer.camera().clearance;
    renderer.constrainCameraToTerrain(3.0);
    EXPECT_NEAR(renderer.camera().clearance, clearance * std::exp(-0.4), 1e-15);
    int steps = 0;
    while (renderer.camera().clearance > 0.0 && steps < 100) {
        const double before = renderer.camera().clearance;
        renderer.constrainCameraToTerrain(0.1);
        ++steps;
        if (renderer.camera().clearance > 0.0) {
            EXPECT_GE(renderer.camera().clearance, 1.5678559428873981e-9) << "snaps within 1 cm";
            EXPECT_NEAR(renderer.camera().clearance, before * std::exp(-0.4), 1e-15);
        }
    }
    EXPECT_EQ(renderer.camera().clearance, 0.0);
    EXPECT_EQ(steps, 26) << "from about 276 m to under 1 cm at e^-0.4 per step";

    // setCamera under the ground is lifted within the call.
    renderer.setCamera(cameraAt(10.0, 45.0, 500.0));
    EXPECT_EQ(renderer.camera().clearance, 0.0);
    makeResident(renderer, high, 10, 10.0, 45.0);
    renderer.setCamera(cameraAt(10.0, 45.0, 500.0));
    EXPECT_NEAR(eyeAltitudeMetres(renderer.camera()), 1002.0, 1e-5);
}

TEST(SurfaceCameraClearanceTest, WebTerrariumHeightsAreClampedAndExaggerated)
{
    const TileReader tall = constantElevation(9000.0);
    SphereGroundRenderer renderer(nullptr, optionsWith(cameraAt(-120.0, 40.0, 100.0), true));
    makeResident(renderer, tall, 11, -120.0, 40.0);
    renderer.constrainCameraToTerrain(0.0);
    EXPECT_NEAR(eyeAltitudeMetres(renderer.camera()), 8849.0 * double(1.8f) + 2.0, 1e-5);
}

TEST(SurfaceCameraClearanceTest, AboveTwoHundredthsOfTheRadiusOrWithoutTerrainTheLiftDecays)
{
    const TileReader high = constantElevation(1000.0);
    for (const bool terrain : {true, false}) {
        SurfaceCamera camera = cameraAt(10.0, 45.0, terrain ? 0.021 * R : 500.0);
        camera.clearance = 0.001;
        RuntimeOptions options = localTerrain(camera, high);
        options.terrainEnabled = terrain;
        SphereGroundRenderer renderer(nullptr, options);
        makeResident(renderer, high, 14, 10.0, 45.0);
        renderer.constrainCameraToTerrain(0.1);
        EXPECT_NEAR(renderer.camera().clearance, 0.001 * std::exp(-0.4), 1e-15) << terrain;
    }
}

TEST(SurfaceCameraClearanceTest, MissingGroundNeverLowersTheLift)
{
    // On the west edge of tile x 540 at zoom 10, 0.3 m inside it: the
    // samples a metre west fall in tile 539.
    const double longitude = -180.0 + 360.0 * 540.0 / 1024.0 + 4e-6;
    SurfaceCamera camera = cameraAt(longitude, 45.0, 500.0);
    const TileReader high = constantElevation(1000.0);
    SphereGroundRenderer renderer(nullptr, localTerrain(camera, high));
    makeResident(renderer, high, 10, longitude, 45.0, 0);
    ASSERT_EQ(renderer.elevTilesForTesting().count(TileKey{10, 540, 368}), 1u);
    renderer.constrainCameraToTerrain(0.0);
    EXPECT_NEAR(eyeAltitudeMetres(renderer.camera()), 1002.0, 1e-5) << "incomplete samples still lift";

    makeResident(renderer, constantElevation(0.0), 10, longitude, 45.0, 0);
    const double lifted = renderer.camera().clearance;
    renderer.constrainCameraToTerrain(0.1);
    EXPECT_EQ(renderer.camera().clearance, lifted) << "held while the west tile is missing";
    makeResident(renderer, constantElevation(0.0), 10, longitude, 45.0, 1);
    renderer.constrainCameraToTerrain(0.1);
    EXPECT_NEAR(renderer.camera().clearance, lifted * std::exp(-0.4), 1e-15) << "complete again: it sinks";

    // A camera that is not finite is left alone.
    SurfaceCamera broken = camera;
    broken.target.x = std::numeric_limits<double>::quiet_NaN();
    renderer.setCamera(broken);
    EXPECT_TRUE(std::isnan(renderer.camera().target.x));
    EXPECT_EQ(renderer.camera().clearance, 0.0);

    // No valid sample (alpha below 128) or no tile at all: no change.
    for (const bool anyTile : {true, false}) {
        camera.clearance = 1e-5;
        SphereGroundRenderer blank(nullptr, localTerrain(camera, high));
        if (anyTile) {
            makeResident(blank, constantElevation(1000.0, 127), 10, longitude, 45.0);
        }
        blank.constrainCameraToTerrain(0.1);
        EXPECT_EQ(blank.camera().clearance, 1e-5) << anyTile;
    }
}

TEST(SurfaceCameraClearanceTest, ApplyClearanceRisesAtOnceAndIgnoresBadTargets)
{
    SurfaceCamera camera = cameraAt(0.0, 0.0, 1000.0);
    camera.clearance = 1e-5;
    SphereGroundRenderer renderer(nullptr, optionsWith(camera, false));
    for (const double bad : {-1e-6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        renderer.applyClearance(bad, 0.1);
        EXPECT_EQ(renderer.camera().clearance, 1e-5) << bad;
    }
    renderer.applyClearance(2e-5, 0.0);
    EXPECT_EQ(renderer.camera().clearance, 2e-5);
    renderer.applyClearance(2e-5 - 1e-9, 0.0);
    EXPECT_EQ(renderer.camera().clearance, 2e-5 - 1e-9) << "within 1 cm it snaps even with dt 0";
    renderer.applyClearance(0.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(renderer.camera().clearance, 2e-5 - 1e-9) << "a dt that is not finite holds it";
}

} // namespace CameraGeometryTests
