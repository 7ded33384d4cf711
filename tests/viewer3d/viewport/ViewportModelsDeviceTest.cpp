#include "support/GltfTestWriter.h"
#include "support/LasTestWriter.h"
#include "tests/viewer3d/city/CityPlacementFixtures.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/city/CityJsonDisplayFilters.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/LasPointReading.h"
#include "viewer3d/models/ModelPlacing.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointAttributes.h"
#include "viewer3d/models/PointCloudPlacing.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::PlacedModel;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::VulkanViewport;
using VantrelTest::GltfTestWriter;

constexpr int modelsDeviceFloat = 5126;

QString modelsDeviceText(const char* text)
{
    return QString::fromLatin1(text);
}

class ModelsDeviceViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new TerrainRenderer(this);
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

// Triangles of an axis-aligned box (12 triangles, outward faces).
void modelsDeviceBox(std::vector<float>& out, std::array<float, 3> lo, std::array<float, 3> hi)
{
    const auto corner = [&](int i) {
        return std::array<float, 3>{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
    };
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        for (int i : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
            const auto c = corner(i);
            out.insert(out.end(), c.begin(), c.end());
        }
    }
}

// A glTF file of a unit cube at the origin with a flat red material and,
// optionally, a blended flat blue quad at z = 0.8 facing +z.
QString modelsDeviceWriteCube(const QTemporaryDir& folder, bool withQuad)
{
    GltfTestWriter w;
    const QJsonObject unlit{{modelsDeviceText("KHR_materials_unlit"), QJsonObject{}}};
    const int red = w.append(modelsDeviceText("materials"),
                             QJsonObject{{modelsDeviceText("doubleSided"), true},
                                         {modelsDeviceText("pbrMetallicRoughness"),
                                          QJsonObject{{modelsDeviceText("baseColorFactor"), QJsonArray{1, 0, 0, 1}}}},
                                         {modelsDeviceText("extensions"), unlit}});
    std::vector<float> cube;
    modelsDeviceBox(cube, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    QJsonArray primitives;
    const auto primitive = [&w](const std::vector<float>& positions, int material) {
        const int accessor = w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), modelsDeviceFloat,
                                           int(positions.size() / 3), modelsDeviceText("VEC3"));
        return QJsonObject{{modelsDeviceText("attributes"), QJsonObject{{modelsDeviceText("POSITION"), accessor}}},
                           {modelsDeviceText("material"), material}};
    };
    primitives.append(primitive(cube, red));
    QJsonArray used{QJsonValue(modelsDeviceText("KHR_materials_unlit"))};
    if (withQuad) {
        const int blue = w.append(
            modelsDeviceText("materials"),
            QJsonObject{{modelsDeviceText("doubleSided"), true},
                        {modelsDeviceText("alphaMode"), modelsDeviceText("BLEND")},
                        {modelsDeviceText("pbrMetallicRoughness"),
                         QJsonObject{{modelsDeviceText("baseColorFactor"), QJsonArray{0, 0, 1, 0.5}}}},
                        {modelsDeviceText("extensions"), unlit}});
        const std::vector<float> quad{-0.3f, -0.3f, 0.8f, 0.3f, -0.3f, 0.8f, 0.3f, 0.3f, 0.8f,
                                      -0.3f, -0.3f, 0.8f, 0.3f, 0.3f, 0.8f, -0.3f, 0.3f, 0.8f};
        primitives.append(primitive(quad, blue));
    }
    w.root.insert(modelsDeviceText("extensionsUsed"), used);
    const int mesh = w.append(modelsDeviceText("meshes"), QJsonObject{{modelsDeviceText("primitives"), primitives}});
    const int node = w.append(modelsDeviceText("nodes"), QJsonObject{{modelsDeviceText("mesh"), mesh}});
    w.append(modelsDeviceText("scenes"),
             QJsonObject{{modelsDeviceText("nodes"), QJsonArray{QJsonValue(node)}}});
    w.root.insert(modelsDeviceText("scene"), 0);
    const QString path = folder.filePath(withQuad ? modelsDeviceText("quad.glb") : modelsDeviceText("cube.glb"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(w.glb()) <= 0)
        throw std::runtime_error("cannot write the glTF fixture");
    return path;
}

