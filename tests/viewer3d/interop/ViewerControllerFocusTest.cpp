#include "tests/support/ExceptionMessage.h"
#include "tests/viewer3d/interop/InteropTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CameraState;
using Vantrel3D::RasterLayer;
using Vantrel3D::Vec3d;

class ViewerControllerFocusTest : public Vantrel3D::Testing::InteropSceneTest {
protected:
    void SetUp() override
    {
        window->resize(640, 480);
        showScene();
        // High above the fixture, so that only framing moves the target.
        viewport().restoreCamera(CameraState{20.0f, 60.0f, 8.0f, 0.0f, 5.0f, 0.0f});
    }

    QString layerOfKind(int kind)
    {
        for (const Vantrel3D::Layer& layer : controller.scene()->layers) {
            if (layer.kind == kind)
                return layer.id;
        }
        return {};
    }
};

TEST_F(ViewerControllerFocusTest, RasterAndLayerFramingForwardToTheViewport)
{
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.focusRaster(static_cast<RasterLayer>(2)); }), "Unknown raster layer");
    EXPECT_EQ(controller.camera().distance, 8.0f);

    controller.focusRaster(RasterLayer::Elevation);
    const CameraState raster = controller.camera();
    EXPECT_LT(raster.distance, 8.0f);
    EXPECT_EQ(raster.yaw, 20.0f);
    EXPECT_EQ(raster.pitch, 60.0f);

    // The fixture's DEM fills the scene; its road is smaller.
    controller.focusLayer(layerOfKind(2));
    EXPECT_LT(controller.camera().distance, raster.distance);
    const CameraState road = controller.camera();
    controller.focusLayer(QStringLiteral("no such layer"));
    EXPECT_EQ(controller.camera().distance, road.distance);

    controller.focusBuildings();
    EXPECT_FLOAT_EQ(controller.camera().distance, 0.12f);
    EXPECT_FLOAT_EQ(controller.camera().pitch, 50.0f);
}

TEST_F(ViewerControllerFocusTest, SelectionAndCityFramingWithoutASelectionKeepTheCamera)
{
    const CameraState before = controller.camera();
    controller.focusSelection();
    controller.focusCitySelection(true);
    EXPECT_FALSE(controller.focusVisibleCity());
    const CameraState after = controller.camera();
    EXPECT_EQ(after.distance, before.distance);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.z, before.z);

    // A selected road is framed.
    viewport().selection.ranges = {0};
    controller.focusSelection();
    EXPECT_LT(controller.camera().distance, before.distance);
}

TEST_F(ViewerControllerFocusTest, ModelBoundsNeedTheCurrentPlacedModel)
{
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    model->reference = controller.reference();
    const Vec3d minimum{-20.0, 0.0, -20.0};
    const Vec3d maximum{20.0, 30.0, 20.0};
    EXPECT_FALSE(controller.focusModelBounds(model, minimum, maximum));
    EXPECT_EQ(controller.camera().distance, 8.0f);

    viewport().setPlacedModel(model, false);
    EXPECT_FALSE(controller.focusModelBounds(model, maximum, minimum));
    ASSERT_TRUE(controller.focusModelBounds(model, minimum, maximum));
    const Vec3d centre = controller.reference()->toRender(Vec3d{0.0, 15.0, 0.0}, 1.0);
    const CameraState framed = controller.camera();
    EXPECT_NEAR(framed.x, centre.x, 1e-5);
    EXPECT_NEAR(framed.z, centre.z, 1e-5);
    EXPECT_LT(framed.distance, 8.0f);
}

TEST_F(ViewerControllerFocusTest, FocusMembersKeepTheThreadRule)
{
    const std::string message
        = Vantrel3D::Testing::messageFromWorkerThread([&] { controller.focusRaster(RasterLayer::Elevation); });
    EXPECT_NE(message, "no exception");
    EXPECT_NE(Vantrel3D::Testing::messageFromWorkerThread([&] { controller.focusBuildings(); }), "no exception");
    EXPECT_EQ(controller.camera().distance, 8.0f);
}

TEST(ViewerControllerFocusPreview, PreviewWindowNeverFocusesModelBounds)
{
    std::unique_ptr<QWindow> window{Vantrel3D::createModelPreviewWindow(nullptr)};
    Vantrel3D::ViewerController controller(window.get());
    window->resize(64, 48);
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    dynamic_cast<Vantrel3D::VulkanViewport&>(*window).setPlacedModel(model, false);
    EXPECT_FALSE(controller.focusModelBounds(model, Vec3d{-1.0, -1.0, -1.0}, Vec3d{1.0, 1.0, 1.0}));
    EXPECT_FALSE(controller.focusVisibleCity());
}

} // namespace
