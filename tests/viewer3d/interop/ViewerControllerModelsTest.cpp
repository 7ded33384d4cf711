#include "tests/support/ExceptionMessage.h"
#include "tests/viewer3d/interop/InteropTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/CopcLodIndex.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Vantrel::Testing::exceptionMessage;
using Vantrel3D::HeightDatum;
using Vantrel3D::LasPointCloud;
using Vantrel3D::PlacedModel;
using Vantrel3D::PointStyle;
using Vantrel3D::SceneReference;
using Vantrel3D::ViewerController;

constexpr std::uint64_t modelsTestMiB = 1024ull * 1024;
const std::string modelsTestBudgetMessage = "Tile batch geometry budget must be between 64 and 128 MiB";
const std::string modelsTestCopcMessage = "COPC requires a source, prepared index, valid style and current reference";

class ViewerControllerModelsTest : public Vantrel3D::Testing::InteropSceneTest {
protected:
    int selectionNotifications = 0;

    void SetUp() override
    {
        controller.addSelectionChangedHandler([this] { ++selectionNotifications; });
    }

    static std::shared_ptr<const PlacedModel> modelFor(std::shared_ptr<const SceneReference> reference)
    {
        auto model = std::make_shared<PlacedModel>();
        model->reference = std::move(reference);
        model->source = QStringLiteral("box.glb");
        model->vertices.resize(3);
        model->skippedDegenerateTriangles = 2;
        return model;
    }

    // The displayed scene with heights on a known datum, as a georeferenced
    // project gives it.
    std::shared_ptr<const SceneReference> showGeoreferencedScene()
    {
        const std::shared_ptr<const SceneReference> loaded = showScene();
        if (!loaded)
            return nullptr;
        auto known = std::make_shared<SceneReference>(*loaded);
        known->terrainHeight.datum = HeightDatum::Ellipsoidal;
        viewport().scene.mesh.reference = known;
        return known;
    }
};

LasPointCloud modelsTestPoints()
{
    LasPointCloud cloud;
    cloud.pointCount = 3;
    for (int i = 0; i < 3; ++i) {
        Vantrel3D::LasPoint point;
        point.x = 10.0 + i;
        point.y = 20.0 - i;
        point.z = 5.0 + 2.0 * i;
        cloud.points.push_back(point);
    }
    cloud.minX = 10.0;
    cloud.maxX = 12.0;
    cloud.minY = 18.0;
    cloud.maxY = 20.0;
    cloud.minZ = 5.0;
    cloud.maxZ = 9.0;
    return cloud;
}

TEST_F(ViewerControllerModelsTest, TileBudgetIsCheckedFirstAndBothBoundsPass)
{
    // The bounds pass the budget check: the source check answers next.
    for (const std::uint64_t budget : {64 * modelsTestMiB, 128 * modelsTestMiB}) {
        EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                      [&] { controller.startTileset(QStringLiteral("   "), false, budget); }),
                  "Tileset source is empty");
    }
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.startTileset(QStringLiteral("   "), false); }),
              "Tileset source is empty");
    for (const std::uint64_t budget : {64 * modelsTestMiB - 1, 128 * modelsTestMiB + 1}) {
        EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                      [&] { controller.startTileset(QStringLiteral("tileset.json"), false, budget); }),
                  modelsTestBudgetMessage);
        // Before the thread rule.
        EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread(
                      [&] { controller.startTileset(QStringLiteral("tileset.json"), false, budget); }),
                  modelsTestBudgetMessage);
    }
    EXPECT_NE(Vantrel3D::Testing::messageFromWorkerThread(
                  [&] { controller.startTileset(QStringLiteral("tileset.json"), false, 64 * modelsTestMiB); }),
              modelsTestBudgetMessage);
}

TEST_F(ViewerControllerModelsTest, TilesetNeedsAGeoreferencedSceneAtHeightScaleOne)
{
    EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                  [&] { controller.startTileset(QStringLiteral("tileset.json"), false); }),
              "Open a georeferenced scene first");
    // The fixture's heights have no declared datum.
    showScene();
    EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                  [&] { controller.startTileset(QStringLiteral("tileset.json"), false); }),
              "Open a georeferenced scene first");

    ASSERT_TRUE(showGeoreferencedScene());
    controller.setHeightScale(1.5f);
    EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                  [&] { controller.startTileset(QStringLiteral("tileset.json"), false); }),
              "Automatic tiles require height scale 1.00");
    EXPECT_FALSE(controller.tilesetState().active);
}

