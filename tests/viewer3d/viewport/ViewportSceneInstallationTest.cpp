#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"
#include "support/viewer3d/viewport/SceneInstallationProject.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using Vantrel3D::DisplayLayer;
using Vantrel3D::TerrainMesh;
using Vantrel3D::VulkanViewport;

// A mesh with terrain and one road range, and a scene of four layers.
TerrainMesh installationMesh(std::size_t terrain = 600)
{
    TerrainMesh mesh;
    mesh.revision = 21;
    mesh.vertices.resize(terrain + 6);
    mesh.firstVectorVertex = std::uint32_t(terrain);
    mesh.roadVertexCount = 6;
    mesh.featureRanges.push_back({QStringLiteral("roads"), QStringLiteral("r1"), terrain, 6});
    auto scene = std::make_shared<Vantrel3D::Scene>();
    scene->sceneId = QStringLiteral("scene-1");
    scene->name = QStringLiteral("Valley");
    const char* ids[] = {"terrain", "ortho", "roads", "buildings"};
    for (int kind = 0; kind < 4; ++kind) {
        Vantrel3D::Layer layer;
        layer.id = QString::fromLatin1(ids[kind]);
        layer.name = layer.id + QStringLiteral(" layer");
        layer.path = QStringLiteral("/data/") + layer.id;
        layer.crsWkt = QStringLiteral("PROJCS[]");
        layer.kind = kind;
        layer.buildingLayer = kind == 3 ? 1 : 0;
        layer.placement.offsetMetres = 1.5 * kind;
        Vantrel3D::Feature feature;
        feature.id = layer.id + QStringLiteral("-f");
        layer.features.push_back(feature);
        scene->layers.push_back(layer);
    }
    mesh.scene = scene;
    mesh.reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 0.0});
    return mesh;
}

// Per-scene state a host has changed since the last installation.
void dirtyInstallationState(VulkanViewport& viewport)
{
    viewport.presentation.filters.insert(QStringLiteral("roads"), Vantrel3D::FeatureFilter{});
    viewport.presentation.filterMask = {1, 0};
    viewport.presentation.themeFields.insert(QStringLiteral("roads"), QStringLiteral("fclass"));
    viewport.presentation.themeColours.insert(QStringLiteral("r1"), QColor(Qt::red));
    viewport.presentation.timeFilter.enabled = true;
    viewport.presentation.timeFilter.instant = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    viewport.presentation.timeFilter.fromField = QStringLiteral("start");
    for (Vantrel3D::LayerAppearance& layer : viewport.display.layers) {
        layer.opacity = 0.25f;
        layer.visible = false;
    }
    viewport.display.layers[0].colour = QColor(Qt::green);
    viewport.selection.ranges = {0};
    viewport.selection.activeRange = 0;
    viewport.selection.tileTriangle = 4;
    viewport.camera.state.distance = 7.0f;
    viewport.camera.state.x = 0.5f;
}

TEST(ViewportSceneInstallation, MissingLoadedSceneRetainsTheScene)
{
    VulkanViewport viewport;
    ASSERT_TRUE(viewport.setTerrain(installationMesh()));
    const std::uint32_t revision = viewport.scene.revision;
    EXPECT_FALSE(viewport.setLoadedScene(nullptr));
    EXPECT_EQ(viewport.memory.memoryMessage, QStringLiteral("Missing loaded scene. Current scene retained."));
    EXPECT_EQ(viewport.scene.revision, revision);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 606u);
    EXPECT_EQ(viewport.scene.mesh.revision, 21u);
}

