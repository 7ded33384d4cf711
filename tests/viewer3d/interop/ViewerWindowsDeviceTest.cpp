#include "tests/viewer3d/interop/InteropTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>
#include <QWindow>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Vantrel3D::VulkanViewport;

class ViewerWindowsDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // A factory window on the test's instance, shown until its device exists.
    // Destroyed by the test body, before the fixture's instance goes.
    std::unique_ptr<QWindow> shownFactoryWindow(QWindow* (*factory)(QVulkanInstance*))
    {
        std::unique_ptr<QWindow> window(factory(&instance()));
        auto* viewport = dynamic_cast<VulkanViewport*>(window.get());
        EXPECT_NE(viewport, nullptr);
        if (viewport)
            EXPECT_TRUE(showAndWaitForDevice(*viewport)) << "no Vulkan device for the window";
        return window;
    }
};

TEST_F(ViewerWindowsDeviceTest, FactoryWindowsUseTheInstanceWithOneSample)
{
    for (auto factory : {&Vantrel3D::createViewerWindow, &Vantrel3D::createModelPreviewWindow}) {
        std::unique_ptr<QWindow> window = shownFactoryWindow(factory);
        auto& viewport = dynamic_cast<VulkanViewport&>(*window);
        EXPECT_EQ(window->vulkanInstance(), &instance());
        EXPECT_EQ(viewport.sampleCountFlagBits(), VK_SAMPLE_COUNT_1_BIT);
        EXPECT_TRUE(viewport.isValid());
        viewport.destroy();
    }
}

TEST_F(ViewerWindowsDeviceTest, FacadeIsRefusedAfterTheWindowWasShown)
{
    std::unique_ptr<QWindow> window = shownFactoryWindow(&Vantrel3D::createViewerWindow);
    ASSERT_TRUE(Vantrel3D::Testing::waitFor([&] { return window->isExposed(); }));
    QImage facade(64, 64, QImage::Format_RGBA8888);
    facade.fill(Qt::gray);
    try {
        Vantrel3D::setBuildingFacadeTexture(window.get(), facade, 10.0f);
        ADD_FAILURE() << "accepted after exposure";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Set building facade before exposure: image <=2048px, tile size 1..100m");
    }
    EXPECT_FALSE(window->property(Vantrel3D::buildingFacadeProperty).isValid());
    EXPECT_FALSE(window->property(Vantrel3D::buildingFacadeMetresProperty).isValid());

    // The other settings may change at any time.
    Vantrel3D::setArchitecturalDaylight(window.get(), true, 1.5f);
    Vantrel3D::setArchitecturalDepthPrecision(window.get(), 0.01f);
    Vantrel3D::setViewerResourceBudgets(window.get(), Vantrel3D::ViewerResourceBudgets{});
    EXPECT_EQ(window->property(Vantrel3D::daylightExposureProperty).toFloat(), 1.5f);
    dynamic_cast<VulkanViewport&>(*window).destroy();
}

TEST_F(ViewerWindowsDeviceTest, FacadeGivenBeforeShowingStays)
{
    std::unique_ptr<QWindow> window(Vantrel3D::createViewerWindow(&instance()));
    QImage facade(32, 16, QImage::Format_RGBA8888);
    facade.fill(Qt::darkYellow);
    Vantrel3D::setBuildingFacadeTexture(window.get(), facade, 4.0f);
    auto& viewport = dynamic_cast<VulkanViewport&>(*window);
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    EXPECT_EQ(window->property(Vantrel3D::buildingFacadeProperty).value<QImage>(), facade);
    EXPECT_EQ(window->property(Vantrel3D::buildingFacadeMetresProperty).toFloat(), 4.0f);
    viewport.destroy();
}

TEST_F(ViewerWindowsDeviceTest, ControllerOnAShownWindowReceivesNotifications)
{
    std::unique_ptr<QWindow> window = shownFactoryWindow(&Vantrel3D::createViewerWindow);
    auto& viewport = dynamic_cast<VulkanViewport&>(*window);
    int selections = 0;
    QPointF clicked;
    {
        Vantrel3D::ViewerController controller(window.get());
        controller.addSelectionChangedHandler([&] { ++selections; });
        controller.addTerrainQueryClickedHandler([&](QPointF position) { clicked = position; });
        viewport.notifications.selectionChanged();
        viewport.notifications.terrainQueryClicked(QPointF(20, 30));
    }
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(clicked, QPointF(20, 30));
    EXPECT_FALSE(viewport.notifications.selectionChanged);
    viewport.destroy();
}

TEST_F(ViewerWindowsDeviceTest, HeldTerrainDemandStartsNoJobUntilTheTokenIsReleased)
{
    std::unique_ptr<QWindow> window = shownFactoryWindow(&Vantrel3D::createViewerWindow);
    auto& viewport = dynamic_cast<VulkanViewport&>(*window);
    {
        Vantrel3D::ViewerController controller(window.get());
        QString error;
        ASSERT_TRUE(controller.setScene(Vantrel3D::Testing::loadInteropScene(), error)) << error.toStdString();
        const float height = viewport.profileHeightAt(-0.8f, 0.6f).value_or(0.0f);
        viewport.restoreCamera({35.0f, 50.0f, 0.4f, -0.8f, height, 0.6f});

        std::shared_ptr<void> token = controller.holdTerrainDemand();
        EXPECT_TRUE(viewport.terrainDemandPaused());
        EXPECT_FALSE(Vantrel3D::Testing::waitFor(
            [&] { return viewport.terrainDemand.job || !viewport.terrainDemand.ready.empty(); }, 500));
        // Only the GUI thread may ask; the token itself may go anywhere.
        EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([&] { controller.holdTerrainDemand(); }),
                  "Viewer requires the GUI application thread");
        std::thread([released = std::move(token)]() mutable { released.reset(); }).join();
        EXPECT_TRUE(Vantrel3D::Testing::waitFor([&] { return !viewport.terrainDemandPaused(); }));
        // Delivered: waiting for upload, or already on the GPU.
        EXPECT_TRUE(Vantrel3D::Testing::waitFor(
            [&] { return !viewport.terrainDemand.ready.empty() || !viewport.terrainDemand.resident.empty(); }))
            << viewport.terrainDemand.failureMessage.toStdString();
    }
    viewport.destroy();
}

} // namespace
