#include "globe/renderer/RuntimeWindow.h"

#include "globe/vector/VectorMeshInstances.h"
#include "tests/globe/renderer/RecordingRuntimeRenderer.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntimeTest::RecordingRuntimeRenderer;

// A window (never shown) whose factory makes a recording renderer; the test
// asks for the renderer itself as Qt would when the device is ready.
struct WindowWithRenderer {
    std::unique_ptr<RuntimeWindow> window;
    std::unique_ptr<QVulkanWindowRenderer> owned;
    RecordingRuntimeRenderer* renderer = nullptr;

    explicit WindowWithRenderer(const RuntimeOptions& options = RuntimeOptions{}, bool create = true)
    {
        window = std::make_unique<RuntimeWindow>(
            options,
            [](QVulkanWindow* w, const RuntimeOptions& o) -> RuntimeRenderer* {
                return new RecordingRuntimeRenderer(w, o);
            },
            7);
        window->resize(200, 100);
        if (create) {
            owned.reset(window->createRenderer());
            renderer = static_cast<RecordingRuntimeRenderer*>(owned.get());
            renderer->calls.clear();
        }
    }
    ~WindowWithRenderer()
    {
        window.reset();
        owned.reset();
    }

    void send(QEvent& event) { QCoreApplication::sendEvent(window.get(), &event); }
    void press(QPointF p, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QMouseEvent e(QEvent::MouseButtonPress, p, p, b, b, m);
        send(e);
    }
    void move(QPointF p, Qt::MouseButtons held)
    {
        QMouseEvent e(QEvent::MouseMove, p, p, Qt::NoButton, held, Qt::NoModifier);
        send(e);
    }
    void release(QPointF p, Qt::MouseButton b)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, p, p + QPointF(1000, 2000), b, Qt::NoButton, Qt::NoModifier);
        send(e);
    }
    void key(int code, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, code, m);
        send(e);
    }
    bool wheel(QPoint pixel, QPoint angle)
    {
        QWheelEvent e(QPointF(50, 40), QPointF(50, 40), pixel, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
            false);
        send(e);
        return e.isAccepted();
    }
};

std::shared_ptr<const GlobeVectorMesh> namedMesh(const QString& key)
{
    auto mesh = std::make_shared<GlobeVectorMesh>();
    mesh->meshKey = key;
    return mesh;
}

TEST(RuntimeWindowTest, ConstructorRefusesAMissingFactoryOrNegativeCount)
{
    const auto factory = [](QVulkanWindow*, const RuntimeOptions&) -> RuntimeRenderer* { return nullptr; };
    for (const auto& attempt : {std::function<void()>([] { RuntimeWindow w(RuntimeOptions{}, {}, 7); }),
             std::function<void()>([&] { RuntimeWindow w(RuntimeOptions{}, factory, -1); })}) {
        try {
            attempt();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "RuntimeWindow requires a renderer factory and nonnegative tile source count");
        }
    }
    RuntimeWindow zero(RuntimeOptions{}, factory, 0);
    zero.setTileSource(0, true);
    EXPECT_EQ(zero.tileSource(), 0) << "unchanged default";
    zero.setTileSource(-1, true);
    EXPECT_EQ(zero.tileSource(), -1);
}