TEST(ViewportSceneInstallation, RefusalLeavesTheSceneButResetsTerrainDemand)
{
    struct Case {
        const char* name;
        std::function<void(VulkanViewport&)> limit;
        const char* messageStart;
    };
    const Case cases[] = {
        {"CPU geometry", [](VulkanViewport& v) { v.memory.cpuGeometryLimit = 1000; },
         "CPU geometry memory limit reached. Close the current scene or load a smaller area."},
        {"GPU geometry", [](VulkanViewport& v) { v.memory.geometryLimit = 1000; }, "Scene requires "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VulkanViewport viewport;
        ASSERT_TRUE(viewport.setTerrain(installationMesh(30)));
        dirtyInstallationState(viewport);
        viewport.terrainDemand.meshRevision = 21;
        viewport.terrainDemand.ready.emplace_back();
        viewport.terrainDemand.reserved = 4096;
        viewport.diagnostics.sceneUploadError = QStringLiteral("upload failed");
        viewport.diagnostics.renderError = QStringLiteral("upload failed");
        const std::uint32_t revision = viewport.scene.revision;
        int changes = 0;
        viewport.notifications.sceneChanged = [&changes] { ++changes; };
        c.limit(viewport);

        TerrainMesh candidate = installationMesh(6000);
        candidate.revision = 99;
        EXPECT_FALSE(viewport.setTerrain(std::move(candidate)));
        EXPECT_TRUE(viewport.memory.memoryMessage.startsWith(QString::fromLatin1(c.messageStart)))
            << viewport.memory.memoryMessage.toStdString();
        // The candidate was not moved from.
        EXPECT_EQ(candidate.vertices.size(), 6006u);
        EXPECT_EQ(viewport.scene.revision, revision);
        EXPECT_EQ(viewport.scene.mesh.vertices.size(), 36u);
        EXPECT_EQ(viewport.presentation.filters.size(), 1);
        EXPECT_EQ(viewport.presentation.filterMask.size(), 2u);
        EXPECT_EQ(viewport.presentation.themeFields.size(), 1);
        EXPECT_EQ(viewport.presentation.themeColours.size(), 1);
        EXPECT_TRUE(viewport.presentation.timeFilter.enabled);
        EXPECT_EQ(viewport.presentation.timeFilter.fromField, QStringLiteral("start"));
        EXPECT_EQ(viewport.display.layers[1].opacity, 0.25f);
        EXPECT_EQ(viewport.selection.ranges.size(), 1u);
        EXPECT_TRUE(viewport.selection.tileTriangle);
        EXPECT_EQ(viewport.camera.state.distance, 7.0f);
        EXPECT_EQ(viewport.camera.state.x, 0.5f);
        EXPECT_EQ(viewport.diagnostics.sceneUploadError, QStringLiteral("upload failed"));
        EXPECT_EQ(changes, 0);
        // Demand work of the old scene is gone all the same.
        EXPECT_EQ(viewport.terrainDemand.meshRevision, 0u);
        EXPECT_TRUE(viewport.terrainDemand.ready.empty());
        EXPECT_EQ(viewport.terrainDemand.reserved, 0u);
    }
}

TEST(ViewportSceneInstallation, AcceptedSceneResetsThePerSceneState)
{
    VulkanViewport viewport;
    ASSERT_TRUE(viewport.setTerrain(installationMesh(30)));
    dirtyInstallationState(viewport);
    viewport.terrainQueryGrid.clearance = std::make_shared<Vantrel3D::TerrainClearance>();
    viewport.terrainQueryGrid.readinessIndex = 1;
    viewport.imagery.detailImage = QImage(8, 8, QImage::Format_RGBA8888);
    viewport.imagery.detailTiles.resize(2);
    viewport.imagery.detailSourceRect = QRect(0, 0, 8, 8);
    viewport.imagery.detailOutputSize = QSize(8, 8);
    viewport.imagery.detailComplete = false;
    viewport.imagery.statusMessage = QStringLiteral("tile failed");
    const std::uint32_t generation = viewport.imagery.detailRevision;
    const std::uint32_t revision = viewport.scene.revision;
    const std::uint64_t appearance = viewport.presentation.appearanceRevision;
    int changes = 0;
    int selections = 0;
    viewport.notifications.sceneChanged = [&changes] { ++changes; };
    viewport.notifications.selectionChanged = [&selections] { ++selections; };
    viewport.scene.pendingCpuCopyRelease = true;

    ASSERT_TRUE(viewport.setTerrain(installationMesh(60)));
    EXPECT_EQ(viewport.scene.revision, revision + 1);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 66u);
    EXPECT_FALSE(viewport.scene.pendingCpuCopyRelease);
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
    // Dropped, then built again for the new scene by the camera constraint.
    EXPECT_EQ(viewport.terrainQueryGrid.readinessIndex, std::int64_t{viewport.scene.revision});
    ASSERT_TRUE(viewport.terrainQueryGrid.clearance);
    EXPECT_EQ(viewport.terrainQueryGrid.clearance->positions.size(), 60u);

    EXPECT_TRUE(viewport.presentation.filters.isEmpty());
    EXPECT_TRUE(viewport.presentation.filterMask.empty());
    EXPECT_TRUE(viewport.presentation.themeFields.isEmpty());
    EXPECT_TRUE(viewport.presentation.themeColours.isEmpty());
    EXPECT_FALSE(viewport.presentation.timeFilter.enabled);
    EXPECT_TRUE(viewport.presentation.timeFilter.instant.isNull());
    EXPECT_EQ(viewport.presentation.timeFilter.fromField, QStringLiteral("valid_from"));
    EXPECT_EQ(viewport.presentation.timeFilter.toField, QStringLiteral("valid_to"));
    for (const Vantrel3D::LayerAppearance& layer : viewport.display.layers) {
        EXPECT_EQ(layer.opacity, 1.0f);
        // Visibility is the host's.
        EXPECT_FALSE(layer.visible);
    }
    EXPECT_EQ(viewport.display.layers[std::size_t(DisplayLayer::Terrain)].colour, QColor(Qt::green));
    EXPECT_EQ(viewport.display.layers[std::size_t(DisplayLayer::Roads)].colour, QColor(Qt::color0));
    EXPECT_EQ(viewport.display.layers[std::size_t(DisplayLayer::Buildings)].colour, QColor(Qt::color0));

    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.activeRange, Vantrel3D::noActiveRange);
    EXPECT_FALSE(viewport.selection.tileTriangle);
    EXPECT_EQ(selections, 1);
    EXPECT_GT(viewport.presentation.appearanceRevision, appearance);
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(viewport.imagery.detailImage.isNull());
    EXPECT_TRUE(viewport.imagery.detailTiles.empty());
    EXPECT_TRUE(viewport.imagery.detailSourceRect.isNull());
    EXPECT_FALSE(viewport.imagery.detailOutputSize.isValid());
    EXPECT_TRUE(viewport.imagery.detailComplete);
    EXPECT_TRUE(viewport.imagery.statusMessage.isEmpty());
    EXPECT_EQ(viewport.imagery.detailRevision, generation + 1);
}

