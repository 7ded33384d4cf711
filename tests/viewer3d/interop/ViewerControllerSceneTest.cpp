#include "tests/viewer3d/interop/InteropTestScene.h"
#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/Scene.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CameraState;
using Vantrel3D::RasterLayer;
using Vantrel3D::SceneReference;
using Vantrel3D::TerrainColorRamp;
using Vantrel3D::TerrainDisplayMode;
using Vantrel3D::Vec3d;
using Vantrel3D::ViewerController;
using Vantrel3D::VulkanViewport;

using ViewerControllerSceneTest = Vantrel3D::Testing::InteropSceneTest;

constexpr float sceneTestNaN = std::numeric_limits<float>::quiet_NaN();

bool sameCamera(const CameraState& a, const CameraState& b)
{
    return a.yaw == b.yaw && a.pitch == b.pitch && a.distance == b.distance && a.x == b.x && a.y == b.y
        && a.z == b.z;
}

TEST_F(ViewerControllerSceneTest, InstallsALoadedSceneAndReportsIt)
{
    EXPECT_FALSE(controller.scene());
    EXPECT_FALSE(controller.reference());
    const std::uint32_t before = controller.sceneState().terrainRevision;

    const std::shared_ptr<const SceneReference> reference = showScene();
    ASSERT_TRUE(reference);
    EXPECT_EQ(controller.reference(), viewport().scene.mesh.reference);
    ASSERT_TRUE(controller.scene());
    EXPECT_EQ(controller.scene(), viewport().scene.mesh.scene);
    EXPECT_EQ(controller.sceneState().reference, reference);
    EXPECT_EQ(controller.sceneState().terrainRevision, before + 1);

    const Vantrel3D::SceneGeometryCounts counts = controller.sceneGeometryCounts();
    const Vantrel3D::TerrainMesh& mesh = viewport().scene.mesh;
    EXPECT_EQ(counts.reference, reference);
    EXPECT_EQ(counts.terrainVertices, mesh.firstVectorVertex);
    EXPECT_GT(counts.roadVertices, 0u);
    EXPECT_GT(counts.buildingVertices, 0u);
    EXPECT_EQ(counts.roadVertices, mesh.roadVertexCount);
    EXPECT_EQ(counts.buildingVertices, mesh.buildingVertexCount);
}

