#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/viewport/ModelDrawRanges.h"
#include "viewer3d/viewport/ModelFrameResources.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::PlacedModel;
using Vantrel3D::VulkanViewport;

struct ViewportModelsTest : ::testing::Test {
    VulkanViewport viewport;
    int callbacks = 0;

    void SetUp() override { viewport.notifications.selectionChanged = [this] { ++callbacks; }; }
};

TEST_F(ViewportModelsTest, AnalysisModelInstallDropsTheBooleanSelectionAndRecord)
{
    viewport.selection.booleanTriangle = 3;
    viewport.models.analysisBoolean = std::make_shared<Vantrel3D::CityBooleanAnalysisLayer>();
    viewport.models.analysis.message = QStringLiteral("old failure");
    const std::uint64_t appearance = viewport.presentation.appearanceRevision;
    auto model = std::make_shared<PlacedModel>();
    viewport.setAnalysisModel(model);
    EXPECT_EQ(viewport.models.analysis.model, model);
    EXPECT_EQ(viewport.models.analysis.revision, 2u);
    EXPECT_TRUE(viewport.models.analysis.uploadPending);
    EXPECT_TRUE(viewport.models.analysis.message.isEmpty());
    EXPECT_FALSE(viewport.selection.booleanTriangle);
    EXPECT_FALSE(viewport.models.analysisBoolean);
    EXPECT_EQ(callbacks, 1);
    EXPECT_GT(viewport.presentation.appearanceRevision, appearance);

    viewport.setAnalysisModel(nullptr);
    EXPECT_FALSE(viewport.models.analysis.model);
    EXPECT_EQ(viewport.models.analysis.revision, 3u);
    EXPECT_EQ(callbacks, 2);
}

TEST_F(ViewportModelsTest, HidingTheAnalysisModelClearsAnActiveBooleanSelectionOnce)
{
    struct Case {
        bool selected;
        bool visible;
        int callbacks;
        bool selectedAfter;
    };
    for (const Case c : {Case{true, false, 1, false}, Case{true, true, 0, true}, Case{false, false, 0, false}}) {
        callbacks = 0;
        viewport.models.analysisVisible = !c.visible;
        if (c.selected)
            viewport.selection.booleanTriangle = 1;
        else
            viewport.selection.booleanTriangle.reset();
        viewport.setAnalysisModelVisible(c.visible);
        EXPECT_EQ(viewport.models.analysisVisible, c.visible);
        EXPECT_EQ(callbacks, c.callbacks) << c.selected << c.visible;
        EXPECT_EQ(bool(viewport.selection.booleanTriangle), c.selectedAfter);
    }
}

TEST_F(ViewportModelsTest, PointCloudWithoutSettingsDropsEarlierSettings)
{
    viewport.scene.mesh.reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{8.0, 47.0, 0.0});
    viewport.setPlacedPointCloud(std::make_shared<PlacedModel>(), Vantrel3D::PointCloudSettings{});
    EXPECT_TRUE(viewport.models.pointCloudSettings);
    EXPECT_EQ(viewport.models.pointCloudReference, viewport.scene.mesh.reference);
    viewport.selection.point = Vantrel3D::PointSelection{};
    viewport.setPlacedPointCloud(std::make_shared<PlacedModel>(), std::nullopt);
    EXPECT_FALSE(viewport.selection.point);
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(viewport.models.pointCloudSettings);
    EXPECT_FALSE(viewport.models.pointCloudReference);
    EXPECT_EQ(viewport.models.pointCloud.revision, 3u);
}

TEST_F(ViewportModelsTest, TileStreamKeepsTheStyleAndAnotherModelClearsIt)
{
    const Vantrel3D::TileFeatureStyle style{QStringLiteral("kind"), QStringLiteral("roof"), QStringLiteral("height")};
    viewport.setTileFeatureStyle(style);
    viewport.streams.tileSource = QStringLiteral("tileset.json");
    viewport.streams.tilesActive = true;
    viewport.setPlacedModel(std::make_shared<PlacedModel>(), true);
    EXPECT_EQ(viewport.presentation.tileStyle.colorField, style.colorField);
    EXPECT_TRUE(viewport.streams.tilesActive);
    viewport.setPlacedModel(std::make_shared<PlacedModel>(), false);
    EXPECT_TRUE(viewport.presentation.tileStyle.colorField.isEmpty());
    EXPECT_TRUE(viewport.presentation.tileStyle.filterField.isEmpty());
    EXPECT_FALSE(viewport.streams.tilesActive);
    EXPECT_TRUE(viewport.streams.tileSource.isEmpty());
}