std::shared_ptr<const PlacedModel> modelsDevicePlace(const QString& path,
                                                     std::shared_ptr<const Vantrel3D::SceneReference> reference)
{
    const std::atomic<bool> cancel{false};
    const Vantrel3D::GltfModel model =
        Vantrel3D::readGltfModel(path, cancel, {}, 32ull << 20, Vantrel3D::DegenerateTrianglePolicy::Skip);
    Vantrel3D::ModelPlacement placement;
    placement.longitude = reference->origin.longitude;
    placement.latitude = reference->origin.latitude;
    placement.height = reference->origin.height;
    placement.heightMode = Vantrel3D::ModelHeightMode::Ellipsoidal;
    return Vantrel3D::placeModel(model, reference, placement, {});
}

class ViewportModelsDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    ModelsDeviceViewport& showViewport()
    {
        auto& viewport = makeWindow<ModelsDeviceViewport>();
        if (!showAndWaitForDevice(viewport))
            throw std::runtime_error("no device");
        // Looking north along -z from 4 units south, level.
        Vantrel3D::CameraState& c = viewport.camera.state;
        c.yaw = 0.0f;
        c.pitch = 0.0f;
        c.distance = 4.0f;
        c.x = c.y = c.z = 0.0f;
        viewport.setProperty("vantrel.daylightExposure", 0.0f);
        return viewport;
    }

    // The pixel (x, y) of a render-space point on the swap chain.
    static QPoint pixelOf(const VulkanViewport& viewport, QVector3D point)
    {
        const QVector4D clip = viewport.viewProjection() * QVector4D(point, 1.0f);
        const QSize size = viewport.swapChainImageSize();
        return QPoint(int((clip.x() / clip.w() * 0.5f + 0.5f) * float(size.width())),
                      int((clip.y() / clip.w() * 0.5f + 0.5f) * float(size.height())));
    }

    static QImage grabbed(VulkanViewport& viewport) { return viewport.grab().rgbSwapped(); }

    static bool near(QRgb pixel, int r, int g, int b)
    {
        return std::abs(qRed(pixel) - r) <= 1 && std::abs(qGreen(pixel) - g) <= 1 && std::abs(qBlue(pixel) - b) <= 1;
    }

    QTemporaryDir folder;
    std::shared_ptr<const Vantrel3D::SceneReference> reference = Vantrel3DTest::sceneReference();
};

TEST_F(ViewportModelsDeviceTest, FlatRedCubeAppearsWhereItProjectsAndABlendedQuadMixesOverIt)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    const auto cube = modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference);
    ASSERT_EQ(cube->vertices.size(), 36u);
    viewport.setPlacedModel(cube, false);
    const QImage frame = grabbed(viewport);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(viewport.models.placed.message.isEmpty()) << viewport.models.placed.message.toStdString();
    EXPECT_FALSE(viewport.models.placed.uploadPending);
    EXPECT_EQ(viewport.models.placed.drawnVertices, 36u);

    const QPoint centre = pixelOf(viewport, QVector3D(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(near(frame.pixel(centre), 255, 0, 0)) << std::hex << frame.pixel(centre);
    // Beyond the cube's projected corners the background shows.
    const QPoint corner = pixelOf(viewport, QVector3D(0.5f, 0.5f, 0.5f));
    const QPoint outside(std::min(frame.width() - 1, corner.x() + 4), centre.y());
    EXPECT_FALSE(near(frame.pixel(outside), 255, 0, 0));

    // The blue quad at half alpha in front: 0.5 x blue + 0.5 x red.
    const auto withQuad = modelsDevicePlace(modelsDeviceWriteCube(folder, true), reference);
    viewport.setPlacedModel(withQuad, false);
    const QImage blended = grabbed(viewport);
    ASSERT_FALSE(blended.isNull());
    EXPECT_TRUE(near(blended.pixel(centre), 128, 0, 128)) << std::hex << blended.pixel(centre);
    // Around the quad the cube stays red.
    const QPoint cubeOnly = pixelOf(viewport, QVector3D(0.4f, 0.0f, 0.5f));
    EXPECT_TRUE(near(blended.pixel(cubeOnly), 255, 0, 0)) << std::hex << blended.pixel(cubeOnly);
}

TEST_F(ViewportModelsDeviceTest, NinePointsLightNinePixels)
{
    const QString path = folder.filePath(modelsDeviceText("nine.las"));
    VantrelTest::LasFixture fixture;
    fixture.format = 2;
    fixture.count = 9;
    ASSERT_TRUE(VantrelTest::writeLasFile(path, fixture, false));
    const std::atomic<bool> cancel{false};
    const Vantrel3D::LasPointCloud cloud = Vantrel3D::readLasPoints(path, cancel, 100, {});
    ASSERT_EQ(cloud.points.size(), 9u);
    const auto points = Vantrel3D::pointPreview(cloud, Vantrel3D::PointStyle::Rgb);

    auto& viewport = showViewport();
    const QImage before = grabbed(viewport);
    viewport.setPlacedPointCloud(points, std::nullopt);
    const QImage after = grabbed(viewport);
    ASSERT_FALSE(after.isNull());
    ASSERT_EQ(before.size(), after.size());
    int lit = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x)
            lit += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
    }
    EXPECT_EQ(lit, 9);
    EXPECT_EQ(viewport.models.pointCloud.drawnVertices, 9u);
}