TEST_F(ViewerControllerSceneTest, RefusedScenesKeepTheDisplayedOneAndReportThroughTheText)
{
    const std::shared_ptr<const SceneReference> reference = showScene();

    QString error;
    EXPECT_FALSE(controller.setScene(nullptr, error));
    EXPECT_EQ(error, QStringLiteral("Missing loaded scene. Current scene retained."));
    EXPECT_EQ(controller.reference(), reference);

    // Over the CPU geometry budget: refused, and the scene is still consumed.
    std::unique_ptr<Vantrel3D::LoadedScene> scene = Vantrel3D::Testing::loadInteropScene();
    ASSERT_TRUE(scene);
    viewport().memory.cpuGeometryLimit = 1;
    error.clear();
    EXPECT_FALSE(controller.setScene(std::move(scene), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(error, viewport().memory.memoryMessage);
    EXPECT_EQ(controller.reference(), reference);
}

TEST_F(ViewerControllerSceneTest, ClearSceneKeepsTheReferenceAndDropsTheTerrain)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    controller.clearScene();
    EXPECT_EQ(controller.reference(), reference);
    ASSERT_TRUE(controller.scene());
    EXPECT_EQ(controller.sceneGeometryCounts().terrainVertices, 0u);
    EXPECT_EQ(controller.terrainTriangleCount(reference), 0u);
}

TEST_F(ViewerControllerSceneTest, CameraChecksAsTheProjectReaderDoes)
{
    CameraState state = controller.camera();
    EXPECT_TRUE(sameCamera(state, CameraState{35.0f, 45.0f, 4.0f, 0.0f, 0.0f, 0.0f}));

    // A valid state ends a drag in progress.
    viewport().camera.pendingClick = true;
    state = {10.0f, 85.0f, 2.0f, 0.1f, 0.2f, 0.3f};
    controller.setCamera(state);
    EXPECT_TRUE(sameCamera(controller.camera(), state));
    EXPECT_FALSE(viewport().camera.pendingClick);
    EXPECT_EQ(viewport().camera.drag, Vantrel3D::CameraDrag::None);

    struct Case {
        CameraState state;
        const char* message;
    };
    const Case cases[] = {
        {{10.0f, 85.5f, 2.0f, 0.0f, 0.0f, 0.0f}, "Invalid camera state."},
        {{10.0f, -85.5f, 2.0f, 0.0f, 0.0f, 0.0f}, "Invalid camera state."},
        {{10.0f, 30.0f, 0.004f, 0.0f, 0.0f, 0.0f}, "Invalid camera state."},
        {{10.0f, 30.0f, 20.5f, 0.0f, 0.0f, 0.0f}, "Invalid camera state."},
        {{10.0f, 30.0f, sceneTestNaN, 0.0f, 0.0f, 0.0f}, "Invalid or missing numeric project setting."},
        {{sceneTestNaN, 30.0f, 2.0f, 0.0f, 0.0f, 0.0f}, "Invalid or missing numeric project setting."},
        {{10.0f, 30.0f, 2.0f, 0.0f, std::numeric_limits<float>::infinity(), 0.0f},
         "Invalid or missing numeric project setting."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setCamera(c.state); }), c.message);
        EXPECT_THROW(controller.setCamera(c.state), std::runtime_error);
        EXPECT_TRUE(sameCamera(controller.camera(), state));
    }

    controller.resetCamera();
    EXPECT_TRUE(sameCamera(controller.camera(), CameraState{35.0f, 45.0f, 4.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(ViewerControllerSceneTest, SceneCameraIsKeptAboveTheTerrain)
{
    showScene();
    // A target far below the terrain: the eye is lifted above it.
    controller.setCamera({0.0f, 5.0f, 0.01f, 0.0f, -5.0f, 0.0f});
    const CameraState state = controller.camera();
    EXPECT_GT(state.y, -5.0f);
    EXPECT_EQ(state.distance, 0.01f);
}

TEST(ViewerControllerScenePreview, PreviewWindowConstrainsAnAcceptedDistance)
{
    std::unique_ptr<QWindow> window{Vantrel3D::createModelPreviewWindow(nullptr)};
    ViewerController controller(window.get());
    auto& viewport = *dynamic_cast<VulkanViewport*>(window.get());

    // The free preview distance takes the whole project range.
    controller.setCamera({0.0f, 30.0f, 15.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(controller.camera().distance, 15.0f);
    // The orbiting preview camera keeps 1.1..10.
    viewport.preview.freePreviewDistance = false;
    controller.setCamera({0.0f, 30.0f, 15.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(controller.camera().distance, 10.0f);
    controller.setCamera({0.0f, 30.0f, 0.5f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(controller.camera().distance, 1.1f);
}

TEST_F(ViewerControllerSceneTest, HeightScaleRange)
{
    EXPECT_EQ(controller.heightScale(), 1.0f);
    for (float scale : {0.25f, 10.0f, 2.5f}) {
        controller.setHeightScale(scale);
        EXPECT_EQ(controller.heightScale(), scale);
    }
    for (float scale : {sceneTestNaN, 0.2f, 10.5f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setHeightScale(scale); }),
                  "Height scale must be finite in [0.25,10]");
        EXPECT_THROW(controller.setHeightScale(scale), std::invalid_argument);
        EXPECT_EQ(controller.heightScale(), 2.5f);
    }
}

TEST_F(ViewerControllerSceneTest, ViewProjectionSnapshot)
{
    window->resize(320, 200);
    controller.setHeightScale(3.0f);
    const Vantrel3D::ViewProjectionSnapshot snapshot = controller.viewProjection();
    EXPECT_EQ(snapshot.viewProjection, viewport().viewProjection());
    EXPECT_EQ(snapshot.width, 320);
    EXPECT_EQ(snapshot.height, 200);
    EXPECT_EQ(snapshot.heightScale, 3.0f);
}

TEST_F(ViewerControllerSceneTest, RasterExtentsAndModelFraming)
{
    EXPECT_FALSE(controller.hasRasterExtent(RasterLayer::Elevation));
    EXPECT_FALSE(controller.hasRasterExtent(RasterLayer::Imagery));
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.hasRasterExtent(static_cast<RasterLayer>(2)); }),
              "Unknown raster layer");
    EXPECT_THROW(controller.hasRasterExtent(static_cast<RasterLayer>(2)), std::invalid_argument);

    // The fixture has a DEM and no orthophoto.
    const std::shared_ptr<const SceneReference> reference = showScene();
    EXPECT_TRUE(controller.hasRasterExtent(RasterLayer::Elevation));
    EXPECT_FALSE(controller.hasRasterExtent(RasterLayer::Imagery));

    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    model->reference = reference;
    EXPECT_FALSE(controller.canFocusModelBounds(model));
    viewport().setPlacedModel(model, false);
    window->resize(0, 0);
    EXPECT_FALSE(controller.canFocusModelBounds(model));
    window->resize(64, 48);
    EXPECT_TRUE(controller.canFocusModelBounds(model));
    EXPECT_FALSE(controller.canFocusModelBounds(nullptr));
    // A model placed in an earlier scene.
    showScene();
    EXPECT_FALSE(controller.canFocusModelBounds(model));
}

TEST(ViewerControllerScenePreview, PreviewWindowNeverFocusesModelBounds)
{
    std::unique_ptr<QWindow> window{Vantrel3D::createModelPreviewWindow(nullptr)};
    ViewerController controller(window.get());
    auto& viewport = *dynamic_cast<VulkanViewport*>(window.get());
    window->resize(64, 48);
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    viewport.setPlacedModel(model, false);
    EXPECT_FALSE(controller.canFocusModelBounds(model));
}

TEST_F(ViewerControllerSceneTest, DisplaySettings)
{
    for (std::uint32_t value = 0; value <= 5; ++value) {
        controller.setTerrainColorRamp(static_cast<TerrainColorRamp>(value));
        EXPECT_EQ(controller.terrainColorRamp(), static_cast<TerrainColorRamp>(value));
    }
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setTerrainColorRamp(static_cast<TerrainColorRamp>(6)); }),
              "Invalid terrain color ramp");
    EXPECT_EQ(controller.terrainColorRamp(), TerrainColorRamp::Ocean);

    const std::uint64_t resets = viewport().diagnostics.timingResetCount;
    controller.setTerrainDisplayMode(TerrainDisplayMode::Aspect);
    EXPECT_EQ(controller.terrainDisplayMode(), TerrainDisplayMode::Aspect);
    EXPECT_EQ(viewport().diagnostics.timingResetCount, resets + 1);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.setTerrainDisplayMode(static_cast<TerrainDisplayMode>(3)); }),
              "Invalid terrain display mode");
    EXPECT_EQ(controller.terrainDisplayMode(), TerrainDisplayMode::Aspect);

    EXPECT_FALSE(controller.buildingShadowsEnabled());
    controller.setBuildingShadowsEnabled(true);
    EXPECT_TRUE(controller.buildingShadowsEnabled());
    EXPECT_TRUE(viewport().display.buildingShadows);

    EXPECT_FALSE(controller.terrainQueryEnabled());
    controller.setTerrainQueryEnabled(true);
    EXPECT_TRUE(controller.terrainQueryEnabled());
    EXPECT_TRUE(viewport().selection.terrainQuery);
}