// A city model of `faces` surfaces of three vertices each; surface i belongs
// to object "o<i / perObject>".
std::shared_ptr<PlacedModel> modelsTestCity(int faces, int perObject = 1)
{
    auto model = std::make_shared<PlacedModel>();
    auto data = std::make_shared<Vantrel3D::CityJsonModelData>();
    for (int i = 0; i < faces; ++i) {
        Vantrel3D::CityJsonModelFace face;
        face.objectId = QStringLiteral("o%1").arg(i / perObject);
        face.lod = QStringLiteral("2");
        face.firstVertex = std::uint64_t(i) * 3;
        face.vertexCount = 3;
        data->faces.push_back(face);
        for (int v = 0; v < 3; ++v) {
            Vantrel3D::TerrainVertex vertex;
            vertex.position[0] = float(i);
            vertex.position[1] = float(v);
            model->vertices.push_back(vertex);
        }
    }
    model->cityJson = data;
    return model;
}

TEST(ViewportModelChunks, CitySurfacesOfOneIdentityShareAKeyedChunk)
{
    auto model = modelsTestCity(6, 2);
    auto data = std::make_shared<Vantrel3D::CityJsonModelData>(*model->cityJson);
    // A part names its building first; a surface without vertices is skipped.
    data->faces[2].buildingIds = QStringList{QStringLiteral("o0")};
    data->faces[3].buildingIds = QStringList{QStringLiteral("o0"), QStringLiteral("x")};
    Vantrel3D::CityJsonModelFace empty;
    empty.objectId = QStringLiteral("none");
    empty.firstVertex = 99;
    data->faces.insert(data->faces.begin() + 4, empty);
    model->cityJson = data;
    const std::vector<Vantrel3D::ModelChunk> chunks = Vantrel3D::modelChunks(*model);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].firstVertex, 0u);
    EXPECT_EQ(chunks[0].vertexCount, 12u);
    EXPECT_EQ(chunks[1].firstVertex, 12u);
    EXPECT_EQ(chunks[1].vertexCount, 6u);

    const QByteArray identity = Vantrel3D::citySurfaceIdentity(QStringLiteral("o0"), QStringLiteral("2"));
    EXPECT_EQ(identity, QByteArray("[\"o0\",\"2\"]"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(identity);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(model->vertices.data()), 12 * 72));
    EXPECT_EQ(chunks[0].key, hash.result());
    EXPECT_NE(chunks[0].gpu, chunks[1].gpu);
}

TEST(ViewportModelChunks, ModelsThatCannotBeCutGoUpWhole)
{
    struct Case {
        const char* name;
        std::shared_ptr<PlacedModel> model;
    };
    auto plain = std::make_shared<PlacedModel>();
    plain->vertices.resize(9);
    auto tooMany = modelsTestCity(257);
    auto gap = modelsTestCity(3);
    auto gapData = std::make_shared<Vantrel3D::CityJsonModelData>(*gap->cityJson);
    gapData->faces[1].firstVertex = 4;
    gap->cityJson = gapData;
    auto short_ = modelsTestCity(3);
    short_->vertices.resize(12);
    auto beyond = modelsTestCity(3);
    auto beyondData = std::make_shared<Vantrel3D::CityJsonModelData>(*beyond->cityJson);
    beyondData->faces[2].vertexCount = 6;
    beyond->cityJson = beyondData;
    for (const Case& c : {Case{"no city", plain}, Case{"257 keys", tooMany}, Case{"gap", gap},
                          Case{"uncovered vertices", short_}, Case{"beyond the vertices", beyond}}) {
        const std::vector<Vantrel3D::ModelChunk> chunks = Vantrel3D::modelChunks(*c.model);
        ASSERT_EQ(chunks.size(), 1u) << c.name;
        EXPECT_EQ(chunks[0].firstVertex, 0u) << c.name;
        EXPECT_EQ(chunks[0].vertexCount, c.model->vertices.size()) << c.name;
        EXPECT_TRUE(chunks[0].key.isEmpty()) << c.name;
    }
    EXPECT_EQ(Vantrel3D::modelChunks(*modelsTestCity(256)).size(), 256u);
}