TEST_F(ViewportModelsDeviceTest, EveryFrameSlotFillsItsOwnRecordAndTheBytesSumThemAll)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    ASSERT_TRUE(renderFrames(viewport, 3));
    const auto cube = modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference);
    viewport.setPlacedModel(cube, false);
    TerrainRenderer& renderer = *viewport.renderer;
    const int frameSlots = viewport.concurrentFrameCount();
    ASSERT_EQ(int(renderer.modelFrames.size()), frameSlots);
    for (int frame = 1; frame <= frameSlots; ++frame) {
        ASSERT_TRUE(renderFrames(viewport, 1));
        int filled = 0;
        for (const auto& record : renderer.modelFrames)
            filled += record.revision == viewport.models.placed.revision && isComplete(record) ? 1 : 0;
        EXPECT_EQ(filled, frame);
        EXPECT_EQ(viewport.models.placed.uploadPending, frame < frameSlots);
    }
    std::uint64_t sum = 0;
    for (const auto& record : renderer.modelFrames)
        sum += record.gpuBytes + retiredBytes(record);
    EXPECT_GT(sum, 0u);
    EXPECT_EQ(viewport.models.placed.gpuBytes, sum);
    EXPECT_EQ(viewport.models.placedBufferCount, 1u);
}

TEST_F(ViewportModelsDeviceTest, ReinstalledFeatureTableModelKeepsItsChunks)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    auto tiles = std::make_shared<PlacedModel>(*modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference));
    tiles->featureRecords.resize(1);
    tiles->source = modelsDeviceText("tileset.json");
    viewport.setPlacedModel(tiles, true);
    ASSERT_FALSE(grabbed(viewport).isNull());
    TerrainRenderer& renderer = *viewport.renderer;
    std::vector<VkBuffer> buffers;
    for (const auto& record : renderer.modelFrames)
        buffers.push_back(record.chunks.at(0).gpu->chunks.at(0).buffer);
    const std::uint64_t uploaded = renderer.modelUploadedBytes;

    viewport.setPlacedModel(std::make_shared<PlacedModel>(*tiles), true);
    ASSERT_FALSE(grabbed(viewport).isNull());
    EXPECT_EQ(renderer.modelUploadedBytes, uploaded);
    for (std::size_t i = 0; i < renderer.modelFrames.size(); ++i) {
        EXPECT_EQ(renderer.modelFrames[i].revision, viewport.models.placed.revision);
        EXPECT_EQ(renderer.modelFrames[i].chunks.at(0).gpu->chunks.at(0).buffer, buffers[i]);
    }

    // Other vertices are uploaded anew.
    auto moved = std::make_shared<PlacedModel>(*tiles);
    moved->vertices[0].position[0] += 0.25f;
    viewport.setPlacedModel(moved, true);
    ASSERT_FALSE(grabbed(viewport).isNull());
    EXPECT_EQ(renderer.modelUploadedBytes, uploaded + renderer.modelFrames.size() * 36 * 72);
}

TEST_F(ViewportModelsDeviceTest, LargeAtlasCompletesInItsThirdFrameWithTwoDeferrals)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    ASSERT_TRUE(renderFrames(viewport, 3));
    auto model = std::make_shared<PlacedModel>(*modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference));
    auto materials = std::make_shared<Vantrel3D::ModelMaterials>(*model->materials);
    // 2560 x 2048 RGBA: 20 MiB.
    materials->atlas = QImage(2560, 2048, QImage::Format_RGBA8888);
    materials->atlas.fill(Qt::white);
    model->materials = materials;
    viewport.setPlacedModel(model, false);
    TerrainRenderer& renderer = *viewport.renderer;
    ASSERT_FALSE(renderer.modelFrames.empty());
    // The record of frame slot 0 gets the frame's 8 MiB in each of that
    // slot's frames: 8, 16, then complete.
    const auto& record = renderer.modelFrames[0];
    int slotFrames = 0;
    std::vector<std::uint64_t> frameDeferrals;
    std::uint64_t staged = 0;
    for (int n = 0; n < 12 && !record.textureComplete; ++n) {
        const std::uint64_t before = viewport.memory.frameTransferFrames;
        ASSERT_TRUE(renderFrames(viewport, 1));
        const std::uint64_t now = record.texture ? record.texture->stagedBytes : 0;
        if (record.textureComplete || now != staged) {
            ++slotFrames;
            frameDeferrals.push_back(viewport.memory.frameTransferFrames - before);
            staged = now;
        }
    }
    EXPECT_TRUE(record.textureComplete);
    EXPECT_EQ(slotFrames, 3);
    ASSERT_EQ(frameDeferrals.size(), 3u);
    EXPECT_EQ(frameDeferrals[0], 1u);
    EXPECT_EQ(frameDeferrals[1], 1u);
    EXPECT_TRUE(viewport.models.placed.message.isEmpty());
}