TEST(RuntimeWindowTest, DragsPastFourPixelsAreNotClicks)
{
    WindowWithRenderer w;
    w.window->groundPickEnabled = true;
    int picked = 0;
    w.window->onGroundPicked = [&](Vec3) { ++picked; };
    w.renderer->ground.hit = true;
    w.renderer->ground.status = 0;

    const struct {
        QPointF to;
        int picks;
    } cases[] = {{QPointF(12, 12), 1}, {QPointF(14, 10), 1}, {QPointF(14, 11), 0}, {QPointF(5, 20), 0}};
    for (const auto& c : cases) {
        picked = 0;
        w.press(QPointF(10, 10), Qt::LeftButton);
        w.move(c.to, Qt::LeftButton);
        w.move(QPointF(10, 10), Qt::LeftButton); // the zone is left for good
        w.release(QPointF(10, 10), Qt::LeftButton);
        EXPECT_EQ(picked, c.picks) << c.to.x() << "," << c.to.y();
    }
    w.renderer->calls.clear();
    w.press(QPointF(10, 10), Qt::LeftButton);
    w.move(QPointF(13, 10), Qt::LeftButton);
    w.move(QPointF(13, 10), Qt::NoButton);
    w.release(QPointF(13, 10), Qt::LeftButton);
    EXPECT_EQ(w.renderer->calls, (QStringList{QStringLiteral("endPan"), QStringLiteral("beginPan 10 10"),
                                     QStringLiteral("panTo 13 10 3 0"), QStringLiteral("endPan")}));
}

TEST(RuntimeWindowTest, RightClickAsksForTheModelContextOnce)
{
    WindowWithRenderer w;
    w.renderer->model = Vec3{0.5, 0.5, 0.5};
    QList<QPoint> requests;
    w.window->onModelContextRequested = [&](Vec3 p, QPoint global) {
        EXPECT_EQ(p.x, 0.5);
        requests.append(global);
    };
    w.press(QPointF(20, 20), Qt::RightButton);
    w.move(QPointF(22, 22), Qt::RightButton);
    w.release(QPointF(22, 22), Qt::RightButton);
    EXPECT_EQ(requests, (QList<QPoint>{QPoint(1022, 2022)}));
    EXPECT_FALSE(w.renderer->calls.join(QLatin1Char(';')).contains(QStringLiteral("zoomAt")));

    // Past the zone it is a zoom drag: dragging down by 10 of 100 pixels.
    w.renderer->calls.clear();
    w.press(QPointF(20, 20), Qt::RightButton);
    w.move(QPointF(20, 30), Qt::RightButton);
    w.release(QPointF(20, 30), Qt::RightButton);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(w.renderer->calls.contains(
        QStringLiteral("zoomAt %1 20 20 200 100").arg(RecordingRuntimeRenderer::number(float(std::exp(-0.5))))))
        << w.renderer->calls.join(QLatin1Char(';')).toStdString();

    // No model under the cursor: nothing.
    w.renderer->model.reset();
    w.press(QPointF(20, 20), Qt::RightButton);
    w.release(QPointF(20, 20), Qt::RightButton);
    EXPECT_EQ(requests.size(), 1);
}

TEST(RuntimeWindowTest, ClickPicksInPriorityOrder)
{
    const struct {
        bool ground;
        bool point;
        bool identify;
        QString expected;
    } cases[] = {
        {true, true, true, QStringLiteral("ground")},
        {false, true, true, QStringLiteral("point")},
        {false, false, true, QStringLiteral("identify")},
        {false, false, false, QString()},
    };
    for (const auto& c : cases) {
        WindowWithRenderer w;
        w.renderer->ground.hit = true;
        w.renderer->pick.featureId = QStringLiteral("f1");
        QString got;
        w.window->groundPickEnabled = c.ground;
        w.window->pointPickEnabled = c.point;
        w.window->identifyEnabled = c.identify;
        w.window->onGroundPicked = [&](Vec3) { got += QStringLiteral("ground"); };
        w.window->onPointPicked = [&](Vec3) { got += QStringLiteral("point"); };
        w.window->onIdentified = [&](RuntimeRenderer::Pick) { got += QStringLiteral("identify"); };
        w.press(QPointF(30, 30), Qt::LeftButton);
        w.release(QPointF(30, 30), Qt::LeftButton);
        EXPECT_EQ(got, c.expected);
    }

    // A missed ground pick calls nothing, and does not fall through.
    WindowWithRenderer miss;
    miss.window->groundPickEnabled = true;
    miss.window->identifyEnabled = true;
    int calls = 0;
    miss.window->onGroundPicked = [&](Vec3) { ++calls; };
    miss.window->onIdentified = [&](RuntimeRenderer::Pick) { ++calls; };
    miss.press(QPointF(30, 30), Qt::LeftButton);
    miss.release(QPointF(30, 30), Qt::LeftButton);
    EXPECT_EQ(calls, 0);
}

