#include "tests/support/ExceptionMessage.h"
#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/analyses/BooleanProjectRecord.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using Vantrel::Testing::exceptionMessage;
using Vantrel3D::CityBooleanAnalysisLayer;
using Vantrel3D::PlacedModel;
using Vantrel3D::RestoredBoolean;
using Vantrel3D::SceneReference;

class ViewerControllerBooleanTest : public Vantrel3D::Testing::InteropSceneTest {
protected:
    int selectionNotifications = 0;

    void SetUp() override
    {
        controller.addSelectionChangedHandler([this] { ++selectionNotifications; });
    }

    static std::shared_ptr<const CityBooleanAnalysisLayer> booleanLayer(QString sceneId,
                                                                        std::shared_ptr<const SceneReference> reference)
    {
        auto layer = std::make_shared<CityBooleanAnalysisLayer>();
        layer->sceneId = std::move(sceneId);
        layer->reference = std::move(reference);
        layer->operation = QStringLiteral("union");
        return layer;
    }

    static std::shared_ptr<const PlacedModel> booleanGeometry(std::shared_ptr<const SceneReference> reference)
    {
        auto model = std::make_shared<PlacedModel>();
        model->reference = std::move(reference);
        model->vertices.resize(3);
        return model;
    }

    // A result of the displayed scene.
    RestoredBoolean currentResult(bool visible)
    {
        const QString id = controller.scene()->sceneId;
        return {booleanLayer(id, controller.reference()), booleanGeometry(controller.reference()), visible};
    }
};

TEST_F(ViewerControllerBooleanTest, BoxBooleanIsNeverAvailable)
{
    EXPECT_FALSE(Vantrel3D::boxBooleanAvailable());
}

TEST_F(ViewerControllerBooleanTest, InstallsAResultOfTheDisplayedScene)
{
    ASSERT_TRUE(showScene());
    const RestoredBoolean result = currentResult(false);
    controller.setBooleanResult(result);
    Vantrel3D::BooleanResultState state = controller.booleanResultState();
    EXPECT_TRUE(state.hasGeometry);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(viewport().models.analysis.model, result.renderModel);
    EXPECT_EQ(controller.booleanSelection().layer, result.layer);
    EXPECT_FALSE(controller.booleanSelection().selected);

    // Clearing drops only the geometry.
    controller.clearBooleanResult();
    state = controller.booleanResultState();
    EXPECT_FALSE(state.hasGeometry);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(controller.booleanSelection().layer, result.layer);

    // An empty solid: a record without geometry.
    controller.setBooleanResult({result.layer, nullptr, true});
    EXPECT_FALSE(controller.booleanResultState().hasGeometry);
    EXPECT_TRUE(controller.booleanResultState().visible);
}

TEST_F(ViewerControllerBooleanTest, RefusesResultsOfOtherScenes)
{
    const std::string otherScene = "Boolean result belongs to another scene";
    const std::shared_ptr<const SceneReference> previous = showScene();
    ASSERT_TRUE(previous);
    ASSERT_TRUE(showScene());
    const std::shared_ptr<const SceneReference> current = controller.reference();
    const QString id = controller.scene()->sceneId;

    const RestoredBoolean refused[] = {
        {booleanLayer(id + QStringLiteral("-other"), current), nullptr, true},
        {booleanLayer(id, previous), nullptr, true},
        {booleanLayer(id, current), booleanGeometry(previous), true},
    };
    for (const RestoredBoolean& result : refused) {
        EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.setBooleanResult(result); }), otherScene);
    }
    EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                  [&] { controller.setBooleanResult({nullptr, booleanGeometry(current), true}); }),
              "Boolean geometry requires an analysis record");
    EXPECT_FALSE(controller.booleanResultState().hasGeometry);
    EXPECT_FALSE(controller.booleanSelection().layer);

    // Nothing at all is accepted and removes what is shown.
    controller.setBooleanResult(currentResult(true));
    controller.setBooleanResult({});
    EXPECT_FALSE(controller.booleanResultState().hasGeometry);
    EXPECT_FALSE(controller.booleanSelection().layer);
}

TEST_F(ViewerControllerBooleanTest, ResultsNeedADisplayedScene)
{
    const std::shared_ptr<const SceneReference> reference = std::make_shared<const SceneReference>();
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] {
                  controller.setBooleanResult({booleanLayer(QString(), reference), nullptr, true});
              }),
              "Boolean result belongs to another scene");
}

TEST_F(ViewerControllerBooleanTest, ProjectRecordIsEmptyWithoutALayerAndNeedsAScene)
{
    EXPECT_TRUE(controller.booleanProjectRecord().isEmpty());
    ASSERT_TRUE(showScene());
    EXPECT_TRUE(controller.booleanProjectRecord().isEmpty());

    // A layer held while no scene is displayed.
    std::unique_ptr<QWindow> otherWindow(Vantrel3D::createViewerWindow(nullptr));
    Vantrel3D::ViewerController other(otherWindow.get());
    dynamic_cast<Vantrel3D::VulkanViewport&>(*otherWindow).models.analysisBoolean =
        booleanLayer(QStringLiteral("scene"), std::make_shared<const SceneReference>());
    EXPECT_EQ(exceptionMessage<std::logic_error>([&] { other.booleanProjectRecord(); }),
              "Boolean result requires a scene");
}

TEST_F(ViewerControllerBooleanTest, HidingASelectedResultNotifiesOnce)
{
    ASSERT_TRUE(showScene());
    controller.setBooleanResult(currentResult(true));

    selectionNotifications = 0;
    controller.setBooleanResultVisible(false);
    EXPECT_EQ(selectionNotifications, 0);
    EXPECT_FALSE(controller.booleanResultState().visible);

    controller.setBooleanResultVisible(true);
    viewport().selection.booleanTriangle = 4;
    EXPECT_TRUE(controller.booleanSelection().selected);
    EXPECT_EQ(controller.booleanSelection().triangle, 4u);
    controller.setBooleanResultVisible(false);
    EXPECT_EQ(selectionNotifications, 1);
    EXPECT_FALSE(controller.booleanSelection().selected);
}

} // namespace
