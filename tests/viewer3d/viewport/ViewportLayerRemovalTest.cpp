#include "VectorLayerTestScene.h"

#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/VectorLayerRemoval.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace {

using Vantrel3D::FeatureDrawRange;
using Vantrel3D::TerrainMesh;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::VectorSceneTriangle;
using Vantrel3D::Testing::vectorSceneBuildings;
using Vantrel3D::Testing::vectorSceneMesh;
using Vantrel3D::Testing::vectorSceneRoads;

void layerRemovalInstall(VulkanViewport& viewport, TerrainMesh mesh)
{
    viewport.scene.mesh = std::move(mesh);
    ++viewport.scene.revision;
}

// Two roads, three buildings.
TerrainMesh layerRemovalMesh()
{
    return vectorSceneMesh({{0.5f, 0.5f, 0.0f}, {0.6f, 0.6f, 0.0f}},
                           {{-0.5f, -0.5f, 0.1f}, {-0.6f, -0.6f, 0.2f}, {-0.7f, -0.7f, 0.3f}});
}

TEST(ViewportLayerRemoval, TerrainImageryAndUnknownLayersAreRefusedUnchanged)
{
    VulkanViewport viewport;
    EXPECT_FALSE(viewport.removeVectorLayer(vectorSceneRoads));
    layerRemovalInstall(viewport, layerRemovalMesh());
    const std::uint32_t revision = viewport.scene.revision;
    const auto scene = viewport.scene.mesh.scene;
    for (const QString& id : {QStringLiteral("layer-terrain"), QStringLiteral("layer-imagery"), QStringLiteral("x")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(viewport.removeVectorLayer(id));
        EXPECT_EQ(viewport.scene.revision, revision);
        EXPECT_EQ(viewport.scene.mesh.scene, scene);
        EXPECT_EQ(viewport.scene.mesh.vertices.size(), 21u);
        EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
    }
}

TEST(ViewportLayerRemoval, RemovingRoadsMovesTheBuildingsAndKeepsTheirSelection)
{
    VulkanViewport viewport;
    layerRemovalInstall(viewport, layerRemovalMesh());
    TerrainMesh& mesh = viewport.scene.mesh;
    const auto oldScene = mesh.scene;
    // Roads 0, 1 and building 3 selected; building 3 active.
    viewport.selection.ranges = {0, 1, 3};
    viewport.selection.activeRange = 3;
    viewport.presentation.themeColours.insert(mesh.featureRanges[0].featureId, QColor(Qt::red));
    viewport.presentation.themeColours.insert(mesh.featureRanges[2].featureId, QColor(Qt::blue));
    viewport.presentation.themeFields.insert(vectorSceneRoads, QStringLiteral("type"));
    int changes = 0;
    viewport.notifications.sceneChanged = [&] { ++changes; };
    const std::uint32_t revision = viewport.scene.revision;

    ASSERT_TRUE(viewport.removeVectorLayer(vectorSceneRoads));
    EXPECT_EQ(viewport.scene.revision, revision + 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(mesh.vertices.size(), 15u);
    EXPECT_EQ(mesh.roadVertexCount, 0u);
    EXPECT_EQ(mesh.roadCount, 0);
    EXPECT_EQ(mesh.buildingVertexCount, 9u);
    ASSERT_EQ(mesh.featureRanges.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.featureRanges[i].layer, vectorSceneBuildings);
        EXPECT_EQ(mesh.featureRanges[i].firstVertex, 6 + 3 * i);
    }
    EXPECT_FLOAT_EQ(mesh.vertices[9].position[1], 0.2f);
    // The selected building is range 1 now, and active.
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(viewport.selection.activeRange, 1u);
    EXPECT_FALSE(viewport.presentation.themeColours.contains(
        QStringLiteral("layer-roads/fid/r0")));
    EXPECT_TRUE(viewport.presentation.themeColours.contains(QStringLiteral("layer-buildings/fid/b0")));
    EXPECT_FALSE(viewport.presentation.themeFields.contains(vectorSceneRoads));

    // The shown scene was replaced by a copy; the old one is untouched.
    EXPECT_NE(mesh.scene, oldScene);
    EXPECT_EQ(oldScene->layers[2].features.size(), 2u);
    const Vantrel3D::Layer& emptied = mesh.scene->layers[2];
    EXPECT_EQ(emptied.id, vectorSceneRoads);
    EXPECT_EQ(emptied.kind, 2);
    EXPECT_EQ(emptied.crsWkt, QStringLiteral("EPSG:32633"));
    EXPECT_TRUE(emptied.features.empty());
    EXPECT_TRUE(emptied.name.isEmpty());
    EXPECT_TRUE(emptied.path.isEmpty());
    EXPECT_EQ(mesh.scene->layers[3].features.size(), 3u);
}

TEST(ViewportLayerRemoval, RemovingBuildingsDropsTheirSelectionAndFilters)
{
    VulkanViewport viewport;
    layerRemovalInstall(viewport, layerRemovalMesh());
    viewport.selection.ranges = {1, 2};
    viewport.selection.activeRange = 2;
    viewport.presentation.filters.insert(vectorSceneBuildings, Vantrel3D::FeatureFilter{});
    ASSERT_TRUE(viewport.removeVectorLayer(vectorSceneBuildings));
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(viewport.selection.activeRange, 1u);
    EXPECT_TRUE(viewport.presentation.filters.isEmpty());
    EXPECT_TRUE(viewport.presentation.filterMask.empty());
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 12u);
    EXPECT_EQ(viewport.scene.mesh.buildingVertexCount, 0u);
    EXPECT_EQ(viewport.scene.mesh.buildingCount, 0);
    EXPECT_EQ(viewport.scene.mesh.featureRanges.size(), 2u);

    // Only road selections existed: removing roads leaves none, no active one.
    ASSERT_TRUE(viewport.removeVectorLayer(vectorSceneRoads));
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.activeRange, Vantrel3D::noActiveRange);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 6u);
}