TEST_F(ViewerControllerModelsTest, HttpTilesetSourcesAreValidatedBeforeTheStreamStarts)
{
    ASSERT_TRUE(showGeoreferencedScene());
    LoopbackHttpServer server([](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 404, QByteArray());
        return true;
    });
    QUrl address = server.url(QStringLiteral("/tileset.json"));
    address.setUserName(QStringLiteral("someone"));
    EXPECT_EQ(exceptionMessage<std::runtime_error>(
                  [&] { controller.startTileset(address.toString(), true); }),
              "Expected HTTP(S) URL without user info or fragment");
    EXPECT_FALSE(controller.tilesetState().active);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(ViewerControllerModelsTest, StartsReportsAndStopsATileStream)
{
    ASSERT_TRUE(showGeoreferencedScene());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = QDir(folder.path()).filePath(QStringLiteral("tileset.json"));

    Vantrel3D::TileFeatureStyle style;
    style.filterField = QStringLiteral("kind");
    style.contains = QStringLiteral("house");
    style.colorField = QStringLiteral("height");
    controller.setTilesetStyle(style);
    EXPECT_EQ(controller.tilesetStyle().colorField, QStringLiteral("height"));

    controller.startTileset(source, true, 128 * modelsTestMiB);
    Vantrel3D::TilesetStreamState state = controller.tilesetState();
    EXPECT_TRUE(state.active);
    EXPECT_EQ(state.source, source);
    EXPECT_TRUE(viewport().streams.tiles);

    controller.stopTileset();
    state = controller.tilesetState();
    EXPECT_FALSE(state.active);
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(viewport().streams.tiles);
}

TEST_F(ViewerControllerModelsTest, ModelsMustBelongToTheDisplayedScene)
{
    const std::shared_ptr<const SceneReference> first = showScene();
    ASSERT_TRUE(first);
    const std::shared_ptr<const PlacedModel> stale = modelFor(first);
    ASSERT_TRUE(showScene());
    ASSERT_NE(controller.reference(), first);

    selectionNotifications = 0;
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.setModel(stale); }),
              "Model belongs to another scene reference");
    EXPECT_EQ(selectionNotifications, 0);
    EXPECT_FALSE(controller.modelState().attached);

    const std::shared_ptr<const PlacedModel> current = modelFor(controller.reference());
    controller.setModel(current);
    EXPECT_EQ(selectionNotifications, 1);
    const Vantrel3D::ModelState state = controller.modelState();
    EXPECT_TRUE(state.attached);
    EXPECT_TRUE(state.uploadPending);
    EXPECT_EQ(state.name, QStringLiteral("box.glb"));
    EXPECT_TRUE(state.errorText.isEmpty());
    EXPECT_EQ(state.skippedDegenerateTriangles, 2u);
}

TEST_F(ViewerControllerModelsTest, RemovingTheModelAlwaysWorksAndNotifiesOnce)
{
    // Without any scene too.
    controller.setModel(nullptr);
    EXPECT_EQ(selectionNotifications, 1);
    EXPECT_FALSE(controller.modelState().attached);

    ASSERT_TRUE(showScene());
    controller.setModel(modelFor(controller.reference()));
    selectionNotifications = 0;
    controller.setModel(nullptr);
    EXPECT_EQ(selectionNotifications, 1);
    EXPECT_FALSE(controller.modelState().attached);
}

TEST_F(ViewerControllerModelsTest, PointCloudsNeedTheCurrentReference)
{
    Vantrel3D::PointCloudSettings settings;
    settings.source = QStringLiteral("cloud.las");
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.setPointCloud(nullptr, settings); }),
              "Point cloud requires the current scene reference");
    controller.setPointCloud(nullptr, std::nullopt);
    EXPECT_FALSE(viewport().models.pointCloud.model);

    const std::shared_ptr<const SceneReference> first = showScene();
    const std::shared_ptr<const PlacedModel> stale = modelFor(first);
    ASSERT_TRUE(showScene());
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.setPointCloud(stale, std::nullopt); }),
              "Point cloud requires the current scene reference");

    const std::shared_ptr<const PlacedModel> cloud = modelFor(controller.reference());
    controller.setPointCloud(cloud, settings);
    EXPECT_EQ(viewport().models.pointCloud.model, cloud);
    ASSERT_TRUE(viewport().models.pointCloudSettings);
    EXPECT_EQ(viewport().models.pointCloudSettings->source, QStringLiteral("cloud.las"));

    controller.setPointCloud(nullptr, std::nullopt);
    EXPECT_FALSE(viewport().models.pointCloud.model);
    EXPECT_FALSE(viewport().models.pointCloudSettings);
}

