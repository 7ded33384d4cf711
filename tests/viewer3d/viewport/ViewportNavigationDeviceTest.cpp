#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

using Vantrel3D::CameraState;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;

int navigationWarnings = 0;

void navigationCountWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("VulkanViewport::")))
        ++navigationWarnings;
}

class ViewportNavigationTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    VulkanViewport& shownViewport()
    {
        VulkanViewport& viewport = makeWindow<VulkanViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        viewport.notifications.selectionChanged = [this] { ++selectionChanges; };
        return viewport;
    }

    static void mouse(VulkanViewport& viewport, QEvent::Type type, QPointF position, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, position, viewport.mapToGlobal(position), button, buttons, modifiers);
        QCoreApplication::sendEvent(&viewport, &event);
    }

    static bool wheel(VulkanViewport& viewport, QPoint angle, QPoint pixels = {},
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF position(80, 60);
        QWheelEvent event(position, viewport.mapToGlobal(position), pixels, angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&viewport, &event);
        return event.isAccepted();
    }

    // Press, move by offset with the same buttons, release.
    static void drag(VulkanViewport& viewport, Qt::MouseButton button, QPointF offset,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF start(80, 60);
        mouse(viewport, QEvent::MouseButtonPress, start, button, button, modifiers);
        mouse(viewport, QEvent::MouseMove, start + offset, Qt::NoButton, button, modifiers);
        mouse(viewport, QEvent::MouseButtonRelease, start + offset, button, Qt::NoButton, modifiers);
    }

    static bool sameCamera(const CameraState& a, const CameraState& b)
    {
        return a.yaw == b.yaw && a.pitch == b.pitch && a.distance == b.distance && a.x == b.x && a.y == b.y
            && a.z == b.z;
    }

    int selectionChanges = 0;
};

// Depth of the point `distance` ahead of the eye: 0 on the near plane.
float navigationDepthAhead(VulkanViewport& viewport, float distance)
{
    const QVector3D point = viewport.cameraEye() + viewport.modelCameraForward() * distance;
    const QVector4D clip = viewport.viewProjection() * QVector4D(point, 1.0f);
    return clip.z() / clip.w();
}

TEST_F(ViewportNavigationTest, NearPlaneFollowsTheFractionProperty)
{
    VulkanViewport& viewport = shownViewport();
    const struct {
        QVariant fraction;
        float distance;
        float nearPlane;
    } cases[] = {
        {QVariant(), 4.0f, 0.004f},           {QVariant(0.5), 4.0f, 0.2f},
        {QVariant(0.0001), 4.0f, 0.004f},     {QVariant(0.01), 2.0f, 0.02f},
        {QVariant(0.001), 0.005f, 1e-5f},     {QVariant(std::nan("")), 1.0f, 1e-5f},
    };
    for (const auto& c : cases) {
        viewport.setProperty("vantrel.architecturalNearFraction", c.fraction);
        viewport.restoreCamera({35.0f, 45.0f, c.distance, 0.0f, 0.0f, 0.0f});
        EXPECT_LT(navigationDepthAhead(viewport, c.nearPlane * 0.99f), 0.0f) << c.fraction.toString().toStdString();
        EXPECT_GT(navigationDepthAhead(viewport, c.nearPlane * 1.01f), 0.0f) << c.fraction.toString().toStdString();
    }

    // The aspect is the window's logical size.
    viewport.setProperty("vantrel.architecturalNearFraction", QVariant());
    viewport.resetCamera();
    const CameraState c = viewport.cameraState();
    QMatrix4x4 expected = viewport.clipCorrectionMatrix();
    expected.perspective(45.0f, float(viewport.width()) / float(viewport.height()), 0.004f, 30.0f);
    expected.lookAt(viewport.cameraEye(), {c.x, c.y, c.z}, {0.0f, 1.0f, 0.0f});
    const QMatrix4x4 actual = viewport.viewProjection();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.constData()[i], expected.constData()[i], 1e-4f) << i;
}