TEST(ViewportLayerRemoval, RemovingAnEmptyRoadLayerStillRaisesTheRevision)
{
    VulkanViewport viewport;
    layerRemovalInstall(viewport, vectorSceneMesh({}, {{-0.5f, -0.5f, 0.1f}}));
    const std::uint32_t revision = viewport.scene.revision;
    ASSERT_TRUE(viewport.removeVectorLayer(vectorSceneRoads));
    EXPECT_EQ(viewport.scene.revision, revision + 1);
    EXPECT_EQ(viewport.scene.mesh.featureRanges.size(), 1u);
    EXPECT_EQ(viewport.scene.mesh.featureRanges[0].firstVertex, 6u);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 9u);
}

TEST(ViewportLayerRemoval, ACpuLimitBelowTheCurrentBytesRefusesWithTheMessage)
{
    VulkanViewport viewport;
    layerRemovalInstall(viewport, layerRemovalMesh());
    viewport.scene.mesh.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(viewport.scene.mesh) - 1;
    const std::uint64_t refusals = viewport.memory.cpuGeometryRefusals;
    const std::uint32_t revision = viewport.scene.revision;
    EXPECT_FALSE(viewport.removeVectorLayer(vectorSceneRoads));
    EXPECT_EQ(viewport.memory.cpuGeometryRefusals, refusals + 1);
    EXPECT_EQ(viewport.memory.memoryMessage,
              QStringLiteral("CPU geometry memory limit reached while removing layer. Increase the CPU budget and "
                             "retry. Current scene retained."));
    EXPECT_EQ(viewport.scene.revision, revision);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 21u);
    EXPECT_EQ(viewport.scene.mesh.featureRanges.size(), 5u);

    // The viewport's own limit counts as well; a later success clears the text.
    viewport.scene.mesh.cpuGeometryLimitBytes = 1ull << 40;
    viewport.memory.cpuGeometryLimit = 100;
    EXPECT_FALSE(viewport.removeVectorLayer(vectorSceneRoads));
    EXPECT_EQ(viewport.memory.cpuGeometryRefusals, refusals + 2);
    viewport.memory.cpuGeometryLimit = 1ull << 31;
    EXPECT_TRUE(viewport.removeVectorLayer(vectorSceneRoads));
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
}