TEST_F(ViewerControllerSceneTest, RampRangeComesBeforeTheThreadRule)
{
    using Vantrel3D::Testing::messageFromWorkerThread;
    EXPECT_EQ(messageFromWorkerThread([&] { controller.setTerrainColorRamp(static_cast<TerrainColorRamp>(6)); }),
              "Invalid terrain color ramp");
    EXPECT_EQ(messageFromWorkerThread([&] { controller.setTerrainColorRamp(TerrainColorRamp::Grey); }),
              "Viewer requires the GUI application thread");
    // The display mode is checked after it.
    EXPECT_EQ(
        messageFromWorkerThread([&] { controller.setTerrainDisplayMode(static_cast<TerrainDisplayMode>(3)); }),
        "Viewer requires the GUI application thread");
    EXPECT_EQ(controller.terrainColorRamp(), TerrainColorRamp::Plain);
}

TEST_F(ViewerControllerSceneTest, TerrainTrianglesAreTheSurfacePositionsInEnu)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    ASSERT_TRUE(reference);
    const std::uint64_t count = controller.terrainTriangleCount(reference);
    const Vantrel3D::TerrainMesh& mesh = viewport().scene.mesh;
    ASSERT_GT(count, 0u);
    EXPECT_EQ(count, mesh.firstVectorVertex / 3);
    EXPECT_FALSE(controller.terrainTriangle(reference, count));

    for (std::uint64_t index = 0; index < count; ++index) {
        const std::optional<std::array<Vec3d, 3>> corners = controller.terrainTriangle(reference, index);
        ASSERT_TRUE(corners) << index;
        for (std::uint64_t corner = 0; corner < 3; ++corner) {
            const QVector3D p = viewport().surfacePosition(3 * index + corner);
            const Vec3d expected = reference->fromRender(Vec3d{p.x(), p.y(), p.z()}, 1.0);
            const Vec3d& actual = (*corners)[corner];
            ASSERT_TRUE(actual.x == expected.x && actual.y == expected.y && actual.z == expected.z)
                << "triangle " << index << " corner " << corner;
        }
    }
}