TEST(ViewportModelChunks, RecordCompletenessAndRetiredBytes)
{
    Vantrel3D::ModelFrameResources record;
    EXPECT_FALSE(isComplete(record));
    record.resident = true;
    record.chunks.resize(1);
    EXPECT_FALSE(isComplete(record));
    record.chunks[0].gpu->totalBytes = 216;
    record.chunks[0].gpu->copiedBytes = 216;
    EXPECT_TRUE(isComplete(record));
    record.chunks[0].gpu->failed = true;
    record.chunks[0].gpu->errorText = QStringLiteral("Cannot allocate geometry buffer.");
    Vantrel3D::sumModelChunks(record);
    EXPECT_TRUE(record.uploadPending);
    EXPECT_EQ(record.message, QStringLiteral("Cannot allocate geometry buffer."));
    EXPECT_FALSE(isComplete(record));

    record.retired = std::make_unique<Vantrel3D::ModelFrameResources>();
    record.retired->gpuBytes = 100;
    record.retired->retired = std::make_unique<Vantrel3D::ModelFrameResources>();
    record.retired->retired->gpuBytes = 20;
    record.gpuBytes = 7;
    EXPECT_EQ(retiredBytes(record), 120u);
}

// Triangles at increasing depth along -z; material 1 blends.
std::shared_ptr<PlacedModel> modelsTestLayers()
{
    auto model = std::make_shared<PlacedModel>();
    for (int t = 0; t < 4; ++t) {
        for (int v = 0; v < 3; ++v) {
            Vantrel3D::TerrainVertex vertex;
            vertex.position[2] = -float(t);
            model->vertices.push_back(vertex);
        }
    }
    auto materials = std::make_shared<Vantrel3D::ModelMaterials>();
    materials->instances.resize(2);
    materials->instances[1].flags = float(Vantrel3D::ModelMaterialInstance::Blended);
    model->materials = materials;
    return model;
}

TEST(ViewportModelDrawRanges, BlendedTrianglesFollowTheOpaqueOnesFarthestFirst)
{
    const auto model = modelsTestLayers();
    const std::vector<Vantrel3D::ModelMaterialRange> ranges{{0, 6, 1}, {6, 3, 0}, {9, 3, 1}};
    // Looking along -z: triangle 3 (z = -3) is the farthest.
    const auto ordered = Vantrel3D::orderModelRanges(*model, ranges, 1.0f, QVector3D(0, 0, -1));
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered[0].firstVertex, 6u);
    EXPECT_EQ(ordered[1].firstVertex, 9u);
    EXPECT_EQ(ordered[2].firstVertex, 3u);
    EXPECT_EQ(ordered[3].firstVertex, 0u);
    for (std::size_t i = 1; i < ordered.size(); ++i)
        EXPECT_EQ(ordered[i].vertexCount, 3u);
    // Looking the other way reverses the blended ones.
    const auto back = Vantrel3D::orderModelRanges(*model, ranges, 1.0f, QVector3D(0, 0, 1));
    EXPECT_EQ(back[1].firstVertex, 0u);
    EXPECT_EQ(back[3].firstVertex, 9u);
    EXPECT_THROW(Vantrel3D::orderModelRanges(*model, {{0, 3, 2}}, 1.0f, QVector3D(0, 0, 1)), std::out_of_range);
}

TEST(ViewportModelDrawRanges, RangesAreCutAtSelectionBorders)
{
    const std::vector<Vantrel3D::ModelMaterialRange> ranges{{0, 12, 0}, {12, 6, 1}};
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals{{3, 6}, {6, 9}, {15, 30}};
    const auto pieces = Vantrel3D::splitModelRanges(ranges, intervals);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{0, 3}, {3, 3}, {6, 3}, {9, 3}, {12, 3}, {15, 3}};
    ASSERT_EQ(pieces.size(), expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].firstVertex, expected[i].first) << i;
        EXPECT_EQ(pieces[i].vertexCount, expected[i].second) << i;
    }
    EXPECT_EQ(pieces.back().materialIndex, 1u);
    EXPECT_TRUE(Vantrel3D::vertexInIntervals(3, intervals));
    EXPECT_TRUE(Vantrel3D::vertexInIntervals(8, intervals));
    EXPECT_FALSE(Vantrel3D::vertexInIntervals(9, intervals));
    EXPECT_FALSE(Vantrel3D::vertexInIntervals(2, intervals));
}

} // namespace