TEST(ViewportLayerRemoval, ACurrentVisibilityIndexIsRewrittenForTheShorterMesh)
{
    TerrainMesh mesh = layerRemovalMesh();
    Vantrel3D::prepareVisibilityIndex(mesh, {});
    ASSERT_TRUE(Vantrel3D::currentVisibilityIndex(mesh));

    ASSERT_TRUE(Vantrel3D::removeVectorGeometry(mesh, vectorSceneRoads, 2, 1ull << 31));
    const std::shared_ptr<Vantrel3D::VisibilityIndex> index = Vantrel3D::currentVisibilityIndex(mesh);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->vertexCount, 15u);
    ASSERT_EQ(index->featureBounds.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(index->featureBounds[i].first, 6 + 3 * i);
        EXPECT_FLOAT_EQ(index->featureBounds[i].min[1], 0.1f * float(i + 1));
    }
    // One culling record over the 15 vertices, with a rebuilt tree.
    ASSERT_EQ(index->chunks.size(), 1u);
    EXPECT_EQ(index->chunks[0].first, 0u);
    EXPECT_EQ(index->chunks[0].count, 15u);
    ASSERT_EQ(index->nodes.size(), 1u);
    EXPECT_EQ(index->nodes[0].count, 15u);
}

TEST(ViewportLayerRemoval, VisibilityCutKeepsWhatLiesAroundTheSpan)
{
    Vantrel3D::VisibilityIndex index;
    index.vertexCount = 3000;
    const std::uint32_t firsts[] = {0, 768, 1536, 2304};
    for (const std::uint32_t first : firsts) {
        Vantrel3D::VertexRangeBounds chunk;
        chunk.first = first;
        chunk.count = first == 2304 ? 696 : 768;
        chunk.valid = true;
        index.chunks.push_back(chunk);
    }
    Vantrel3D::TexcoordRange terrain;
    terrain.first = 0;
    Vantrel3D::TexcoordRange lod;
    lod.first = 3000;
    index.texcoordRanges = {terrain, lod};
    index.featureBounds.resize(3);
    index.featureBounds[0].first = 600;
    index.featureBounds[1].first = 900;
    index.featureBounds[2].first = 2400;
    // Cut [900, 2400): the second record shrinks, the third goes, the fourth moves.
    const auto cut = Vantrel3D::visibilityIndexWithoutSpan(index, {false, true, false}, 900, 1500);
    EXPECT_EQ(cut->vertexCount, 1500u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (const Vantrel3D::VertexRangeBounds& chunk : cut->chunks)
        spans.emplace_back(chunk.first, chunk.count);
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 768}, {768, 132}, {900, 600}}));
    EXPECT_EQ(cut->nodes.size(), 5u);
    EXPECT_EQ(cut->texcoordRanges[0].first, 0u);
    EXPECT_EQ(cut->texcoordRanges[1].first, 1500u);
    ASSERT_EQ(cut->featureBounds.size(), 2u);
    EXPECT_EQ(cut->featureBounds[0].first, 600u);
    EXPECT_EQ(cut->featureBounds[1].first, 900u);
}

TEST(ViewportLayerRemoval, AReleasedArrayRemovesFromTheRetainedSourceOnly)
{
    TerrainMesh mesh = layerRemovalMesh();
    Vantrel3D::Testing::vectorSceneRetainVectors(mesh);
    mesh.residentCount = mesh.vertices.size();
    mesh.vertices.clear();
    ASSERT_TRUE(Vantrel3D::removeVectorGeometry(mesh, vectorSceneBuildings, 3, 1ull << 31));
    ASSERT_TRUE(mesh.residentCount);
    EXPECT_EQ(*mesh.residentCount, 12u);
    EXPECT_TRUE(mesh.vertices.empty());
    ASSERT_TRUE(mesh.vectorSource);
    EXPECT_EQ(mesh.vectorSource->roadVertexCount, 6u);
    EXPECT_EQ(mesh.vectorSource->buildingVertexCount, 0u);
    EXPECT_EQ(mesh.vectorSource->vertices.size(), 6u);
    EXPECT_EQ(mesh.buildingVertexCount, 0u);

    // A released array whose vector copy is gone cannot be cut.
    TerrainMesh stale = layerRemovalMesh();
    stale.residentCount = stale.vertices.size();
    stale.vertices.clear();
    EXPECT_FALSE(Vantrel3D::removeVectorGeometry(stale, vectorSceneRoads, 2, 1ull << 31));
    EXPECT_EQ(stale.roadVertexCount, 6u);
    EXPECT_EQ(stale.featureRanges.size(), 5u);
    // Counts beyond the array are refused too.
    TerrainMesh broken = layerRemovalMesh();
    broken.buildingVertexCount = 99;
    EXPECT_FALSE(Vantrel3D::removeVectorGeometry(broken, vectorSceneBuildings, 3, 1ull << 31));
    EXPECT_EQ(broken.vertices.size(), 21u);
}