TEST_F(ViewerControllerModelsTest, PreviewsNeedAModelPreviewWindow)
{
    EXPECT_EQ(exceptionMessage<std::logic_error>([&] { controller.setModelPreview(Vantrel3D::GltfModel{}); }),
              "Expected model preview window");
    EXPECT_EQ(exceptionMessage<std::logic_error>(
                  [&] { controller.setPointPreview(modelsTestPoints(), PointStyle::Height); }),
              "Expected model preview window");
    EXPECT_FALSE(controller.modelState().attached);
}

TEST_F(ViewerControllerModelsTest, PointPreviewGetsAPlaceholderTerrainOnce)
{
    std::unique_ptr<QWindow> previewWindow(Vantrel3D::createModelPreviewWindow(nullptr));
    ViewerController preview(previewWindow.get());
    auto& previewViewport = *dynamic_cast<Vantrel3D::VulkanViewport*>(previewWindow.get());
    int notifications = 0;
    preview.addSelectionChangedHandler([&notifications] { ++notifications; });

    preview.setPointPreview(modelsTestPoints(), PointStyle::Height);
    const Vantrel3D::TerrainMesh& mesh = previewViewport.scene.mesh;
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.firstVectorVertex, 3u);
    EXPECT_EQ(mesh.vertices[0].position[0], -1.0f);
    EXPECT_EQ(mesh.vertices[2].position[2], 1.0f);
    EXPECT_GE(notifications, 1);
    ASSERT_TRUE(previewViewport.models.placed.model);
    EXPECT_EQ(previewViewport.models.placed.model->vertices.size(), 3u);
    EXPECT_TRUE(preview.modelState().attached);

    // A restyle keeps the terrain it has and only replaces the model.
    const std::uint32_t revision = previewViewport.scene.revision;
    const int before = notifications;
    preview.setPointPreview(modelsTestPoints(), PointStyle::Rgb);
    EXPECT_EQ(previewViewport.scene.revision, revision);
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(ViewerControllerModelsTest, CopcNeedsSourceIndexStyleAndCurrentReference)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    ASSERT_TRUE(reference);
    LasPointCloud cloud = modelsTestPoints();
    cloud.copc = true;
    const auto index = std::make_shared<const Vantrel3D::CopcLodIndex>();
    const Vantrel3D::HeightReference height;
    const QString source = QStringLiteral("EPSG:32633");

    struct CopcCase {
        const char* name;
        bool copc;
        bool withIndex;
        QString source;
        PointStyle style;
        bool currentReference;
    };
    const CopcCase cases[] = {
        {"style 4", true, true, source, static_cast<PointStyle>(4), true},
        {"negative style", true, true, source, static_cast<PointStyle>(-1), true},
        {"no COPC hierarchy", false, true, source, PointStyle::Rgb, true},
        {"no index", true, false, source, PointStyle::Rgb, true},
        {"blank source", true, true, QStringLiteral("  "), PointStyle::Rgb, true},
        {"other reference", true, true, source, PointStyle::Rgb, false},
    };
    for (const CopcCase& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.copc = c.copc;
        const auto other = std::make_shared<const SceneReference>(*reference);
        EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] {
                      controller.startCopc(cloud, c.withIndex ? index : nullptr, c.source, height, c.style,
                                           c.currentReference ? reference : other);
                  }),
                  modelsTestCopcMessage);
    }
    EXPECT_FALSE(controller.copcState().active);

    cloud.copc = true;
    controller.startCopc(cloud, index, source, height, PointStyle::Classification, reference);
    EXPECT_TRUE(controller.copcState().active);
    EXPECT_TRUE(viewport().streams.copc);
    controller.stopCopc();
    EXPECT_FALSE(controller.copcState().active);
    EXPECT_FALSE(controller.copcState().loading);
    EXPECT_FALSE(viewport().streams.copc);
}

} // namespace
