#include "globe/renderer/prototype/GlobeHttpWindow.h"

#include "tests/globe/renderer/prototype/GlobeHttpWindowFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace globeHttpWindowTest {
namespace {

using Vantrel3D::Testing::waitFor;

constexpr double kTiltPerPixel = 0.006108652381980153;

void sendKey(GlobeHttpWindow& window, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
}

void sendMouse(GlobeHttpWindow& window, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent event(type, position, window.mapToGlobal(position), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

// A press at `from`, then a move to `to` with `held` buttons down.
void drag(GlobeHttpWindow& window, QPointF from, QPointF to, Qt::MouseButtons held)
{
    sendMouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton, held);
    sendMouse(window, QEvent::MouseMove, to, Qt::NoButton, held);
}

void sendWheel(GlobeHttpWindow& window, QPointF position, int verticalDelta)
{
    QWheelEvent event(position, window.mapToGlobal(position), QPoint(), QPoint(0, verticalDelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &event);
}

bool sameCamera(const SurfaceCamera& a, const SurfaceCamera& b)
{
    return a.target == b.target && a.distance == b.distance && a.pitch == b.pitch && a.heading == b.heading;
}

SurfaceCamera tiltedCamera()
{
    SurfaceCamera camera;
    camera.target = {0.6, 0.8, 0.0};
    camera.distance = 0.5;
    camera.pitch = 0.4;
    camera.heading = -0.3;
    return camera;
}

class GlobeHttpWindowTest : public Vantrel3D::Testing::GlobeHttpWindowFixture {
protected:
    static GlobeOptions offlineOptions()
    {
        GlobeOptions options;
        options.networkEnabled = false;
        return options;
    }

    GlobeHttpWindow& shownWindow(const GlobeOptions& options)
    {
        GlobeHttpWindow& window = makeWindow<GlobeHttpWindow>(options);
        EXPECT_TRUE(showAndWaitForDevice(window));
        EXPECT_TRUE(renderFrames(window, 1));
        return window;
    }
};

TEST_F(GlobeHttpWindowTest, BeforeExposureOnlyEscapeActsAndQueriesAnswerFromTheOptions)
{
    GlobeOptions options = offlineOptions();
    options.initialCamera = tiltedCamera();
    GlobeHttpWindow& window = makeWindow<GlobeHttpWindow>(options);
    int closeCalls = 0;
    window.closeHandler = [&closeCalls] { ++closeCalls; };
    for (int key : {Qt::Key_T, Qt::Key_D, Qt::Key_R, Qt::Key_A, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_S,
                    Qt::Key_Comma, Qt::Key_Period, Qt::Key_E, Qt::Key_Minus, Qt::Key_Equal, Qt::Key_W, Qt::Key_Q})
        sendKey(window, key);
    drag(window, {10, 10}, {40, 60}, Qt::LeftButton);
    drag(window, {10, 10}, {40, 60}, Qt::RightButton);
    sendWheel(window, {20, 20}, 120);
    EXPECT_EQ(closeCalls, 0);
    EXPECT_TRUE(sameCamera(window.camera(), tiltedCamera()));
    sendKey(window, Qt::Key_Escape);
    EXPECT_EQ(closeCalls, 1);

    EXPECT_EQ(window.frameCount(), 0u);
    EXPECT_EQ(window.localElevationCompleted(), 0u);
    EXPECT_TRUE(window.localElevationError().isEmpty());
    EXPECT_FALSE(window.localElevationPending());
    EXPECT_TRUE(window.localImageryError().isEmpty());
    EXPECT_FALSE(window.localImageryPending());
    EXPECT_EQ(window.localTilesCompleted(), 0u);
    EXPECT_TRUE(window.terrainMeshError().isEmpty());
    EXPECT_EQ(window.terrainVerticesDrawn(), 0u);
    EXPECT_EQ(window.vectorVerticesDrawn(), 0u);
}

TEST_F(GlobeHttpWindowTest, CameraSetBeforeTheRendererIsReportedAndBecomesItsStart)
{
    GlobeHttpWindow& window = makeWindow<GlobeHttpWindow>(offlineOptions());
    EXPECT_TRUE(sameCamera(window.camera(), SurfaceCamera()));
    window.setCamera(tiltedCamera());
    EXPECT_TRUE(sameCamera(window.camera(), tiltedCamera()));
    ASSERT_TRUE(showAndWaitForDevice(window));
    ASSERT_TRUE(renderFrames(window, 2));
    EXPECT_TRUE(sameCamera(window.camera(), tiltedCamera()));
    // With a renderer the camera goes to it as well.
    SurfaceCamera other;
    other.distance = 1.25;
    window.setCamera(other);
    EXPECT_TRUE(sameCamera(window.camera(), other));
}

TEST_F(GlobeHttpWindowTest, EscapeClosesTheWindowOrCallsTheCloseHandler)
{
    // Closing the last window must not post a quit to the test's application.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "handler" : "no handler");
        GlobeHttpWindow& window = shownWindow(offlineOptions());
        int closeCalls = 0;
        if (withHandler)
            window.closeHandler = [&closeCalls] { ++closeCalls; };
        sendKey(window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(closeCalls, withHandler ? 1 : 0);
        EXPECT_EQ(window.isVisible(), withHandler);
        destroyWindows();
    }
}

struct DragCase {
    const char* name;
    Qt::MouseButtons held;
    bool pans;
    bool tilts;
};

TEST_F(GlobeHttpWindowTest, LeftDragPansEvenWithRightHeldAndRightDragAloneTilts)
{
    const std::vector<DragCase> cases{
        {"left", Qt::LeftButton, true, false},
        {"both", Qt::LeftButton | Qt::RightButton, true, false},
        {"right", Qt::RightButton, false, true},
        {"middle", Qt::MiddleButton, false, false},
    };
    GlobeHttpWindow& window = shownWindow(offlineOptions());
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.setCamera(SurfaceCamera());
        // 30 px right, 40 px up.
        drag(window, {80, 70}, {110, 30}, c.held);
        const SurfaceCamera camera = window.camera();
        const bool moved = camera.target != SurfaceCamera().target;
        EXPECT_EQ(moved, c.pans);
        if (c.pans) {
            // The globe follows the cursor: dragging right and up brings
            // the west and the south into view.
            EXPECT_LT(camera.target[1], 0.0);
            EXPECT_LT(camera.target[2], 0.0);
            EXPECT_NEAR(std::hypot(camera.target[0], camera.target[1], camera.target[2]), 1.0, 1e-12);
        }
        if (c.tilts) {
            EXPECT_NEAR(camera.heading, 30 * kTiltPerPixel, 1e-6);
            EXPECT_NEAR(camera.pitch, 40 * kTiltPerPixel, 1e-6);
        } else {
            EXPECT_EQ(camera.heading, 0.0);
            EXPECT_EQ(camera.pitch, 0.0);
        }
        EXPECT_EQ(camera.distance, SurfaceCamera().distance);
    }
}

TEST_F(GlobeHttpWindowTest, WheelZoomsInOnlyForAPositiveDelta)
{
    struct WheelCase {
        int delta;
        double distance;
    };
    GlobeHttpWindow& window = shownWindow(offlineOptions());
    for (const WheelCase& c : {WheelCase{120, 2.5 * 0.62}, WheelCase{0, 2.5 * 1.6}, WheelCase{-120, 2.5 * 1.6}}) {
        SCOPED_TRACE(c.delta);
        window.setCamera(SurfaceCamera());
        // At the centre the ray meets the globe at the target itself.
        sendWheel(window, {window.width() / 2.0, window.height() / 2.0}, c.delta);
        EXPECT_NEAR(window.camera().distance, c.distance, 1e-6);
        EXPECT_NEAR(window.camera().target[0], 1.0, 1e-6);
    }
    // Zooming in off-centre pulls the target towards the cursor; zooming out never moves it.
    window.setCamera(SurfaceCamera());
    sendWheel(window, {window.width() * 0.75, window.height() / 2.0}, 120);
    EXPECT_GT(window.camera().target[1], 0.0);
    const SurfaceCamera pulled = window.camera();
    sendWheel(window, {window.width() * 0.75, window.height() / 2.0}, -120);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(window.camera().target[i], pulled.target[i], 1e-12);
}

TEST_F(GlobeHttpWindowTest, KeysReachTheRendererOnceItExists)
{
    GlobeHttpWindow& window = shownWindow(offlineOptions());
    window.setCamera(tiltedCamera());
    sendKey(window, Qt::Key_Q);
    EXPECT_TRUE(sameCamera(window.camera(), tiltedCamera()));
    for (int key : {Qt::Key_T, Qt::Key_D, Qt::Key_A, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_S,
                    Qt::Key_Comma, Qt::Key_Period, Qt::Key_E, Qt::Key_Minus, Qt::Key_Equal, Qt::Key_W, Qt::Key_S})
        sendKey(window, key);
    sendKey(window, Qt::Key_R);
    EXPECT_EQ(window.camera().pitch, 0.0);
    EXPECT_EQ(window.camera().heading, 0.0);
    EXPECT_EQ(window.camera().target, tiltedCamera().target);
    const std::uint64_t before = window.frameCount();
    EXPECT_TRUE(renderFrames(window, before + 2));
}

TEST_F(GlobeHttpWindowTest, LocalReadersRenderWithoutErrorsAndGoWithTheWindow)
{
    GlobeOptions options = offlineOptions();
    const TileReader reader = [](TileKey key, const std::atomic<bool>&) {
        return DecodedTile{key, std::vector<std::uint8_t>(256 * 256 * 4, 128)};
    };
    options.localImagery = reader;
    options.localElevation = reader;
    GlobeHttpWindow& window = shownWindow(options);
    window.setVectorVisibility(false, true);
    ASSERT_TRUE(renderFrames(window, 3));
    EXPECT_TRUE(window.localImageryError().isEmpty());
    EXPECT_TRUE(window.localElevationError().isEmpty());
    // The frames ask both readers for the tiles they select.
    EXPECT_TRUE(waitFor([&window] {
        window.requestUpdate();
        return window.localTilesCompleted() > 0 && window.localElevationCompleted() > 0;
    }));
    destroyWindows();
}

} // namespace
} // namespace globeHttpWindowTest