TEST(RuntimeWindowTest, AFailingIdentifyInAClickIsAnEmptyPick)
{
    WindowWithRenderer w;
    w.renderer->identifyThrows = true;
    w.window->identifyEnabled = true;
    int identified = 0;
    w.window->onIdentified = [&](RuntimeRenderer::Pick p) {
        ++identified;
        EXPECT_EQ(p.mesh, nullptr);
        EXPECT_TRUE(p.featureId.isEmpty());
    };
    w.press(QPointF(30, 30), Qt::LeftButton);
    w.release(QPointF(30, 30), Qt::LeftButton);
    EXPECT_EQ(identified, 1);
    EXPECT_THROW(w.window->identifyAt(QPointF(30, 30)), std::runtime_error);
}

TEST(RuntimeWindowTest, WheelStepsAreClampedAndAUnitFactorIsIgnored)
{
    WindowWithRenderer w;
    EXPECT_FALSE(w.wheel(QPoint(0, 0), QPoint(0, 0)));
    EXPECT_TRUE(w.renderer->calls.isEmpty());

    const struct {
        QPoint pixel;
        QPoint angle;
        double steps;
    } cases[] = {
        {QPoint(0, 0), QPoint(0, 120), 1.0},
        {QPoint(0, 0), QPoint(0, -240), -2.0},
        {QPoint(0, 0), QPoint(0, 1200), 4.0},
        {QPoint(0, 0), QPoint(0, -6000), -4.0},
        {QPoint(0, 50), QPoint(0, 1200), 0.5},
    };
    for (const auto& c : cases) {
        w.renderer->calls.clear();
        EXPECT_TRUE(w.wheel(c.pixel, c.angle));
        const float factor = float(std::pow(0.9, c.steps));
        EXPECT_EQ(w.renderer->calls,
            QStringList{QStringLiteral("zoomAt %1 50 40 200 100").arg(RecordingRuntimeRenderer::number(factor))});
    }
}

TEST(RuntimeWindowTest, ControlLeftDragOrbitsAndPreparesOnce)
{
    for (const auto& start : {std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ControlModifier)},
             std::pair{Qt::MiddleButton, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
        WindowWithRenderer w;
        w.press(QPointF(50, 50), start.first, start.second);
        w.move(QPointF(52, 50), start.first); // inside the zone: nothing yet
        w.move(QPointF(60, 50), start.first);
        w.move(QPointF(60, 55), start.first);
        EXPECT_EQ(w.renderer->calls, (QStringList{QStringLiteral("endPan"), QStringLiteral("prepareOrbit 1"),
                                         QStringLiteral("tilt 8 0"), QStringLiteral("tilt 0 5")}));
    }
}

