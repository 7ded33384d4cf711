#include "tests/viewer3d/city/CityPlacementFixtures.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Vantrel3D;

class ViewportCityLodTest : public Testing::VulkanWindowTest {
protected:
    // An automatic-LoD city model ("1" and "2") installed as if its upload
    // had finished, on the displayed scene's reference.
    std::shared_ptr<const PlacedModel> install(VulkanViewport& viewport)
    {
        CityJsonImportSettings settings = Vantrel3DTest::lod2Settings();
        settings.automaticLod = true;
        auto model = placeCityJson(city.document, city.sourcePath, Vantrel3DTest::sceneReference(), settings, {}, nullptr);
        viewport.scene.mesh.reference = model->reference;
        viewport.setPlacedModel(model, false);
        viewport.models.placed.uploadPending = false;
        return model;
    }

    // Looks at the model centre from `pixels`' worth of distance: its sphere
    // then spans about `pixels` pixels of the swap chain.
    static void lookFromSize(VulkanViewport& viewport, const PlacedModel& model, double pixels)
    {
        const double height = viewport.swapChainImageSize().height();
        CameraState& c = viewport.camera.state;
        c.x = model.boundsCentre[0];
        c.y = model.boundsCentre[1];
        c.z = model.boundsCentre[2];
        c.distance = static_cast<float>(2.0 * model.boundsRadius * height * 1.20710678 / pixels);
    }

    Vantrel3DTest::TwoBuildings city;
};

TEST_F(ViewportCityLodTest, SwitchesWithOnScreenSizeOncePerView)
{
    auto& viewport = makeWindow<VulkanViewport>();
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    const auto model = install(viewport);
    ASSERT_EQ(model->cityJson->activeLod, "2");
    ASSERT_GT(model->boundsRadius, 0.0f);
    const std::uint64_t revision = viewport.models.placed.revision;

    // Large on screen: LoD 2 stays.
    lookFromSize(viewport, *model, 2000.0);
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.model, model);

    // Small: LoD 1, once, however often the same view is drawn.
    lookFromSize(viewport, *model, 20.0);
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision + 1);
    ASSERT_NE(viewport.models.placed.model, model);
    EXPECT_EQ(viewport.models.placed.model->cityJson->activeLod, "1");
    viewport.models.placed.uploadPending = false;
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision + 1);

    // While the new model uploads nothing switches back.
    lookFromSize(viewport, *model, 2000.0);
    viewport.models.placed.uploadPending = true;
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision + 1);
    viewport.models.placed.uploadPending = false;
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.model->cityJson->activeLod, "2");
    EXPECT_EQ(viewport.models.placed.revision, revision + 2);
}

TEST_F(ViewportCityLodTest, NoSwitchBehindTheCameraOrOnAnotherScene)
{
    auto& viewport = makeWindow<VulkanViewport>();
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    const auto model = install(viewport);
    const std::uint64_t revision = viewport.models.placed.revision;

    // The target lies beyond the centre: the centre is behind the eye (w <= 0).
    lookFromSize(viewport, *model, 20.0);
    CameraState& c = viewport.camera.state;
    c.yaw = 0.0f;
    c.pitch = 0.0f;
    const float away = c.distance;
    c.distance = away * 0.5f;
    c.z -= away;
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision);

    // A model placed for another scene never switches.
    lookFromSize(viewport, *model, 20.0);
    viewport.scene.mesh.reference = Vantrel3DTest::sceneReference();
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision);

    // Nor one with a message.
    viewport.scene.mesh.reference = model->reference;
    viewport.models.placed.message = QStringLiteral("budget");
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision);
}

TEST_F(ViewportCityLodTest, FailuresBecomeTheModelMessage)
{
    auto& viewport = makeWindow<VulkanViewport>();
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    const auto model = install(viewport);
    // A LoD the model was not prepared for cannot be shown.
    auto changed = std::make_shared<PlacedModel>(*model);
    auto data = std::make_shared<CityJsonModelData>(*model->cityJson);
    data->lods = QStringList{QStringLiteral("0"), QStringLiteral("2")};
    changed->cityJson = data;
    viewport.setPlacedModel(changed, false);
    viewport.models.placed.uploadPending = false;
    const std::uint64_t revision = viewport.models.placed.revision;
    lookFromSize(viewport, *model, 20.0);
    viewport.updateCityJsonLod();
    EXPECT_EQ(viewport.models.placed.revision, revision);
    EXPECT_EQ(viewport.models.placed.model, changed);
    EXPECT_EQ(viewport.models.placed.message, QStringLiteral("Unprepared CityJSON LoD"));
}

} // namespace
