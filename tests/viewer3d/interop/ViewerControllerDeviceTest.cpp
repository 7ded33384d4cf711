#include "tests/viewer3d/interop/InteropTestScene.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

using Vantrel3D::VulkanViewport;

class ViewerControllerDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {};

TEST_F(ViewerControllerDeviceTest, TerrainPointAtFindsTheTerrainUnderAWindowPosition)
{
    std::unique_ptr<QWindow> window(Vantrel3D::createViewerWindow(&instance()));
    auto& viewport = dynamic_cast<VulkanViewport&>(*window);
    ASSERT_TRUE(showAndWaitForDevice(viewport, 200, 150)) << "no Vulkan device for the window";
    {
        Vantrel3D::ViewerController controller(window.get());
        const QPointF centre(viewport.width() / 2.0, viewport.height() / 2.0);
        EXPECT_FALSE(controller.terrainPointAt(centre)) << "no scene";

        QString error;
        ASSERT_TRUE(controller.setScene(Vantrel3D::Testing::loadInteropScene(), error)) << error.toStdString();
        controller.setCamera({30.0f, 60.0f, 2.5f, 0.0f, 0.0f, 0.0f});
        controller.setHeightScale(2.0f);

        const std::optional<QVector3D> point = controller.terrainPointAt(centre);
        ASSERT_TRUE(point);
        // The point lies on the terrain as drawn, heights exaggerated.
        const std::optional<float> height = viewport.profileHeightAt(point->x(), point->z());
        ASSERT_TRUE(height);
        EXPECT_NEAR(point->y(), *height * 2.0f, 1e-4f);
        // It is the same answer the window gives.
        QVector3D direct;
        ASSERT_TRUE(viewport.terrainPointAt(centre, direct));
        EXPECT_EQ(*point, direct);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        for (const QPointF bad : {QPointF(nan, 10.0), QPointF(10.0, nan), QPointF(inf, 10.0), QPointF(-1.0, 10.0),
                                  QPointF(double(viewport.width()), 10.0)})
            EXPECT_FALSE(controller.terrainPointAt(bad)) << bad.x() << "," << bad.y();
        // Looking up into the sky finds no terrain.
        controller.setCamera({30.0f, -80.0f, 2.5f, 0.0f, 5.0f, 0.0f});
        EXPECT_FALSE(controller.terrainPointAt(QPointF(viewport.width() / 2.0, 2.0)));
    }
    viewport.destroy();
}

TEST_F(ViewerControllerDeviceTest, PresentationDiagnosticsNameTheDeviceOfAShownWindow)
{
    std::unique_ptr<QWindow> window(Vantrel3D::createViewerWindow(&instance()));
    auto& viewport = dynamic_cast<VulkanViewport&>(*window);
    {
        Vantrel3D::ViewerController controller(window.get());
        EXPECT_TRUE(controller.presentationDiagnostics().gpuName.isEmpty()) << "no device before the window shows";
        ASSERT_TRUE(showAndWaitForDevice(viewport, 200, 150)) << "no Vulkan device for the window";
        const Vantrel3D::PresentationDiagnostics shown = controller.presentationDiagnostics();
        EXPECT_EQ(shown.gpuName, QString::fromUtf8(viewport.physicalDeviceProperties()->deviceName));
        EXPECT_FALSE(shown.gpuName.isEmpty());
        EXPECT_EQ(shown.swapChainImageSize, viewport.swapChainImageSize());
        EXPECT_EQ(shown.sampleCount, 1);
        EXPECT_EQ(shown.swapChainImageIndex, -1);
    }
    viewport.destroy();
}

TEST_F(ViewerControllerDeviceTest, AHeldSharedPreparationReservationMarksTheFrames)
{
    std::unique_ptr<QWindow> window(Vantrel3D::createViewerWindow(&instance()));
    auto& viewport = dynamic_cast<VulkanViewport&>(*window);
    ASSERT_TRUE(showAndWaitForDevice(viewport, 200, 150)) << "no Vulkan device for the window";
    {
        Vantrel3D::ViewerController controller(window.get());
        QString error;
        ASSERT_TRUE(controller.setScene(Vantrel3D::Testing::loadInteropScene(), error)) << error.toStdString();
        bool held = true;
        Vantrel3D::PreparationMemoryHooks hooks;
        hooks.sharedReservationHeld = [&held] { return held; };
        controller.setPreparationMemoryHooks(std::move(hooks));
        controller.setTimingCollection(true, true);
        const QString stage = QStringLiteral("Shared preparation reservation");
        const auto marked = [&controller, &stage] { return controller.timingDiagnostics().frameStages.contains(stage); };
        EXPECT_TRUE(Vantrel3D::Testing::waitFor([&] {
            renderFrames(viewport, 1);
            return marked();
        }));
        held = false;
        EXPECT_TRUE(Vantrel3D::Testing::waitFor([&] {
            renderFrames(viewport, 1);
            return !marked();
        }));
        // A failing hook counts as no reservation.
        hooks = {};
        hooks.sharedReservationHeld = []() -> bool { throw std::runtime_error("host failure"); };
        controller.setPreparationMemoryHooks(std::move(hooks));
        ASSERT_TRUE(renderFrames(viewport, 2));
        EXPECT_FALSE(marked());
    }
    viewport.destroy();
}

} // namespace