TEST(RuntimeWindowTest, KeyTable)
{
    const struct {
        int key;
        QString call;
    } cases[] = {
        {Qt::Key_A, QStringLiteral("toggleAtmosphere")},
        {Qt::Key_D, QStringLiteral("toggleLogDepth")},
        {Qt::Key_E, QStringLiteral("toggleTerrain")},
        {Qt::Key_R, QStringLiteral("resetTilt")},
        {Qt::Key_S, QStringLiteral("toggleSun")},
        {Qt::Key_T, QStringLiteral("nextTileSource")},
        {Qt::Key_W, QStringLiteral("toggleWireframe")},
        {Qt::Key_Comma, QStringLiteral("stepSun -0.12")},
        {Qt::Key_Period, QStringLiteral("stepSun 0.12")},
        {Qt::Key_Minus, QStringLiteral("adjustTerrain 0.7692308")},
        {Qt::Key_Equal, QStringLiteral("adjustTerrain 1.3")},
        {Qt::Key_BracketLeft, QStringLiteral("adjustAtmosphere 0.7692308")},
        {Qt::Key_BracketRight, QStringLiteral("adjustAtmosphere 1.3")},
        {Qt::Key_N, QStringLiteral("setCamera")},
        {Qt::Key_H, QStringLiteral("setCamera")},
        {Qt::Key_Q, QString()},
    };
    for (const auto& c : cases) {
        WindowWithRenderer w;
        w.key(c.key, Qt::ShiftModifier); // modifiers are ignored
        EXPECT_EQ(w.renderer->calls, c.call.isEmpty() ? QStringList{} : QStringList{c.call}) << c.key;
    }

    // A key action leaves the options alone; H writes the home camera into
    // them. A later renderer starts from the options.
    WindowWithRenderer w;
    SurfaceCamera home;
    home.target = Vec3{0, 1, 0};
    home.distance = 1.5;
    w.window->setHomeCamera(home);
    w.key(Qt::Key_A);
    EXPECT_FALSE(w.window->atmosphereEnabled());
    w.key(Qt::Key_H);
    EXPECT_EQ(w.window->camera().distance, 1.5);
    const std::unique_ptr<QVulkanWindowRenderer> next(w.window->createRenderer());
    const auto* fresh = static_cast<const RuntimeRenderer*>(next.get());
    EXPECT_TRUE(fresh->atmosphereEnabled());
    EXPECT_EQ(fresh->camera().distance, 1.5);
    EXPECT_EQ(fresh->camera().target.y, 1.0);
}

TEST(RuntimeWindowTest, EscapeCancelsModesInOrderThenCloses)
{
    const struct {
        bool renderer;
        bool ground;
        bool point;
        bool identify;
        QString expected;
    } cases[] = {
        {true, true, true, true, QStringLiteral("groundCancelled")},
        {true, false, true, true, QStringLiteral("pointCancelled")},
        {true, false, false, true, QStringLiteral("identified(empty)")},
        {true, false, false, false, QStringLiteral("closeRequested")},
        {false, true, true, true, QStringLiteral("closeRequested")},
    };
    for (const auto& c : cases) {
        WindowWithRenderer w(RuntimeOptions{}, c.renderer);
        QString got;
        w.window->groundPickEnabled = c.ground;
        w.window->pointPickEnabled = c.point;
        w.window->identifyEnabled = c.identify;
        w.window->onGroundPickCancelled = [&] { got += QStringLiteral("groundCancelled"); };
        w.window->onPointPickCancelled = [&] { got += QStringLiteral("pointCancelled"); };
        w.window->onIdentified = [&](RuntimeRenderer::Pick p) {
            got += p.mesh == nullptr && p.featureId.isEmpty() ? QStringLiteral("identified(empty)")
                                                              : QStringLiteral("identified");
        };
        w.window->onCloseRequested = [&] { got += QStringLiteral("closeRequested"); };
        w.key(Qt::Key_Escape);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(w.window->groundPickEnabled, c.ground) << "the window leaves the flags alone";
    }
}