TEST_F(ViewportNavigationTest, WheelScalesTheDistance)
{
    VulkanViewport& viewport = shownViewport();
    EXPECT_TRUE(wheel(viewport, {0, 120}));
    EXPECT_NEAR(viewport.cameraState().distance, 4.0f * 0.904837f, 1e-5f);
    // Without an angle the pixel delta counts four times.
    EXPECT_TRUE(wheel(viewport, {0, 0}, {0, -30}));
    EXPECT_NEAR(viewport.cameraState().distance, 4.0f, 1e-5f);

    viewport.restoreCamera({35.0f, 45.0f, 0.006f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(wheel(viewport, {0, 1200}));
    EXPECT_EQ(viewport.cameraState().distance, 0.005f);
    viewport.restoreCamera({35.0f, 45.0f, 19.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(wheel(viewport, {0, -1200}));
    EXPECT_EQ(viewport.cameraState().distance, 20.0f);

    // Any modifier: untouched and not accepted, so the host may take it.
    const CameraState before = viewport.cameraState();
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                                  Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier)}) {
        EXPECT_FALSE(wheel(viewport, {0, 120}, {}, modifiers));
        EXPECT_TRUE(sameCamera(viewport.cameraState(), before));
    }
}

TEST_F(ViewportNavigationTest, ShortClickSelectsAndTheDragDistancePans)
{
    VulkanViewport& viewport = shownViewport();
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    ASSERT_GT(distance, 1);
    const CameraState before = viewport.cameraState();

    // Manhattan distance one short of the drag distance: a click.
    drag(viewport, Qt::LeftButton, QPointF(distance - 2, 1));
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_TRUE(sameCamera(viewport.cameraState(), before));
    EXPECT_FALSE(viewport.camera.pendingClick);

    // With terrain queries on, the click is reported instead.
    std::vector<QPointF> queried;
    viewport.selection.terrainQuery = true;
    viewport.notifications.terrainQueryClicked = [&queried](QPointF p) { queried.push_back(p); };
    drag(viewport, Qt::LeftButton, QPointF(1, 1));
    ASSERT_EQ(queried.size(), 1u);
    EXPECT_EQ(queried[0], QPointF(81, 61));
    EXPECT_EQ(selectionChanges, 1);
    viewport.selection.terrainQuery = false;

    // Exactly the drag distance: a pan, no selection.
    mouse(viewport, QEvent::MouseButtonPress, {80, 60}, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, {80.0 + distance, 60}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::Pan);
    mouse(viewport, QEvent::MouseButtonRelease, {80.0 + distance, 60}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(selectionChanges, 1);
    const CameraState after = viewport.cameraState();
    EXPECT_GT(std::hypot(after.x - before.x, after.z - before.z), 1e-4f);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::None);
}

TEST_F(ViewportNavigationTest, DragsOrbitZoomAndLook)
{
    VulkanViewport& viewport = shownViewport();
    viewport.restoreCamera({10.0f, 85.0f, 4.0f, 0.0f, 0.0f, 0.0f});
    drag(viewport, Qt::MiddleButton, QPointF(-40, 30));
    EXPECT_EQ(viewport.cameraState().pitch, 85.0f);
    EXPECT_FLOAT_EQ(viewport.cameraState().yaw, -6.0f);

    // Control with the left button orbits too; yaw wraps with fmod.
    viewport.restoreCamera({-350.0f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f});
    drag(viewport, Qt::LeftButton, QPointF(-100, 0), Qt::ControlModifier);
    EXPECT_FLOAT_EQ(viewport.cameraState().yaw, std::fmod(-350.0f - 40.0f, 360.0f));

    viewport.restoreCamera({35.0f, 45.0f, 4.0f, 0.0f, 0.0f, 0.0f});
    drag(viewport, Qt::RightButton, QPointF(0, 50));
    EXPECT_NEAR(viewport.cameraState().distance, 4.0f * std::exp(0.5f), 1e-4f);

    // Looking turns the view about the eye.
    viewport.resetCamera();
    const QVector3D eye = viewport.cameraEye();
    drag(viewport, Qt::LeftButton, QPointF(20, -10), Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(viewport.cameraState().yaw, 35.0f - 6.0f);
    EXPECT_FLOAT_EQ(viewport.cameraState().pitch, 45.0f - 3.0f);
    EXPECT_NEAR((viewport.cameraEye() - eye).length(), 0.0f, 1e-5f);
}

TEST_F(ViewportNavigationTest, ChangingTheButtonsMidDragMovesNothingOnce)
{
    VulkanViewport& viewport = shownViewport();
    mouse(viewport, QEvent::MouseButtonPress, {80, 60}, Qt::MiddleButton, Qt::MiddleButton);
    mouse(viewport, QEvent::MouseMove, {90, 60}, Qt::NoButton, Qt::MiddleButton);
    const float yaw = viewport.cameraState().yaw;
    EXPECT_FLOAT_EQ(yaw, 39.0f);
    mouse(viewport, QEvent::MouseMove, {120, 60}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::Zoom);
    EXPECT_EQ(viewport.cameraState().yaw, yaw);
    EXPECT_EQ(viewport.cameraState().distance, 4.0f);
    mouse(viewport, QEvent::MouseButtonRelease, {120, 60}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(selectionChanges, 0);
}

TEST_F(ViewportNavigationTest, EscapeClearsTheSelection)
{
    VulkanViewport& viewport = shownViewport();
    viewport.selection.ranges.insert(0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&viewport, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(selectionChanges, 1);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&viewport, &other);
    EXPECT_EQ(selectionChanges, 1);
}

TEST_F(ViewportNavigationTest, WheelOverTerrainKeepsTheEyeAbove)
{
    VulkanViewport& viewport = shownViewport();
    TerrainMesh mesh;
    mesh.revision = 1;
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        TerrainVertex v;
        v.position[0] = corner[0];
        v.position[1] = 0.2f;
        v.position[2] = corner[1];
        mesh.vertices.push_back(v);
    }
    mesh.firstVectorVertex = 6;
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
    viewport.display.heightScale = 3.0f;
    viewport.restoreCamera({0.0f, 30.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    // The orbit point moves onto the surface under the screen centre.
    EXPECT_TRUE(wheel(viewport, {0, 120}));
    EXPECT_NEAR(viewport.cameraState().y, 0.6f, 1e-4f);
    for (int step = 0; step < 100; ++step)
        wheel(viewport, {0, 120});
    EXPECT_EQ(viewport.cameraState().distance, 0.005f);
    EXPECT_GE(viewport.cameraEye().y(), 0.6f);
}

TEST_F(ViewportNavigationTest, FailedEventsLeaveTheCameraAndWarnOncePerScene)
{
    VulkanViewport& viewport = shownViewport();
    TerrainMesh mesh;
    mesh.revision = 1;
    mesh.vertices.resize(6);
    // More terrain vertices than the CPU copy holds: the query grid cannot be built.
    mesh.firstVectorVertex = 12;
    mesh.residentCount = 12;
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
    const CameraState before = viewport.cameraState();

    navigationWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(navigationCountWarnings);
    wheel(viewport, {0, 120});
    wheel(viewport, {0, 120});
    drag(viewport, Qt::MiddleButton, QPointF(30, 30));
    const int sameScene = navigationWarnings;
    ++viewport.scene.revision;
    wheel(viewport, {0, 120});
    const int nextScene = navigationWarnings;
    qInstallMessageHandler(previous);

    EXPECT_EQ(sameScene, 1);
    EXPECT_EQ(nextScene, 2);
    EXPECT_TRUE(sameCamera(viewport.cameraState(), before));
    EXPECT_EQ(viewport.camera.drag, Vantrel3D::CameraDrag::None);
    EXPECT_TRUE(viewport.isVisible());
}

} // namespace