TEST(ViewportSceneInstallation, SceneRevisionWraps)
{
    VulkanViewport viewport;
    viewport.scene.revision = UINT32_MAX;
    ASSERT_TRUE(viewport.setTerrain(installationMesh()));
    EXPECT_EQ(viewport.scene.revision, 0u);
}

TEST(ViewportSceneInstallation, UploadErrorIsClearedFromBothTexts)
{
    struct Case {
        const char* render;
        const char* upload;
        const char* renderAfter;
    };
    const Case cases[] = {
        {"Geometry upload failed: x", "Geometry upload failed: x", ""},
        {"Create pipeline failed (VkResult -3)", "Geometry upload failed: x", "Create pipeline failed (VkResult -3)"},
        {"Create pipeline failed (VkResult -3)", "", "Create pipeline failed (VkResult -3)"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.render);
        VulkanViewport viewport;
        viewport.diagnostics.renderError = QString::fromLatin1(c.render);
        viewport.diagnostics.sceneUploadError = QString::fromLatin1(c.upload);
        ASSERT_TRUE(viewport.setTerrain(installationMesh()));
        EXPECT_EQ(viewport.diagnostics.renderError, QString::fromLatin1(c.renderAfter));
        EXPECT_TRUE(viewport.diagnostics.sceneUploadError.isEmpty());
    }
}

TEST(ViewportSceneInstallation, ClearSceneWithoutASceneDoesNothing)
{
    VulkanViewport viewport;
    viewport.display.layers[1].visible = true;
    int changes = 0;
    viewport.notifications.sceneChanged = [&changes] { ++changes; };
    viewport.clearScene();
    EXPECT_EQ(viewport.scene.revision, 0u);
    EXPECT_TRUE(viewport.display.layers[1].visible);
    EXPECT_EQ(changes, 0);
}

TEST(ViewportSceneInstallation, ClearSceneKeepsTheLayerListAndReference)
{
    VulkanViewport viewport;
    ASSERT_TRUE(viewport.setTerrain(installationMesh()));
    const std::shared_ptr<const Vantrel3D::Scene> before = viewport.scene.mesh.scene;
    const auto reference = viewport.scene.mesh.reference;
    const std::uint32_t revision = viewport.scene.revision;
    viewport.selection.ranges = {0};
    viewport.clearScene();

    EXPECT_EQ(viewport.scene.revision, revision + 1);
    const TerrainMesh& mesh = viewport.scene.mesh;
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.featureRanges.empty());
    EXPECT_EQ(mesh.firstVectorVertex, 0u);
    EXPECT_EQ(mesh.revision, 0u);
    EXPECT_EQ(mesh.reference, reference);
    ASSERT_TRUE(mesh.scene);
    EXPECT_NE(mesh.scene, before);
    EXPECT_EQ(mesh.scene->sceneId, QStringLiteral("scene-1"));
    EXPECT_EQ(mesh.scene->name, QStringLiteral("Valley"));
    ASSERT_EQ(mesh.scene->layers.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Vantrel3D::Layer& layer = mesh.scene->layers[i];
        const Vantrel3D::Layer& old = before->layers[i];
        EXPECT_EQ(layer.id, old.id);
        EXPECT_EQ(layer.kind, old.kind);
        EXPECT_EQ(layer.buildingLayer, old.buildingLayer);
        EXPECT_EQ(layer.placement.offsetMetres, old.placement.offsetMetres);
        EXPECT_TRUE(layer.features.empty());
        EXPECT_TRUE(layer.name.isEmpty());
        EXPECT_TRUE(layer.path.isEmpty());
        EXPECT_TRUE(layer.crsWkt.isEmpty());
        // The shown scene is never changed in place.
        EXPECT_EQ(old.features.size(), 1u);
    }
    for (const Vantrel3D::LayerAppearance& layer : viewport.display.layers)
        EXPECT_FALSE(layer.visible);
    EXPECT_TRUE(viewport.selection.ranges.empty());
}