TEST(RuntimeWindowTest, NavigateWithAndWithoutRenderer)
{
    SurfaceCamera start;
    start.target = Vec3{1, 0, 0};
    start.distance = 8.5;
    start.pitch = 1.39;
    start.heading = 6.26;
    RuntimeOptions options;
    options.initialCamera = start;

    WindowWithRenderer none(options, false);
    const struct {
        NavigationActions::Action action;
        double distance;
        double pitch;
        double heading;
    } cases[] = {
        {NavigationActions::NorthUp, 8.5, 1.39, 0.0},
        {NavigationActions::ZoomIn, 8.5 * 0.9, 1.39, 6.26},
        {NavigationActions::ZoomOut, 9.0, 1.39, 6.26},
        {NavigationActions::RotateLeft, 8.5, 1.39, 6.20},
        {NavigationActions::RotateRight, 8.5, 1.39, 6.32 - 2.0 * std::numbers::pi},
        {NavigationActions::TiltUp, 8.5, 1.4, 6.26},
        {NavigationActions::TiltDown, 8.5, 1.33, 6.26},
        {NavigationActions::StraightDown, 8.5, 0.0, 6.26},
    };
    for (const auto& c : cases) {
        none.window->setCamera(start);
        none.window->navigate(c.action);
        const SurfaceCamera got = none.window->camera();
        EXPECT_DOUBLE_EQ(got.distance, c.distance) << int(c.action);
        EXPECT_NEAR(got.pitch, c.pitch, 1e-12) << int(c.action);
        EXPECT_NEAR(got.heading, c.heading, 1e-12) << int(c.action);
    }
    SurfaceCamera home;
    home.distance = 3.0;
    none.window->setHomeCamera(home);
    none.window->navigate(NavigationActions::Home);
    EXPECT_EQ(none.window->camera().distance, 3.0);

    WindowWithRenderer w(options);
    w.window->navigate(NavigationActions::ZoomIn);
    w.window->navigate(NavigationActions::ZoomOut);
    EXPECT_EQ(w.renderer->calls, (QStringList{QStringLiteral("zoom 0.9"), QStringLiteral("zoom 1.111111")}));
    EXPECT_EQ(w.window->camera().distance, 8.5) << "zooming goes through the renderer only";
    w.renderer->calls.clear();
    w.window->navigate(NavigationActions::TiltDown);
    EXPECT_EQ(w.renderer->calls, (QStringList{QStringLiteral("prepareOrbit 0"), QStringLiteral("setCamera")}));
    EXPECT_NEAR(w.window->camera().pitch, 1.33, 1e-12);
}

TEST(RuntimeWindowTest, NavigateToAModelPoint)
{
    WindowWithRenderer w;
    const double r = 1.0 + 500.0 / 6378137.0;
    w.window->navigateToModelPoint(Vec3{0.0, r, 0.0});
    const SurfaceCamera c = w.window->camera();
    EXPECT_NEAR(c.target.y, 1.0, 1e-15);
    EXPECT_NEAR(c.targetHeight, 500.0, 1e-6);
    // Eye at 3.5 on the x axis: 0.65 * |(3.5, -r, 0)|.
    EXPECT_NEAR(c.distance, 0.65 * std::hypot(3.5, r), 1e-9);

    for (const Vec3& refused : {Vec3{0, 0, 1.0}, Vec3{1.0 + 200000.0 / 6378137.0, 0, 0}, Vec3{0, 0, 0}}) {
        w.renderer->calls.clear();
        w.window->navigateToModelPoint(refused);
        EXPECT_TRUE(w.renderer->calls.isEmpty());
    }
}

TEST(RuntimeWindowTest, LayersAreRepublishedWithTheMeasurementLast)
{
    WindowWithRenderer w(RuntimeOptions{}, false);
    w.window->setVectorLayers({namedMesh(QStringLiteral("a")), namedMesh(QStringLiteral("b"))});
    w.window->setMeasurement(namedMesh(QStringLiteral("measure")));
    w.window->setSceneLayers({nullptr, nullptr});

    w.owned.reset(w.window->createRenderer());
    w.renderer = static_cast<RecordingRuntimeRenderer*>(w.owned.get());
    EXPECT_EQ(w.renderer->publishedScenes, 2u);
    ASSERT_EQ(w.renderer->publishedVectors.size(), 3u);
    EXPECT_EQ(w.renderer->publishedVectors.back()->meshKey, QStringLiteral("measure"));

    w.window->setVectorLayers({namedMesh(QStringLiteral("c"))});
    ASSERT_EQ(w.renderer->publishedVectors.size(), 2u);
    EXPECT_EQ(w.renderer->publishedVectors.back()->meshKey, QStringLiteral("measure"));

    const int before = w.renderer->vectorPublications;
    w.window->setMeasurement(nullptr);
    EXPECT_EQ(w.renderer->vectorPublications, before + 1);
    ASSERT_EQ(w.renderer->publishedVectors.size(), 1u);
    EXPECT_EQ(w.renderer->publishedVectors.front()->meshKey, QStringLiteral("c"));
}