TEST_F(ViewportModelsDeviceTest, PointCloudOfAnEarlierSceneIsDroppedWithItsSelection)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    auto cloud = std::make_shared<PlacedModel>(*modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference));
    viewport.setPlacedPointCloud(cloud, std::nullopt);
    ASSERT_FALSE(grabbed(viewport).isNull());
    int callbacks = 0;
    viewport.notifications.selectionChanged = [&callbacks] { ++callbacks; };
    viewport.selection.point = Vantrel3D::PointSelection{};
    const std::uint64_t revision = viewport.models.pointCloud.revision;
    viewport.scene.mesh.reference = Vantrel3DTest::sceneReference();
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_FALSE(viewport.models.pointCloud.model);
    EXPECT_FALSE(viewport.selection.point);
    EXPECT_EQ(viewport.models.pointCloud.revision, revision + 1);
    EXPECT_TRUE(viewport.models.pointCloud.message.isEmpty());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ViewportModelsDeviceTest, TextureFailureShowsItsMessageOnceAndStopsTextureWork)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    int attempts = 0;
    ASSERT_TRUE(renderFrames(viewport, 1));
    viewport.renderer->modelTextureHook = [&attempts] {
        ++attempts;
        throw std::runtime_error("Vulkan texture operation failed: -2");
    };
    viewport.setPlacedModel(modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference), false);
    ASSERT_TRUE(renderFrames(viewport, 4));
    EXPECT_EQ(viewport.models.placed.message, modelsDeviceText("Vulkan texture operation failed: -2"));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(viewport.models.placed.drawnVertices, 0u);
}

TEST_F(ViewportModelsDeviceTest, CityModelReuploadsOnlyTheSurfacesThatChanged)
{
    Vantrel3DTest::TwoBuildings city;
    const auto model = Vantrel3D::placeCityJson(city.document, city.sourcePath, reference,
                                                Vantrel3DTest::lod2Settings(), {}, nullptr);
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    viewport.setPlacedModel(model, false);
    ASSERT_FALSE(grabbed(viewport).isNull());
    ASSERT_TRUE(viewport.models.placed.message.isEmpty()) << viewport.models.placed.message.toStdString();
    TerrainRenderer& renderer = *viewport.renderer;
    const std::size_t frameSlots = renderer.modelFrames.size();
    const std::size_t chunks = renderer.modelFrames.at(0).chunks.size();
    ASSERT_GE(chunks, 2u);
    std::uint64_t uploaded = renderer.modelUploadedBytes;

    // Hiding an object keeps every vertex: nothing is uploaded again.
    Vantrel3D::CityJsonImportSettings hide = model->cityJson->settings;
    hide.attributeField = modelsDeviceText("name");
    hide.attributeContains = modelsDeviceText("one");
    viewport.setPlacedModel(Vantrel3D::filterCityJson(*model, hide, nullptr, QString()), false);
    ASSERT_FALSE(grabbed(viewport).isNull());
    EXPECT_EQ(renderer.modelUploadedBytes, uploaded);
    const std::uint64_t reused = viewport.models.placedReusedBytes;
    EXPECT_GT(reused, 0u);

    // Moving B2's part changes only its chunks.
    auto changed = std::make_shared<PlacedModel>(*model);
    std::uint64_t partVertices = 0;
    for (const auto& face : changed->cityJson->faces) {
        if (face.objectId != modelsDeviceText("P2"))
            continue;
        for (std::uint64_t v = face.firstVertex; v < face.firstVertex + face.vertexCount; ++v)
            changed->vertices[v].position[1] += 0.5f;
        partVertices += face.vertexCount;
    }
    ASSERT_GT(partVertices, 0u);
    uploaded = renderer.modelUploadedBytes;
    viewport.setPlacedModel(changed, false);
    ASSERT_FALSE(grabbed(viewport).isNull());
    EXPECT_EQ(renderer.modelUploadedBytes - uploaded, frameSlots * partVertices * 72);
    EXPECT_EQ(renderer.modelFrames.at(0).chunks.size(), chunks);
}