TEST_F(ViewerControllerSceneTest, ReleasedTerrainCopiesGiveEmptyTriangles)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    const std::uint64_t count = controller.terrainTriangleCount(reference);
    ASSERT_GT(count, 0u);
    // As after an upload that released the CPU copy, without query positions.
    Vantrel3D::TerrainMesh& mesh = viewport().scene.mesh;
    mesh.residentCount = mesh.vertices.size();
    mesh.vertices.clear();
    mesh.clearance.reset();
    EXPECT_EQ(controller.terrainTriangleCount(reference), count);
    EXPECT_FALSE(controller.terrainTriangle(reference, 0));
    EXPECT_FALSE(controller.terrainTriangle(reference, count - 1));
}

TEST_F(ViewerControllerSceneTest, TerrainHeightsAnswerAtTheTerrain)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    const QVector3D p = viewport().surfacePosition(0);
    const QVector3D q = viewport().surfacePosition(1);
    const QVector3D r = viewport().surfacePosition(2);
    const QVector3D centre = (p + q + r) / 3.0f;
    const std::optional<float> height = controller.terrainRenderHeight(reference, centre.x(), centre.z());
    ASSERT_TRUE(height);
    EXPECT_EQ(height, viewport().profileHeightAt(centre.x(), centre.z()));
    EXPECT_NEAR(*height, centre.y(), 1e-3f * std::max(1.0f, std::abs(centre.y())));

    EXPECT_FALSE(controller.terrainRenderHeight(reference, sceneTestNaN, centre.z()));
    EXPECT_FALSE(controller.terrainRenderHeight(reference, centre.x(), std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(controller.terrainRenderHeight(reference, 1e6f, 1e6f));
}

TEST_F(ViewerControllerSceneTest, StaleReferencesGetEmptyAnswers)
{
    const std::shared_ptr<const SceneReference> first = showScene();
    const QVector3D p = viewport().surfacePosition(0);
    ASSERT_TRUE(controller.terrainRenderHeight(first, p.x(), p.z()));
    const std::shared_ptr<const SceneReference> second = showScene();
    ASSERT_NE(first, second);

    // An equal copy is another reference too.
    const auto copy = std::make_shared<const SceneReference>(*second);
    for (const std::shared_ptr<const SceneReference>& stale :
         {first, copy, std::shared_ptr<const SceneReference>()}) {
        EXPECT_EQ(controller.terrainTriangleCount(stale), 0u);
        EXPECT_FALSE(controller.terrainTriangle(stale, 0));
        EXPECT_FALSE(controller.terrainRenderHeight(stale, p.x(), p.z()));
    }
    EXPECT_GT(controller.terrainTriangleCount(second), 0u);
    EXPECT_TRUE(controller.terrainTriangle(second, 0));
}

TEST_F(ViewerControllerSceneTest, AttachmentSourcesFollowThePlacedModel)
{
    const std::shared_ptr<const SceneReference> reference = showScene();
    Vantrel3D::SceneAttachmentSources sources = controller.attachmentSources();
    EXPECT_FALSE(sources.modelPlacement);
    EXPECT_TRUE(sources.source.isEmpty());
    EXPECT_FALSE(sources.pointCloud);

    // A project model of this scene: its placement, no source text.
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    model->reference = reference;
    model->placement.longitude = 15.5;
    viewport().setPlacedModel(model, false);
    sources = controller.attachmentSources();
    ASSERT_TRUE(sources.modelPlacement);
    EXPECT_EQ(sources.modelPlacement->longitude, 15.5);
    EXPECT_TRUE(sources.source.isEmpty());

    // A model with a source of its own carries the tile feature style.
    auto sourced = std::make_shared<Vantrel3D::PlacedModel>(*model);
    sourced->source = QStringLiteral("/data/model.glb");
    viewport().setPlacedModel(sourced, false);
    viewport().presentation.tileStyle.colorField = QStringLiteral("kind");
    sources = controller.attachmentSources();
    EXPECT_FALSE(sources.modelPlacement);
    EXPECT_EQ(sources.source, QStringLiteral("/data/model.glb"));
    EXPECT_EQ(sources.tileFeatureStyle.colorField, QStringLiteral("kind"));

    // A running tile stream names its tileset instead.
    viewport().streams.tilesActive = true;
    viewport().streams.tileSource = QStringLiteral("https://example.invalid/tileset.json");
    EXPECT_EQ(controller.attachmentSources().source, QStringLiteral("https://example.invalid/tileset.json"));
    viewport().streams.tilesActive = false;

    // A model of an earlier scene is no attachment of this one.
    viewport().setPlacedModel(model, false);
    showScene();
    EXPECT_FALSE(controller.attachmentSources().modelPlacement);
}

} // namespace