TEST(ViewportLayerRemoval, EstimateCountsKeptVerticesRangesAndIndexAndChecksOverflow)
{
    TerrainMesh mesh = layerRemovalMesh();
    EXPECT_EQ(Vantrel3D::vectorRemovalEstimate(mesh, 2), 5u * 64);
    Vantrel3D::Testing::vectorSceneRetainVectors(mesh);
    EXPECT_EQ(Vantrel3D::vectorRemovalEstimate(mesh, 2), 9u * 72 + 48 + 5 * 64);
    EXPECT_EQ(Vantrel3D::vectorRemovalEstimate(mesh, 3), 6u * 72 + 48 + 5 * 64);
    Vantrel3D::prepareVisibilityIndex(mesh, {});
    const auto index = Vantrel3D::currentVisibilityIndex(mesh);
    ASSERT_TRUE(index);
    EXPECT_EQ(Vantrel3D::vectorRemovalEstimate(mesh, 3),
              6u * 72 + 48 + 5 * 64 + index->cpuBytes() + (index->nodes.size() + 1) * 124);

    EXPECT_TRUE(Vantrel3D::vectorRemovalFits(10, 90, 100));
    EXPECT_FALSE(Vantrel3D::vectorRemovalFits(10, 91, 100));
    EXPECT_FALSE(Vantrel3D::vectorRemovalFits(101, 0, 100));
    EXPECT_TRUE(Vantrel3D::vectorRemovalFits(0, std::numeric_limits<std::uint64_t>::max(),
                                             std::numeric_limits<std::uint64_t>::max()));
}

TEST(ViewportLayerRemoval, RemoveImageryClearsTheOrthophoto)
{
    VulkanViewport viewport;
    viewport.removeImagery();
    EXPECT_EQ(viewport.scene.revision, 0u);

    TerrainMesh mesh = layerRemovalMesh();
    mesh.imagery = QImage(4, 4, QImage::Format_RGBA8888);
    mesh.imageryRect = QRect(0, 0, 4, 4);
    mesh.imageryLevel = 2;
    layerRemovalInstall(viewport, std::move(mesh));
    viewport.imagery.detailImage = QImage(2, 2, QImage::Format_RGBA8888);
    const auto oldScene = viewport.scene.mesh.scene;
    const std::uint32_t revision = viewport.scene.revision;
    const std::uint32_t imageryRevision = viewport.imagery.detailRevision;
    int changes = 0;
    viewport.notifications.sceneChanged = [&] { ++changes; };
    viewport.removeImagery();
    const TerrainMesh& shown = viewport.scene.mesh;
    EXPECT_TRUE(shown.imagery.isNull());
    EXPECT_TRUE(shown.imageryRect.isNull());
    EXPECT_EQ(shown.imageryLevel, -1);
    EXPECT_TRUE(viewport.imagery.detailImage.isNull());
    EXPECT_EQ(viewport.imagery.detailRevision, imageryRevision + 1);
    EXPECT_FALSE(viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Terrain)].visible);
    EXPECT_EQ(viewport.scene.revision, revision + 1);
    EXPECT_EQ(changes, 1);
    const Vantrel3D::Layer& layer = shown.scene->layers[1];
    EXPECT_TRUE(layer.name.isEmpty() && layer.path.isEmpty() && layer.crsWkt.isEmpty());
    EXPECT_EQ(layer.id, QStringLiteral("layer-imagery"));
    EXPECT_EQ(oldScene->layers[1].name, QStringLiteral("name-1"));
}

} // namespace