TEST_F(ViewportModelsDeviceTest, ModelBeyondTheFreeRoomShowsTheBudgetMessageUntilReinstalled)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    ASSERT_TRUE(renderFrames(viewport, 2));
    auto big = std::make_shared<PlacedModel>(*modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference));
    // 30000 triangles: 6.48 MB of vertices against 1 MiB of geometry room.
    std::vector<Vantrel3D::TerrainVertex> vertices(90000, big->vertices[0]);
    big->vertices = vertices;
    auto materials = std::make_shared<Vantrel3D::ModelMaterials>(*big->materials);
    materials->ranges = {{0, 90000, 0}};
    big->materials = materials;
    viewport.memory.geometryLimit = 1024 * 1024;
    viewport.setPlacedModel(big, false);
    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_EQ(viewport.models.placed.message,
              modelsDeviceText("GPU budget cannot fit the model. Remove it or increase the budget."));
    EXPECT_EQ(viewport.models.placed.drawnVertices, 0u);

    viewport.memory.geometryLimit = 512ull * 1024 * 1024;
    viewport.setPlacedModel(big, false);
    EXPECT_TRUE(viewport.models.placed.message.isEmpty());
    ASSERT_FALSE(grabbed(viewport).isNull());
    EXPECT_TRUE(viewport.models.placed.message.isEmpty()) << viewport.models.placed.message.toStdString();
    EXPECT_EQ(viewport.models.placed.drawnVertices, 90000u);
    EXPECT_EQ(viewport.models.placedBufferCount, 2u);
    EXPECT_EQ(viewport.models.placedLargestBuffer,
              Vantrel3D::Testing::probedBufferBytes(viewport, 58254ull / 3 * 3 * 72, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
}

TEST_F(ViewportModelsDeviceTest, PickPassWritesTriangleIndexPlusOne)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    const auto cube = modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference);
    viewport.setPlacedModel(cube, false);
    ASSERT_FALSE(grabbed(viewport).isNull());
    ASSERT_TRUE(viewport.prepareTilePickImage());
    const QImage& ids = viewport.tilePick.image;
    ASSERT_FALSE(ids.isNull());
    // The face toward the camera (+z) is the second pair, triangles 2 and 3.
    const QPoint centre = pixelOf(viewport, QVector3D(0.2f, 0.1f, 0.5f));
    const QRgb pixel = ids.pixel(centre);
    const std::uint32_t id = qRed(pixel) + 256u * qGreen(pixel) + 65536u * qBlue(pixel);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(ids.pixel(0, 0) & 0xffffffu, 0u);
    // Picking reads the frame's drawn count, which the pick pass leaves.
    EXPECT_EQ(viewport.models.placed.drawnVertices, 36u);
}

TEST_F(ViewportModelsDeviceTest, AnalysisModelHighlightsTheSelectedTriangleAndHides)
{
    auto& viewport = showViewport();
    viewport.scene.mesh.reference = reference;
    viewport.setAnalysisModel(modelsDevicePlace(modelsDeviceWriteCube(folder, false), reference));
    const QImage plain = grabbed(viewport);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(viewport.models.analysis.drawnVertices, 36u);
    // Triangle 2 is the lower right half of the face toward the camera.
    const QPoint inside = pixelOf(viewport, QVector3D(0.2f, -0.1f, 0.5f));
    const QPoint other = pixelOf(viewport, QVector3D(-0.2f, 0.1f, 0.5f));
    EXPECT_TRUE(near(plain.pixel(inside), 255, 0, 0)) << std::hex << plain.pixel(inside);

    viewport.selection.booleanTriangle = 2;
    const QImage selected = grabbed(viewport);
    EXPECT_TRUE(near(selected.pixel(inside), 255, 255, 124)) << std::hex << selected.pixel(inside);
    EXPECT_TRUE(near(selected.pixel(other), 255, 0, 0)) << std::hex << selected.pixel(other);
    EXPECT_EQ(viewport.models.analysis.drawnVertices, 36u);

    int callbacks = 0;
    viewport.notifications.selectionChanged = [&callbacks] { ++callbacks; };
    viewport.setAnalysisModelVisible(false);
    EXPECT_EQ(callbacks, 1);
    const QImage hidden = grabbed(viewport);
    EXPECT_FALSE(near(hidden.pixel(inside), 255, 0, 0));
    EXPECT_EQ(viewport.models.analysis.drawnVertices, 0u);
}

} // namespace