TEST(ViewportSceneInstallation, CopyIsCountedAndMoveKeepsTheArrays)
{
    TerrainMesh mesh = installationMesh(3000);
    mesh.lodVertices.resize(900);
    const std::uint64_t candidate = Vantrel3D::terrainGeometryCpuBytes(mesh);
    const std::uint64_t copy = (mesh.vertices.size() + mesh.lodVertices.size()) * 72
        + Vantrel3D::terrainHierarchyCpuBytes(mesh);

    // Enough for the mesh, not for the mesh and its copy.
    VulkanViewport viewport;
    viewport.memory.cpuGeometryLimit = candidate + copy - 1;
    EXPECT_FALSE(viewport.setTerrain(static_cast<const TerrainMesh&>(mesh)));
    EXPECT_EQ(viewport.memory.memoryMessage,
              QStringLiteral("CPU geometry memory limit reached. Close the current scene or load a smaller area."));
    EXPECT_EQ(viewport.scene.revision, 0u);
    viewport.memory.cpuGeometryLimit = candidate + copy;
    ASSERT_TRUE(viewport.setTerrain(static_cast<const TerrainMesh&>(mesh)));
    EXPECT_EQ(viewport.scene.revision, 1u);
    EXPECT_EQ(mesh.vertices.size(), 3006u);
    EXPECT_NE(viewport.scene.mesh.vertices.data(), mesh.vertices.data());
    EXPECT_EQ(viewport.scene.mesh.scene, mesh.scene);

    // The move form needs no room for a copy and hands the storage over.
    VulkanViewport moved;
    moved.memory.cpuGeometryLimit = candidate;
    const Vantrel3D::TerrainVertex* vertices = mesh.vertices.data();
    const Vantrel3D::TerrainVertex* lodVertices = mesh.lodVertices.data();
    ASSERT_TRUE(moved.setTerrain(std::move(mesh)));
    EXPECT_EQ(moved.scene.mesh.vertices.data(), vertices);
    EXPECT_EQ(moved.scene.mesh.lodVertices.data(), lodVertices);

    // Installing the displayed mesh again counts it once and keeps it.
    moved.memory.cpuGeometryLimit = candidate + copy;
    EXPECT_TRUE(moved.setTerrain(static_cast<const TerrainMesh&>(moved.scene.mesh)));
    EXPECT_EQ(moved.scene.mesh.vertices.size(), 3006u);
    EXPECT_TRUE(moved.setTerrain(std::move(moved.scene.mesh)));
    EXPECT_EQ(moved.scene.mesh.vertices.size(), 3006u);
    EXPECT_EQ(moved.scene.revision, 3u);
}

TEST(ViewportSceneInstallation, LoadedSceneWithoutADeviceStaysResident)
{
    Vantrel3D::Testing::SceneInstallationProject project;
    ASSERT_TRUE(project.isValid());
    ASSERT_TRUE(project.write(33, 25));
    QString error;
    auto loaded = project.load(error);
    ASSERT_NE(loaded, nullptr) << error.toStdString();
    const std::uint64_t meshRevision = Vantrel3D::LoadedSceneAccess::mutableMesh(*loaded).revision;
    const std::size_t vertices = Vantrel3D::LoadedSceneAccess::mutableMesh(*loaded).vertices.size();

    VulkanViewport viewport;
    // No device: no compact estimate, so nothing is released.
    ASSERT_TRUE(viewport.setLoadedScene(std::move(loaded)));
    EXPECT_EQ(viewport.scene.revision, 1u);
    EXPECT_EQ(viewport.scene.mesh.revision, meshRevision);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), vertices);
    EXPECT_TRUE(viewport.scene.pendingCpuCopyRelease);
    // A later installation clears the pending release.
    viewport.clearScene();
    EXPECT_FALSE(viewport.scene.pendingCpuCopyRelease);
    EXPECT_EQ(viewport.scene.revision, 2u);
    EXPECT_EQ(viewport.scene.mesh.scene->layers.size(), 4u);
}

} // namespace
