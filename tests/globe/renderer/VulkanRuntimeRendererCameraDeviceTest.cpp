// Camera navigation through shown runtime windows on lavapipe: anchored and
// screen-space pans from mouse input, zoom toward the cursor, tilt, orbit
// preparation and the redraw the clearance keeps up. Picks hit the analytic
// unit sphere (SphereGroundRenderer) until picking lands.

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/RuntimeWindow.h"
#include "tests/globe/renderer/SphereGroundRenderer.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <numbers>
#include <optional>

namespace CameraDeviceTests {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntimeTest::cameraAt;
using Vantrel3D::GlobeRuntimeTest::distanceBetween;
using Vantrel3D::GlobeRuntimeTest::SphereGroundRenderer;
using Vantrel3D::Testing::waitFor;

constexpr double R = 6378137.0;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

double pixelsBetween(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

class CameraDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // A shown window whose renderer picks the unit sphere; null on failure.
    SphereGroundRenderer* showCamera(const SurfaceCamera& camera, bool terrain)
    {
        RuntimeOptions options;
        options.networkEnabled = false;
        options.terrainEnabled = terrain;
        options.initialCamera = camera;
        RuntimeWindow::RendererFactory factory = [](QVulkanWindow* w, const RuntimeOptions& o) -> RuntimeRenderer* {
            return new SphereGroundRenderer(w, o);
        };
        window = &makeWindow<RuntimeWindow>(options, factory, int(runtimeTileSourceNames().size()));
        if (!showAndWaitForDevice(*window, kWidth, kHeight)) {
            return nullptr;
        }
        return dynamic_cast<SphereGroundRenderer*>(window->runtimeRenderer());
    }

    void mouse(QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, position, position, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void move(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    static QSizeF size() { return QSizeF(kWidth, kHeight); }

    RuntimeWindow* window = nullptr;
};

TEST_F(CameraDeviceTest, AnchoredPanKeepsTheGrabbedGroundUnderTheCursor)
{
    struct Case {
        SurfaceCamera camera;
        QPointF from;
        QPointF step; // 20 steps: a 200-pixel drag
    };
    for (const Case& c : {Case{cameraAt(10.0, 45.0, 20000.0), QPointF(60.0, 120.0), QPointF(10.0, 0.0)},
             Case{cameraAt(-70.0, -30.0, 5000.0, 0.9, 2.0), QPointF(90.0, 190.0), QPointF(7.0, -7.0)},
             Case{cameraAt(100.0, 20.0, 2e6, 0.3, -1.0), QPointF(260.0, 60.0), QPointF(-7.0, 7.0)}}) {
        SphereGroundRenderer* renderer = showCamera(c.camera, false);
        ASSERT_NE(renderer, nullptr);
        press(c.from);
        ASSERT_TRUE(renderer->panAnchor()) << "the pressed point is ground";
        const Vec3 anchor = *renderer->panAnchor();
        QPointF cursor = c.from;
        for (int i = 0; i < 20; ++i) {
            cursor += c.step;
            move(cursor);
            ASSERT_TRUE(renderer->panAnchor()) << "anchored pan ended at step " << i;
            const auto at = SphereGroundRenderer::projectToScreen(renderer->camera(), anchor, size());
            ASSERT_TRUE(at);
            EXPECT_LT(pixelsBetween(*at, cursor), 2.0) << "step " << i;
        }
        EXPECT_GT(distanceBetween(renderer->camera().target, c.camera.target), 0.0);
        EXPECT_EQ(renderer->redrawFrames(), 6);
        release(cursor);
        EXPECT_FALSE(renderer->panAnchor());
        destroyWindows();
    }
}

TEST_F(CameraDeviceTest, GrazingAnchorFallsBackToTheScreenSpacePan)
{
    // About 1 km up looking 80 degrees from straight down: the rows just
    // below the horizon meet the ground at under 2 degrees.
    const SurfaceCamera start = cameraAt(0.0, 0.0, 6378.137, 1.4);
    SphereGroundRenderer* renderer = showCamera(start, false);
    ASSERT_NE(renderer, nullptr);
    std::optional<QPointF> grazing;
    for (int row = 0; row < kHeight && !grazing; ++row) {
        const QPointF p(kWidth / 2.0, row + 0.5);
        if (renderer->groundAt(p).hit) {
            grazing = p;
        }
    }
    ASSERT_TRUE(grazing);
    EXPECT_FALSE(renderer->navigationAnchor(*grazing));
    EXPECT_TRUE(renderer->navigationAnchor(QPointF(kWidth / 2.0, kHeight / 2.0))) << "steeper rows anchor";

    // One move of 200 pixels pans as far as one of 80: right moves the target west.
    Vec3 moved[2];
    for (int i = 0; i < 2; ++i) {
        window->setCamera(start);
        press(*grazing);
        EXPECT_FALSE(renderer->panAnchor());
        move(*grazing + QPointF(i == 0 ? 200.0 : 80.0, 0.0));
        EXPECT_FALSE(renderer->panAnchor());
        release(*grazing);
        moved[i] = renderer->camera().target;
    }
    EXPECT_LT(moved[0].y, 0.0);
    EXPECT_NEAR(moved[0].z, 0.0, 1e-12);
    EXPECT_LT(distanceBetween(moved[0], moved[1]), 1e-12);
}

TEST_F(CameraDeviceTest, DraggingTowardThePoleStopsAtItsLimit)
{
    SphereGroundRenderer* renderer = showCamera(cameraAt(0.0, 84.0, 50000.0), false);
    ASSERT_NE(renderer, nullptr);
    bool anchored = false;
    for (int drag = 0; drag < 10; ++drag) {
        press(QPointF(160.0, 40.0));
        anchored = anchored || renderer->panAnchor().has_value();
        for (int y = 50; y <= 200; y += 10) {
            move(QPointF(160.0, y));
            ASSERT_LE(std::abs(renderer->camera().target.z), 0.9962 + 1e-15) << drag << " " << y;
        }
        release(QPointF(160.0, 200.0));
    }
    EXPECT_TRUE(anchored);
    EXPECT_GT(renderer->camera().target.z, 0.9961) << "the drags reach the limit";
}

TEST_F(CameraDeviceTest, TiltTurnsOnceAroundAcrossTheWidthAndCountsLargeMovesAsATenth)
{
    SphereGroundRenderer* renderer = showCamera(cameraAt(30.0, 10.0, 100000.0), false);
    ASSERT_NE(renderer, nullptr);
    constexpr double pi = std::numbers::pi;
    for (int i = 1; i <= 10; ++i) {
        renderer->tilt(kWidth / 10.0f, 0.0f);
        if (i == 5) {
            EXPECT_NEAR(renderer->camera().heading, pi, 1e-12);
        }
    }
    EXPECT_NEAR(std::remainder(renderer->camera().heading, 2.0 * pi), 0.0, 1e-12) << "one full turn";
    EXPECT_LE(std::abs(renderer->camera().heading), 2.0 * pi);

    const double heading = renderer->camera().heading;
    renderer->tilt(float(kWidth) * 3.0f, 0.0f);
    EXPECT_NEAR(std::remainder(renderer->camera().heading - heading, 2.0 * pi), 0.2 * pi, 1e-12);
    for (int i = 0; i < 30; ++i) {
        renderer->tilt(float(kWidth), 0.0f);
        ASSERT_LE(std::abs(renderer->camera().heading), 2.0 * pi) << "wrapped";
    }

    renderer->tilt(0.0f, -kHeight / 10.0f);
    EXPECT_NEAR(renderer->camera().pitch, 0.1 * pi, 1e-12) << "dragging up tilts toward the horizon";
    renderer->tilt(0.0f, -1000.0f);
    EXPECT_NEAR(renderer->camera().pitch, 0.2 * pi, 1e-12);
    for (int i = 0; i < 5; ++i) {
        renderer->tilt(0.0f, -1000.0f);
    }
    EXPECT_EQ(renderer->camera().pitch, 1.4);
    for (int i = 0; i < 6; ++i) {
        renderer->tilt(0.0f, 1000.0f);
    }
    EXPECT_EQ(renderer->camera().pitch, 0.0);
}

TEST_F(CameraDeviceTest, ZoomKeepsTheCursorGroundAndStopsAtOneMetreAndNineRadii)
{
    SphereGroundRenderer* renderer = showCamera(cameraAt(10.0, 45.0, 100000.0), false);
    ASSERT_NE(renderer, nullptr);
    const QPointF cursor(250.0, 80.0);
    for (int i = 0; i < 100; ++i) {
        // Each zoom keeps the ground under the cursor within the solver's
        // 0.15 pixels.
        const std::optional<Vec3> ground = renderer->navigationAnchor(cursor);
        ASSERT_TRUE(ground) << i;
        const double before = renderer->camera().distance;
        renderer->zoomAt(0.7f, float(cursor.x()), float(cursor.y()), kWidth, kHeight);
        ASSERT_GE(renderer->camera().distance / before, std::exp(-0.5) * (1.0 - 1e-9)) << i;
        const auto at = SphereGroundRenderer::projectToScreen(renderer->camera(), *ground, size());
        ASSERT_TRUE(at) << i;
        EXPECT_LT(pixelsBetween(*at, cursor), 0.15) << "zoom " << i;
    }
    EXPECT_EQ(renderer->camera().distance, 1.0 / R);

    // A wheel event, and a huge factor, change the distance by at most e^0.5.
    const double before = renderer->camera().distance;
    QWheelEvent wheel(cursor, cursor, QPoint(), QPoint(0, -480), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
        false);
    QCoreApplication::sendEvent(window, &wheel);
    EXPECT_GT(renderer->camera().distance, before);
    EXPECT_LE(renderer->camera().distance / before, std::exp(0.5) * (1.0 + 1e-9));
    for (int i = 0; i < 100; ++i) {
        const double previous = renderer->camera().distance;
        renderer->zoomAt(1000.0f, kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight);
        ASSERT_LE(renderer->camera().distance / previous, std::exp(0.5) * (1.0 + 1e-9)) << i;
    }
    EXPECT_EQ(renderer->camera().distance, 9.0);

    const SurfaceCamera kept = renderer->camera();
    renderer->zoomAt(0.5f, 10.0f, 10.0f, 0.0f, kHeight);
    EXPECT_EQ(renderer->camera().distance, kept.distance) << "zero-size viewport";
}

TEST_F(CameraDeviceTest, AnchorHeightFollowsTheTerrainAndNeedsElevation)
{
    SphereGroundRenderer* renderer = showCamera(cameraAt(10.0, 45.0, 20000.0), true);
    ASSERT_NE(renderer, nullptr);
    const QPointF centre(kWidth / 2.0, kHeight / 2.0);
    EXPECT_FALSE(renderer->navigationAnchor(centre)) << "terrain on, no elevation";
    struct Case {
        double elevation;
        double displayedMetres; // web Terrarium: clamped to [0, 8849], times 1.8
    };
    for (const Case& c : {Case{300.0, 300.0 * double(1.8f)}, Case{-50.0, 0.0}, Case{10000.0, 8849.0 * double(1.8f)}}) {
        renderer->setGroundElevation(c.elevation);
        const std::optional<Vec3> anchor = renderer->navigationAnchor(centre);
        ASSERT_TRUE(anchor) << c.elevation;
        EXPECT_NEAR((std::hypot(anchor->x, anchor->y, anchor->z) - 1.0) * R, c.displayedMetres, 1e-6);
    }
    // Off the centre a lifted anchor no longer projects back onto the cursor.
    renderer->setGroundElevation(3000.0);
    EXPECT_FALSE(renderer->navigationAnchor(QPointF(30.0, 30.0)));
}

TEST_F(CameraDeviceTest, PrepareOrbitMovesTheTargetToWhatIsAtTheCentre)
{
    const SurfaceCamera start = cameraAt(10.0, 45.0, 20000.0, 0.5, 0.3);
    SphereGroundRenderer* renderer = showCamera(start, false);
    ASSERT_NE(renderer, nullptr);
    const SurfaceCameraPose pose = surfaceCameraPose(start);
    const Vec3 model{pose.eye.x + pose.forward.x * start.distance / 2.0,
        pose.eye.y + pose.forward.y * start.distance / 2.0, pose.eye.z + pose.forward.z * start.distance / 2.0};
    renderer->model = model;
    renderer->navigationScale();
    renderer->prepareOrbit(true);
    EXPECT_LT(distanceBetween(surfaceCameraPose(renderer->camera()).eye, pose.eye), 1e-9);
    EXPECT_NEAR(renderer->camera().distance, start.distance / 2.0, 1e-12);
    EXPECT_GT(renderer->camera().targetHeight, 1000.0);
    EXPECT_EQ(renderer->smoothedNavigationScale(), -1.0);

    // Without the model the ground at the centre is used, unless the orbit
    // centre is already lifted by more than a millimetre.
    const SurfaceCamera lifted = renderer->camera();
    renderer->prepareOrbit(false);
    EXPECT_EQ(renderer->camera().targetHeight, lifted.targetHeight);
    SurfaceCamera nearlyGround = start;
    nearlyGround.targetHeight = 0.0005;
    window->setCamera(nearlyGround);
    renderer->prepareOrbit(false);
    EXPECT_LT(std::abs(renderer->camera().targetHeight), 1e-6);
    EXPECT_LT(distanceBetween(surfaceCameraPose(renderer->camera()).eye, pose.eye), 1e-9);
}

TEST_F(CameraDeviceTest, SinkingClearanceKeepsTheFramesComing)
{
    SphereGroundRenderer* renderer = showCamera(cameraAt(0.0, 0.0, 1000.0), false);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(waitFor([renderer] { return renderer->redrawFrames() == 0; }));
    renderer->applyClearance(1e-4, 0.0);
    EXPECT_EQ(renderer->camera().clearance, 1e-4);
    EXPECT_EQ(renderer->redrawFrames(), 0) << "a lift reached at once needs no frames";
    renderer->constrainCameraToTerrain(0.05); // terrain off: the lift sinks toward 0
    EXPECT_NEAR(renderer->camera().clearance, 1e-4 * std::exp(-0.2), 1e-18);
    EXPECT_EQ(renderer->redrawFrames(), 2);
}

} // namespace CameraDeviceTests