TEST(RuntimeWindowTest, WithoutARendererQueriesAnswerFromTheOptions)
{
    RuntimeOptions options;
    options.terrainExaggeration = 10.0f; // the window's copy is not clamped
    options.basemap = 3;
    options.sunlightEnabled = true;
    RuntimeWindow window(
        options, [](QVulkanWindow*, const RuntimeOptions&) -> RuntimeRenderer* { return nullptr; }, 7);
    EXPECT_EQ(window.createRenderer(), nullptr);
    EXPECT_EQ(window.terrainExaggeration(), 10.0f);
    EXPECT_EQ(window.tileSource(), 3);
    EXPECT_TRUE(window.sunlightEnabled());
    EXPECT_TRUE(window.sceneUploadPending());
    EXPECT_TRUE(window.vectorUploadPending());
    EXPECT_FALSE(window.localImageryPending());
    EXPECT_EQ(window.frameCount(), 0u);
    EXPECT_TRUE(window.sceneError().isEmpty());
    EXPECT_EQ(window.frameIntervals().total, 0u);
    EXPECT_EQ(window.groundAt(QPointF(1, 1)).status, RuntimeRenderer::GroundPick::Unavailable);
    EXPECT_EQ(window.groundAt(QPointF(1, 1)).samples, 0u);
    EXPECT_EQ(window.identifyAt(QPointF(1, 1)).mesh, nullptr);
    EXPECT_FALSE(window.modelAt(QPointF(1, 1)));
    double height = 0.0;
    EXPECT_FALSE(window.elevationAt(Vec3{1, 0, 0}, height));
    EXPECT_FALSE(window.displayedGroundHeightAt(Vec3{1, 0, 0}));
    EXPECT_FALSE(window.rasterTerrainHeightRange());

    window.setTileSource(7, true);
    EXPECT_EQ(window.tileSource(), 3) << "outside [-1, 7) is ignored";
    window.setTileSource(6, true);
    EXPECT_EQ(window.tileSource(), 6);
    window.configureTerrain(QStringLiteral("http://127.0.0.1/{z}/{x}/{y}"), 9, 2.0f, true);
    EXPECT_EQ(window.terrainMaxZoom(), 9);
    EXPECT_TRUE(window.terrainLerc());

    window.toggleTerrain();
    EXPECT_FALSE(window.terrainEnabled());
    EXPECT_EQ(window.displayedGroundHeightAt(Vec3{1, 0, 0}), 0.0);
    EXPECT_EQ(window.rasterTerrainHeightRange(), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(window.residentRasterTerrainHeightRange(true), (std::pair<double, double>{0.0, 0.0}));

    const CameraMetrics metrics = window.cameraMetrics();
    EXPECT_DOUBLE_EQ(metrics.distanceMetres, 2.5 * 6378137.0);
    EXPECT_NEAR(metrics.eyeAltitudeMetres, 2.5 * 6378137.0, 1e-6);
    EXPECT_FALSE(metrics.groundHeightMetres);

    int closed = 0;
    window.onClosed = [&] { ++closed; };
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_EQ(closed, 1);
}

TEST(RuntimeWindowTest, DisplayedGroundHeightIsZeroWithTerrainOff)
{
    RuntimeOptions options;
    options.terrainEnabled = false;
    WindowWithRenderer w(options);
    EXPECT_EQ(w.window->displayedGroundHeightAt(Vec3{1, 0, 0}), 0.0);
    EXPECT_EQ(w.window->rasterTerrainHeightRange(), (std::pair<double, double>{0.0, 0.0}));
}

} // namespace
