// glTF/GLB models written in code, imported as globe scene layers.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/SceneLayerImport.h"
#include "globe/scene/SceneModelImport.h"
#include "globe/scene/ScenePayloadConversion.h"

#include "tests/support/ExceptionMessage.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/ModelPlacing.h"

#include "support/GltfTestWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace SceneModelImportTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using Vantrel::Testing::exceptionMessage;
using VantrelTest::GltfTestWriter;

constexpr int kFloat = 5126;

// `count` triangles of 1 m on a 2 m grid in the model's horizontal plane.
std::vector<float> gridTriangles(int count)
{
    std::vector<float> positions;
    positions.reserve(std::size_t(count) * 9);
    const int side = 400;
    for (int i = 0; i < count; ++i) {
        const float x = float(i % side) * 2.0f;
        const float z = -float(i / side) * 2.0f;
        positions.insert(positions.end(), {x, 0.0f, z, x + 1.0f, 0.0f, z, x, 0.0f, z - 1.0f});
    }
    return positions;
}

int primitive(GltfTestWriter& writer, const std::vector<float>& positions, int material, bool uv)
{
    QJsonObject attributes{{"POSITION", writer.addAccessor(writer.addView(GltfTestWriter::bytesOf(positions)), kFloat,
                                                           int(positions.size() / 3), "VEC3")}};
    if (uv) {
        std::vector<float> uvs;
        for (std::size_t i = 0; i < positions.size() / 3; ++i)
            uvs.insert(uvs.end(), {float(i % 2), float((i / 2) % 2)});
        attributes.insert("TEXCOORD_0", writer.addAccessor(writer.addView(GltfTestWriter::bytesOf(uvs)), kFloat,
                                                           int(uvs.size() / 2), "VEC2"));
    }
    return writer.addMesh(attributes, -1, material);
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SceneModelImport : public ::testing::Test {
protected:
    QString write(const GltfTestWriter& writer, const QString& name = QStringLiteral("model.glb"))
    {
        const QString file = m_dir.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(writer.glb());
        return file;
    }

    // One node per primitive, all in one scene.
    static void addNodes(GltfTestWriter& writer, const std::vector<int>& meshes)
    {
        QJsonArray nodes;
        for (int mesh : meshes)
            nodes.append(writer.append("nodes", QJsonObject{{"mesh", mesh}}));
        writer.append("scenes", QJsonObject{{"nodes", nodes}});
        writer.root.insert("scene", 0);
    }

    QString plainModel(int triangles, const QString& name = QStringLiteral("plain.glb"))
    {
        GltfTestWriter writer;
        addNodes(writer, {primitive(writer, gridTriangles(triangles), -1, false)});
        return write(writer, name);
    }

    static QJsonObject settings(const QString& path)
    {
        return QJsonObject{{"path", path},  {"name", "Model"},   {"visible", true},         {"kind", "model"},
                           {"longitude", 15.25}, {"latitude", 46.5}, {"height", 310.0},       {"heading", 30.0},
                           {"pitch", 0.0},   {"roll", 0.0},      {"scale", 1.0},             {"heightMode", "ellipsoidal"}};
    }

    GlobeSceneLayer importLayer(const QJsonObject& values)
    {
        return importSceneLayer(values, m_cancel);
    }

    std::string failure(const QJsonObject& values)
    {
        return exceptionMessage<std::runtime_error>([&] { importLayer(values); });
    }

    QTemporaryDir m_dir;
    std::atomic<bool> m_cancel{false};
};

TEST_F(SceneModelImport, TexturedTwoMaterialModel)
{
    GltfTestWriter writer;
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(QColor(10, 200, 30));
    const int picture = writer.append("images", QJsonObject{{"bufferView", writer.addView(pngOf(image))},
                                                          {"mimeType", "image/png"}});
    const int texture = writer.append("textures", QJsonObject{{"source", picture}});
    const int textured = writer.append(
        "materials", QJsonObject{{"pbrMetallicRoughness",
                                  QJsonObject{{"baseColorTexture", QJsonObject{{"index", texture}}},
                                              {"baseColorFactor", QJsonArray{1.0, 0.5, 1.0, 0.75}}}}});
    const int masked = writer.append(
        "materials", QJsonObject{{"pbrMetallicRoughness", QJsonObject{{"baseColorFactor", QJsonArray{0.0, 1.0, 0.0, 1.0}}}},
                                 {"alphaMode", "MASK"},
                                 {"alphaCutoff", 0.25},
                                 {"extensions", QJsonObject{{"KHR_materials_unlit", QJsonObject()}}}});
    writer.root.insert("extensionsUsed", QJsonArray{"KHR_materials_unlit"});
    const std::vector<float> quad{0, 0, 0, 10, 0, 0, 10, 0, -10, 0, 0, 0, 10, 0, -10, 0, 0, -10};
    const std::vector<float> triangle{20, 0, 0, 30, 0, 0, 20, 0, -10};
    addNodes(writer, {primitive(writer, quad, textured, true), primitive(writer, triangle, masked, false)});

    const QString relative = QDir::current().relativeFilePath(write(writer));
    const GlobeSceneLayer layer = importLayer(settings(relative));
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    ASSERT_TRUE(layer.payload);
    EXPECT_EQ(layer.settings.value("path").toString(), QFileInfo(relative).absoluteFilePath());
    const GlobeScenePayload<Vec3>& payload = *layer.payload;
    EXPECT_EQ(payload.mesh.vertices.vertexCount, 9u);
    EXPECT_EQ(payload.texture.format(), QImage::Format_RGBA8888);
    EXPECT_FALSE(payload.extruded);
    // The reader's notes follow on their own lines.
    EXPECT_TRUE(layer.description.startsWith(
        "SDK glTF/GLB · 3 triangles. Base-color textures and alpha mask; PBR maps are not rendered. Ellipsoidal "
        "height; terrain exaggeration does not move the model.\n"))
        << layer.description.toStdString();

    ASSERT_EQ(payload.drawRanges.size(), 2u);
    for (const SceneDrawRange& range : payload.drawRanges) {
        const auto vertex = payload.mesh.vertices.vertexAt(range.firstVertex);
        if (range.vertexCount == 6) {
            EXPECT_GT(range.textureRegion[2], 0.0f);
            EXPECT_GT(range.textureRegion[3], 0.0f);
            EXPECT_EQ(range.alphaFactor, 0.75f);
            EXPECT_EQ(range.alphaCutoff, -1.0f);
            EXPECT_FALSE(range.unlit);
            EXPECT_EQ(vertex.color, (std::array<std::uint8_t, 4>{255, 128, 255, 255}));
            const QColor texel = payload.texture.pixelColor(int(range.textureRegion[0]) + 1,
                                                            int(range.textureRegion[1]) + 1);
            EXPECT_EQ(texel, QColor(10, 200, 30));
        } else {
            EXPECT_EQ(range.vertexCount, 3u);
            EXPECT_EQ(range.textureRegion[2], 0.0f);
            EXPECT_EQ(range.alphaCutoff, 0.25f);
            EXPECT_TRUE(range.unlit);
            EXPECT_EQ(vertex.color, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        }
        EXPECT_EQ(vertex.alpha, 1.0f);
    }
    // The focus looks at the model from above its anchor.
    EXPECT_NEAR(layer.focus.targetHeight, 310.0, 5.0);
    EXPECT_EQ(layer.focus.pitch, 0.6);
    EXPECT_NEAR(layer.focus.target.z, std::sin(46.5 * 0.017453292519943295), 1e-5);
}

TEST_F(SceneModelImport, ModelWithoutMaterialsDrawsOneDefaultRange)
{
    const GlobeSceneLayer layer = importLayer(settings(plainModel(4)));
    ASSERT_TRUE(layer.payload);
    ASSERT_EQ(layer.payload->drawRanges.size(), 1u);
    const SceneDrawRange& range = layer.payload->drawRanges[0];
    EXPECT_EQ(range.firstVertex, 0u);
    EXPECT_EQ(range.vertexCount, 12u);
    EXPECT_EQ(range.textureRegion, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(range.alphaFactor, 1.0f);
    EXPECT_EQ(range.alphaCutoff, -1.0f);
    EXPECT_EQ(range.materialExtra, 0.0f);
    EXPECT_FALSE(range.unlit);
    // The reader's atlas (its metadata rows) is the texture even without images.
    EXPECT_FALSE(layer.payload->texture.isNull());
    EXPECT_EQ(layer.payload->texture.format(), QImage::Format_RGBA8888);
}

TEST_F(SceneModelImport, BlendMaterialsAreRefused)
{
    GltfTestWriter writer;
    const int blended = writer.append("materials", QJsonObject{{"alphaMode", "BLEND"}});
    addNodes(writer, {primitive(writer, gridTriangles(2), blended, false)});
    EXPECT_EQ(failure(settings(write(writer))),
              "Alpha BLEND materials are not supported by the Globe renderer yet. Use opaque or alpha-mask materials.");
}

TEST_F(SceneModelImport, LargeModelsArePlacedInChunksInOrder)
{
    // 18,001 triangles: chunks of 54,000 and 3 vertices.
    const QString file = plainModel(18001, "large.glb");
    const GlobeSceneLayer layer = importLayer(settings(file));
    ASSERT_TRUE(layer.payload);
    ASSERT_EQ(layer.payload->mesh.vertices.vertexCount, 54003u);
    EXPECT_TRUE(layer.description.startsWith("SDK glTF/GLB · 18001 triangles."));

    // One placement of the whole model gives the same vertices.
    const std::atomic<bool> cancel{false};
    const GltfModel model = readGltfModel(file, cancel, {}, 33554432, DegenerateTrianglePolicy::Reject);
    auto reference = std::make_shared<SceneReference>(Geodetic{15.25, 46.5, 310.0});
    reference->terrainHeight.datum = HeightDatum::Ellipsoidal;
    reference->terrainHeight.unitAssumed = false;
    reference->renderScale = 0.001;
    ModelPlacement placement;
    placement.longitude = 15.25;
    placement.latitude = 46.5;
    placement.height = 310.0;
    placement.heading = 30.0;
    placement.heightMode = ModelHeightMode::Ellipsoidal;
    const auto placed = placeModel(model, reference, placement, {});
    const auto expected = buildScenePayload(*reference, placed->vertices.data(), placed->vertices.size(), &cancel);
    for (std::uint64_t i : {std::uint64_t(0), std::uint64_t(53999), std::uint64_t(54000), std::uint64_t(54002)}) {
        EXPECT_EQ(layer.payload->mesh.vertices.vertexAt(i).position, expected->mesh.vertices.vertexAt(i).position)
            << i;
    }
    EXPECT_TRUE(SharedVertexArray<GlobeRenderVertex<GlobeSceneVertexTag>>::sameVertices(
        layer.payload->mesh.vertices, 0, expected->mesh.vertices, 0, 54003));
}

TEST_F(SceneModelImport, ModelsAboveTheVertexLimitNeverReachPlacement)
{
    // 500,004 vertices are beyond the reader's 32 MiB vertex budget already,
    // so the reader's own refusal comes first.
    const std::string message = failure(settings(plainModel(166668, "huge.glb")));
    EXPECT_NE(message, "no exception");
    EXPECT_NE(message, "Placement geometry exceeds 4 MiB or is not triangular.");
}

TEST_F(SceneModelImport, RefusedSettingsComeBackUnchanged)
{
    QJsonObject values = settings("relative/model.obj");
    m_cancel = true;
    const GlobeSceneLayer layer = importLayer(values);
    EXPECT_EQ(layer.error, "Select a glTF or GLB model supported by the SDK.");
    EXPECT_EQ(layer.settings, values);
    EXPECT_FALSE(layer.payload);
    EXPECT_TRUE(layer.description.isEmpty());

    // Cancellation is only seen once the settings passed.
    EXPECT_EQ(failure(settings(plainModel(2))), "Cancelled.");
}

TEST_F(SceneModelImport, StreamedBuildingsWaitWithoutFiles)
{
    const QJsonObject values{{"path", "nowhere/blocks.gpkg"}, {"name", "Blocks"},        {"visible", true},
                             {"kind", "buildings"},           {"streamedBuildings", true}, {"mappedAttributes", true},
                             {"defaultHeight", 9.0},         {"baseMode", "currentTerrain"}, {"heightField", ""},
                             {"baseField", ""},              {"sourceCrs", ""},           {"sourceLayer", 0.0},
                             {"heightMultiplier", 1.0},      {"demPath", ""}};
    const GlobeSceneLayer layer = importLayer(values);
    EXPECT_TRUE(layer.error.isEmpty());
    EXPECT_FALSE(layer.payload);
    EXPECT_EQ(layer.description, "Waiting for local extrusion coverage.");
    EXPECT_EQ(layer.settings.value("path").toString(), QFileInfo("nowhere/blocks.gpkg").absoluteFilePath());
    EXPECT_EQ(layer.focus.distance, 2.5);
}

// Material ranges applied to a payload built from placed vertices.
class ModelMaterialRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_reference = std::make_shared<SceneReference>(Geodetic{15.25, 46.5, 310.0});
        m_reference->terrainHeight.datum = HeightDatum::Ellipsoidal;
        for (int t = 0; t < 3; ++t) {
            for (const auto& corner : {std::array<double, 3>{0, 0, 0}, {10, 0, 0}, {0, 0, -10}}) {
                const Vec3d render = m_reference->toRender(Vec3d{corner[0] + 20.0 * t, -corner[2], corner[1]}, 1.0);
                TerrainVertex vertex;
                vertex.position[0] = float(render.x);
                vertex.position[1] = float(render.y);
                vertex.position[2] = float(render.z);
                vertex.baseColor[0] = vertex.baseColor[1] = vertex.baseColor[2] = 1.0f;
                vertex.morphHeightUv[0] = 0.25f * float(t + 1);
                m_placed.push_back(vertex);
            }
        }
    }

    std::shared_ptr<GlobeScenePayload<Vec3>> payload() const
    {
        return buildScenePayload(*m_reference, m_placed.data(), m_placed.size(), &m_cancel);
    }

    static ModelMaterials materials(const std::vector<ModelMaterialRange>& ranges, std::array<float, 4> factor = {1, 1, 1, 1})
    {
        ModelMaterials result;
        ModelMaterialInstance instance;
        instance.baseColorFactor = factor;
        result.instances.push_back(instance);
        result.ranges = ranges;
        return result;
    }

    std::string failure(const ModelMaterials& table) const
    {
        const auto target = payload();
        return exceptionMessage<std::runtime_error>([&] { applyModelMaterials(*target, table, m_placed); });
    }

    std::shared_ptr<SceneReference> m_reference;
    std::vector<TerrainVertex> m_placed;
    mutable std::atomic<bool> m_cancel{false};
};

TEST_F(ModelMaterialRanges, RangesMustCoverTheVerticesInOrder)
{
    const std::string invalid = "Invalid SDK material range.";
    EXPECT_EQ(failure(materials({{0, 6, 0}, {9, 3, 0}})), invalid);
    EXPECT_EQ(failure(materials({{0, 6, 0}, {6, 4, 0}})), invalid);
    EXPECT_EQ(failure(materials({{0, 12, 0}})), invalid);
    EXPECT_EQ(failure(materials({{0, 6, 1}})), invalid);
    EXPECT_EQ(failure(materials({{0, 6, 0}})), "Incomplete SDK material ranges.");
    EXPECT_EQ(failure(materials({})), "Incomplete SDK material ranges.");
    EXPECT_EQ(failure(materials({{0, 3, 0}, {3, 6, 0}})), "no exception");
}

TEST_F(ModelMaterialRanges, ColourFactorsScaleTheBytesAndSaturate)
{
    const auto target = payload();
    ModelMaterials table = materials({{0, 3, 0}, {3, 6, 1}}, {0.5f, 1.5f, 0.0f, 0.6f});
    ModelMaterialInstance second;
    second.textures[ModelMaterialInstance::BaseColor] = {4, 8, 16, 32, 21, 1};
    second.alphaCutoff = 0.5f;
    second.flags = float(ModelMaterialInstance::Unlit | ModelMaterialInstance::DoubleSided);
    table.instances.push_back(second);
    table.atlas = QImage(8, 8, QImage::Format_ARGB32);
    table.atlas.fill(Qt::red);
    applyModelMaterials(*target, table, m_placed);

    EXPECT_EQ(target->texture.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(target->texture.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(target->mesh.vertices.vertexAt(0).color, (std::array<std::uint8_t, 4>{128, 255, 0, 255}));
    EXPECT_EQ(target->mesh.vertices.vertexAt(4).color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    const float alphas[] = {0.25f, 0.5f, 0.75f};
    for (std::uint64_t i = 0; i < 9; ++i)
        EXPECT_EQ(target->mesh.vertices.vertexAt(i).alpha, alphas[i / 3]) << i;

    ASSERT_EQ(target->drawRanges.size(), 2u);
    const SceneDrawRange& first = target->drawRanges[0];
    EXPECT_EQ(first.firstVertex, 0u);
    EXPECT_EQ(first.vertexCount, 3u);
    EXPECT_EQ(first.alphaFactor, 0.6f);
    EXPECT_FALSE(first.unlit);
    const SceneDrawRange& second_ = target->drawRanges[1];
    EXPECT_EQ(second_.firstVertex, 3u);
    EXPECT_EQ(second_.vertexCount, 6u);
    EXPECT_EQ(second_.textureRegion, (std::array<float, 4>{4, 8, 16, 32}));
    EXPECT_EQ(second_.materialExtra, 21.0f);
    EXPECT_EQ(second_.alphaCutoff, 0.5f);
    EXPECT_EQ(second_.alphaFactor, 1.0f);
    EXPECT_TRUE(second_.unlit);
}

} // namespace SceneModelImportTest
