#include "tests/viewer3d/viewport/VectorLayerTestScene.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/imagery/ImageryGpuPreparation.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>
#include <QVector4D>
#include <QVulkanDeviceFunctions>

#include <cmath>
#include <cstring>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// Light of an upward face under the terrain shader's light direction.
constexpr float terrainPassUpLight = 0.55f + 0.45f * 0.84215194f;

TerrainVertex terrainPassVertex(float x, float z)
{
    TerrainVertex v;
    v.position[0] = x;
    v.position[2] = z;
    v.normal[1] = 1.0f;
    v.texcoord[0] = (x + 1.0f) / 2.0f;
    v.texcoord[1] = (z + 1.0f) / 2.0f;
    v.material = 1.0f;
    return v;
}

// A flat square at height 0 over [-1, 1] x [-1, 1] with one-colour imagery.
TerrainMesh terrainPassFlatMesh(const QColor& colour)
{
    TerrainMesh mesh;
    mesh.revision = 21;
    for (const auto& [x, z] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f},
                               std::pair{-1.0f, -1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
        mesh.vertices.push_back(terrainPassVertex(x, z));
    mesh.firstVectorVertex = std::uint32_t(mesh.vertices.size());
    QImage imagery(4, 4, QImage::Format_RGBA8888);
    imagery.fill(colour);
    mesh.imagery = imagery;
    mesh.imageryRect = QRect(0, 0, 4, 4);
    return mesh;
}

// The flat square with a flat roof of one building over the centre.
TerrainMesh terrainPassBuildingMesh(const QColor& colour)
{
    TerrainMesh mesh = terrainPassFlatMesh(colour);
    for (const auto& [x, z] : {std::pair{-0.3f, -0.3f}, std::pair{-0.3f, 0.3f}, std::pair{0.3f, 0.3f},
                               std::pair{-0.3f, -0.3f}, std::pair{0.3f, 0.3f}, std::pair{0.3f, -0.3f}}) {
        TerrainVertex v = terrainPassVertex(x, z);
        v.position[1] = 0.05f;
        v.material = 2.0f;
        v.baseColor[0] = 0.2f;
        v.baseColor[1] = 0.2f;
        v.baseColor[2] = 0.9f;
        mesh.vertices.push_back(v);
    }
    mesh.buildingVertexCount = 6;
    Vantrel3D::FeatureDrawRange range;
    range.layer = QStringLiteral("buildings");
    range.featureId = QStringLiteral("b1");
    range.firstVertex = 6;
    range.vertexCount = 6;
    mesh.featureRanges.push_back(range);
    return mesh;
}

// The square split into a left half [0, 6) and a right half [6, 12), two
// leaves under a root, all at height 0 and coloured by height.
TerrainMesh terrainPassHalvesMesh()
{
    TerrainMesh mesh;
    for (const auto& [x, z] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{0.0f, 1.0f},
                               std::pair{-1.0f, -1.0f}, std::pair{0.0f, 1.0f}, std::pair{0.0f, -1.0f},
                               std::pair{0.0f, -1.0f}, std::pair{0.0f, 1.0f}, std::pair{1.0f, 1.0f},
                               std::pair{0.0f, -1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
        mesh.vertices.push_back(terrainPassVertex(x, z));
    mesh.firstVectorVertex = 12;
    QImage imagery(4, 4, QImage::Format_RGBA8888);
    imagery.fill(QColor(200, 100, 50));
    mesh.imagery = imagery;
    mesh.imageryRect = QRect(0, 0, 4, 4);
    for (int half = 0; half < 2; ++half) {
        Vantrel3D::TerrainLodNode leaf;
        leaf.firstVertex = std::uint32_t(6 * half);
        leaf.vertexCount = 6;
        leaf.boundsMin[0] = half == 0 ? -1.0f : 0.0f;
        leaf.boundsMax[0] = half == 0 ? 0.0f : 1.0f;
        leaf.boundsMin[2] = -1.0f;
        leaf.boundsMax[2] = 1.0f;
        mesh.lodNodes.push_back(leaf);
    }
    Vantrel3D::TerrainLodNode root;
    root.vertexCount = 12;
    root.boundsMin[0] = -1.0f;
    root.boundsMax[0] = 1.0f;
    root.boundsMin[2] = -1.0f;
    root.boundsMax[2] = 1.0f;
    root.children[0] = 0;
    root.children[1] = 1;
    root.hasChildren = true;
    mesh.lodNodes.push_back(root);
    mesh.lodIndices = {2};
    return mesh;
}

// A viewport whose renderer the test reaches.
class TerrainPassProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<Vantrel3D::TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    Vantrel3D::TerrainRenderer* renderer = nullptr;
};

class TerrainRendererTerrainPassDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    TerrainPassProbeViewport& sceneViewport(const TerrainMesh& mesh)
    {
        TerrainPassProbeViewport& viewport = makeWindow<TerrainPassProbeViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        EXPECT_TRUE(viewport.setTerrain(mesh));
        viewport.camera.state = {0.0f, 89.0f, 1.5f, 0.0f, 0.0f, 0.0f};
        EXPECT_TRUE(waitForUpload(viewport));
        return viewport;
    }

    static bool waitForUpload(VulkanViewport& viewport)
    {
        const std::uint64_t before = viewport.diagnostics.recordedFrames;
        return waitFor(
            [&viewport, before] {
                viewport.requestUpdate();
                return viewport.geometryUpload.uploadedRevision == viewport.scene.revision
                    && !viewport.imagery.sceneUploadInProgress && viewport.diagnostics.recordedFrames > before + 2;
            });
    }

    TerrainPassProbeViewport& flatSceneViewport(const QColor& colour, bool building = false)
    {
        return sceneViewport(building ? terrainPassBuildingMesh(colour) : terrainPassFlatMesh(colour));
    }

    // The swap-chain pixel showing the render-space point (x, y, z).
    static QPoint terrainPassPixel(VulkanViewport& viewport, const QImage& image, float x, float z, float y = 0.0f)
    {
        const QVector4D clip = viewport.viewProjection() * QVector4D(x, y * viewport.display.heightScale, z, 1.0f);
        return QPoint(int((clip.x() / clip.w() + 1.0f) * 0.5f * float(image.width())),
                      int((clip.y() / clip.w() + 1.0f) * 0.5f * float(image.height())));
    }

    static QImage terrainPassFrame(VulkanViewport& viewport)
    {
        viewport.requestUpdate();
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        const QImage image = viewport.grab().rgbSwapped();
        EXPECT_FALSE(image.isNull());
        return image;
    }

    static QColor terrainPassColourAt(VulkanViewport& viewport, const QImage& image, float x, float z,
                                      float y = 0.0f)
    {
        const QPoint at = terrainPassPixel(viewport, image, x, z, y);
        if (!image.rect().contains(at)) {
            ADD_FAILURE() << "point outside the frame";
            return QColor();
        }
        return image.pixelColor(at);
    }

    static QColor terrainPassCentre(VulkanViewport& viewport)
    {
        viewport.requestUpdate();
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        const QImage image = viewport.grab().rgbSwapped();
        EXPECT_FALSE(image.isNull());
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Makes `vertices` a complete resident terrain packet from `baseVertex`
    // on, as the packet channel leaves one.
    static bool addTerrainPassPacket(TerrainPassProbeViewport& viewport, std::uint32_t baseVertex,
                                     const std::vector<TerrainVertex>& vertices)
    {
        const std::uint64_t bytes = vertices.size() * sizeof(TerrainVertex);
        VkMemoryRequirements needs{};
        const VkBuffer buffer = Vantrel3D::createVertexBuffer(viewport, bytes, needs);
        if (buffer == VK_NULL_HANDLE)
            return false;
        const VkDeviceMemory memory = Vantrel3D::bindHostCoherentMemory(viewport, buffer, needs);
        QVulkanDeviceFunctions* f = viewport.vulkanInstance()->deviceFunctions(viewport.device());
        void* mapped = nullptr;
        if (memory == VK_NULL_HANDLE || f->vkMapMemory(viewport.device(), memory, 0, bytes, 0, &mapped) != VK_SUCCESS) {
            Vantrel3D::destroyHostBuffer(viewport, buffer, memory, false);
            return false;
        }
        std::memcpy(mapped, vertices.data(), bytes);
        f->vkUnmapMemory(viewport.device(), memory);
        Vantrel3D::TerrainPacketBuffer record;
        record.baseVertex = baseVertex;
        record.vertexCount = std::uint32_t(vertices.size());
        record.buffer = buffer;
        record.memory = memory;
        record.bytes = needs.size;
        record.demand.identity = viewport.scene.mesh.revision;
        record.demand.first = baseVertex;
        record.demand.count = record.vertexCount;
        record.copiedBytes = bytes;
        record.seen = true;
        viewport.renderer->packets.resident.push_back(record);
        viewport.renderer->packets.residentBytes += needs.size;
        viewport.memory.geometryBytes += needs.size;
        return true;
    }

    // One committed detail tile of one colour over `source` (imagery pixels).
    static bool commitTerrainPassTile(VulkanViewport& viewport, const QRectF& source, const QColor& colour)
    {
        QImage image(64, 128, QImage::Format_RGBA8888);
        image.fill(colour);
        Vantrel3D::ImageryStripRequest request;
        request.outputSize = image.size();
        request.plan.source = source.toAlignedRect();
        request.plan.output = image.size();
        request.stripReader = [image](int first, int count) { return image.copy(0, first, image.width(), count); };
        std::vector<Vantrel3D::ImageryGpuTile> tiles = Vantrel3D::prepareImageryStrip(request);
        if (tiles.size() != 1)
            return false;
        viewport.imagery.detailTiles = std::move(tiles);
        viewport.imagery.detailComplete = true;
        ++viewport.imagery.detailRevision;
        const std::uint64_t before = viewport.diagnostics.recordedFrames;
        return waitFor(
            [&viewport, before] {
                viewport.requestUpdate();
                return viewport.diagnostics.imageryDrawCalls > 0 && viewport.diagnostics.recordedFrames > before + 2;
            });
    }

    static void expectTerrainPassColour(const QColor& colour, float r, float g, float b)
    {
        EXPECT_NEAR(colour.red(), std::lround(r * 255.0f), 2);
        EXPECT_NEAR(colour.green(), std::lround(g * 255.0f), 2);
        EXPECT_NEAR(colour.blue(), std::lround(b * 255.0f), 2);
    }
};

} // namespace

TEST_F(TerrainRendererTerrainPassDeviceTest, FlatSceneFromAboveShowsImageryOrHeightColour)
{
    VulkanViewport& viewport = flatSceneViewport(QColor(200, 100, 50));
    expectTerrainPassColour(terrainPassCentre(viewport), 200 / 255.0f * terrainPassUpLight,
                            100 / 255.0f * terrainPassUpLight, 50 / 255.0f * terrainPassUpLight);
    EXPECT_GE(viewport.diagnostics.frameDrawCalls, 1u);
    EXPECT_GE(viewport.diagnostics.frameDrawnVertices, 6u);

    // Imagery hidden: the height colour of height 0.
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Terrain)].visible = false;
    expectTerrainPassColour(terrainPassCentre(viewport), 0.12f * terrainPassUpLight, 0.36f * terrainPassUpLight,
                            0.32f * terrainPassUpLight);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, ThemedBuildingShowsItsColourAndAFilteredOneIsAbsent)
{
    VulkanViewport& viewport = flatSceneViewport(QColor(200, 100, 50), true);
    const float l = terrainPassUpLight;
    // Source colours.
    expectTerrainPassColour(terrainPassCentre(viewport), 0.2f * l, 0.2f * l, 0.9f * l);
    EXPECT_EQ(viewport.diagnostics.vectorRuns, 1u);

    viewport.presentation.themeColours.insert(QStringLiteral("b1"), QColor(255, 0, 0));
    expectTerrainPassColour(terrainPassCentre(viewport), 1.0f * l, 0.0f, 0.0f);

    viewport.presentation.filterMask = {0};
    expectTerrainPassColour(terrainPassCentre(viewport), 200 / 255.0f * l, 100 / 255.0f * l, 50 / 255.0f * l);
    EXPECT_EQ(viewport.diagnostics.vectorRuns, 0u);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, NodeOutsideTheViewIsCulledWithItsVertexCount)
{
    VulkanViewport& viewport = flatSceneViewport(QColor(200, 100, 50));
    Vantrel3D::TerrainLodNode node;
    node.firstVertex = 0;
    node.vertexCount = 6;
    node.boundsMin[0] = -1.0f;
    node.boundsMin[2] = -1.0f;
    node.boundsMax[0] = 1.0f;
    node.boundsMax[2] = 1.0f;
    viewport.scene.mesh.lodNodes = {node};
    viewport.scene.mesh.lodIndices = {0};
    viewport.display.lodThreshold = 0.0f;
    const float l = terrainPassUpLight;
    expectTerrainPassColour(terrainPassCentre(viewport), 200 / 255.0f * l, 100 / 255.0f * l, 50 / 255.0f * l);
    EXPECT_EQ(viewport.diagnostics.culledVertices, 0u);
    EXPECT_EQ(viewport.diagnostics.coarseNodes, 0u);

    // The same node placed far behind the view: nothing of it is drawn.
    viewport.scene.mesh.lodNodes[0].boundsMin[0] = 500.0f;
    viewport.scene.mesh.lodNodes[0].boundsMax[0] = 501.0f;
    const QColor centre = terrainPassCentre(viewport);
    EXPECT_EQ(viewport.diagnostics.culledVertices, 6u);
    EXPECT_NE(centre, QColor(std::lround(200 * l), std::lround(100 * l), std::lround(50 * l)));
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, ResidentPacketReplacesTheMeshRangeAtItsPixelsOnly)
{
    TerrainMesh mesh = terrainPassHalvesMesh();
    // Revision 0 keeps the packet channel's selection out: the test's packet
    // stays resident.
    mesh.revision = 0;
    TerrainPassProbeViewport& viewport = sceneViewport(mesh);
    ASSERT_NE(viewport.renderer, nullptr);
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Terrain)].visible = false;
    viewport.display.lodThreshold = 0.0f;
    const float l = terrainPassUpLight;

    // The left half raised to 0.2: the height colour of the top of the ramp.
    std::vector<TerrainVertex> raised(viewport.scene.mesh.vertices.begin(), viewport.scene.mesh.vertices.begin() + 6);
    for (TerrainVertex& v : raised)
        v.position[1] = 0.2f;
    ASSERT_TRUE(addTerrainPassPacket(viewport, 0, raised));
    QImage frame = terrainPassFrame(viewport);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, -0.5f, 0.0f, 0.2f), 0.85f * l, 0.77f * l, 0.52f * l);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, 0.5f, 0.0f), 0.12f * l, 0.36f * l, 0.32f * l);
    EXPECT_EQ(viewport.diagnostics.packetDraws, 1u);
    EXPECT_GT(viewport.renderer->packets.resident[0].lastUse, 0u);

    // Packets switched off: the mesh's own vertices again.
    viewport.streaming.terrainPackets = false;
    frame = terrainPassFrame(viewport);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, -0.5f, 0.0f), 0.12f * l, 0.36f * l, 0.32f * l);
    EXPECT_EQ(viewport.diagnostics.packetDraws, 0u);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, CommittedDetailTileShowsItsColourOverItsRectangleOnly)
{
    TerrainPassProbeViewport& viewport = flatSceneViewport(QColor(200, 100, 50));
    const float l = terrainPassUpLight;
    // The left half of the 4 x 4 imagery pixels.
    ASSERT_TRUE(commitTerrainPassTile(viewport, QRectF(0.0, 0.0, 2.0, 4.0), QColor(20, 220, 40)));
    QImage frame = terrainPassFrame(viewport);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, -0.5f, 0.0f), 20 / 255.0f * l, 220 / 255.0f * l,
                            40 / 255.0f * l);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, 0.5f, 0.0f), 200 / 255.0f * l, 100 / 255.0f * l,
                            50 / 255.0f * l);
    EXPECT_GT(viewport.diagnostics.drawnRangeCount, 0u);
    EXPECT_GE(viewport.diagnostics.drawnRangeCapacityBytes,
              viewport.diagnostics.drawnRangeCount * sizeof(Vantrel3D::DrawnTerrainRange));
    EXPECT_FALSE(viewport.diagnostics.drawnRangesLimited);
    EXPECT_FLOAT_EQ(viewport.diagnostics.overlayAlpha, 1.0f);
    // What the frame publishes of the tiles shown.
    const Vantrel3D::ViewportImagery& imagery = viewport.imagery;
    EXPECT_EQ(imagery.firstTileExtent, QRectF(0.0, 0.0, 2.0, 4.0));
    EXPECT_EQ(imagery.tilesShown, 1u);
    EXPECT_EQ(imagery.highestTileLevel, viewport.imagery.detailTiles[0].packed >> 17);
    EXPECT_GE(imagery.highestTileLevel, 1u);
    EXPECT_FALSE(imagery.fallbackTilesOnly);
    EXPECT_EQ(imagery.tilesUploaded, 1u);
    EXPECT_GT(imagery.tileBytesStaged, 0u);
    EXPECT_EQ(imagery.tileBudgetFailures, 0u);
    EXPECT_EQ(imagery.textureWorkerLimit, 2u);
    EXPECT_LE(imagery.peakTextureWorkers, 2u);

    // A new tile over the same rectangle with the blend held at 0.4: the
    // outgoing tile stays under the current one drawn at 0.4.
    viewport.imagery.transitionBlend = 0.4f;
    ASSERT_TRUE(commitTerrainPassTile(viewport, QRectF(0.0, 0.0, 2.0, 4.0), QColor(220, 20, 200)));
    ASSERT_TRUE(waitFor([&viewport] {
        viewport.requestUpdate();
        return viewport.diagnostics.overlayAlpha == 0.4f;
    }));
    frame = terrainPassFrame(viewport);
    EXPECT_FLOAT_EQ(viewport.diagnostics.overlayAlpha, 0.4f);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, -0.5f, 0.0f), 100 / 255.0f * l, 140 / 255.0f * l,
                            104 / 255.0f * l);

    // Imagery hidden: no ranges recorded and no overlay pass.
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Terrain)].visible = false;
    frame = terrainPassFrame(viewport);
    EXPECT_EQ(viewport.diagnostics.drawnRangeCount, 0u);
    EXPECT_EQ(viewport.diagnostics.imageryDrawCalls, 0u);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, -0.5f, 0.0f), 0.12f * l, 0.36f * l, 0.32f * l);

    // No memory beside the geometry for the list to grow from nothing: the
    // terrain goes without the overlay and the flag says so.
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Terrain)].visible = true;
    viewport.memory.cpuGeometryLimit = Vantrel3D::terrainGeometryCpuBytes(viewport.scene.mesh);
    std::vector<Vantrel3D::DrawnTerrainRange>().swap(viewport.renderer->drawnRanges);
    frame = terrainPassFrame(viewport);
    EXPECT_TRUE(viewport.diagnostics.drawnRangesLimited);
    EXPECT_EQ(viewport.diagnostics.drawnRangeCount, 0u);
    EXPECT_EQ(viewport.diagnostics.imageryDrawCalls, 0u);
    expectTerrainPassColour(terrainPassColourAt(viewport, frame, -0.5f, 0.0f), 200 / 255.0f * l, 100 / 255.0f * l,
                            50 / 255.0f * l);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, AfterRoadRemovalNoRoadPixelsShowAndBuildingsStay)
{
    using Vantrel3D::Testing::VectorSceneTriangle;
    TerrainMesh mesh = Vantrel3D::Testing::vectorSceneMesh({VectorSceneTriangle{-0.7f, -0.3f, 0.02f}},
                                                           {VectorSceneTriangle{0.3f, -0.3f, 0.02f}});
    // Triangles large enough to cover pixels: road red, building blue.
    for (std::size_t i = mesh.firstVectorVertex; i < mesh.vertices.size(); i += 3) {
        const bool road = i < std::size_t(mesh.firstVectorVertex) + mesh.roadVertexCount;
        for (std::size_t k = 0; k < 3; ++k) {
            TerrainVertex& v = mesh.vertices[i + k];
            v.position[0] = mesh.vertices[i].position[0] + (v.position[0] - mesh.vertices[i].position[0]) * 50.0f;
            v.position[2] = mesh.vertices[i].position[2] + (v.position[2] - mesh.vertices[i].position[2]) * 50.0f;
            v.baseColor[0] = road ? 0.9f : 0.1f;
            v.baseColor[1] = 0.1f;
            v.baseColor[2] = road ? 0.1f : 0.9f;
        }
    }
    for (std::size_t i = 0; i < mesh.firstVectorVertex; ++i) {
        mesh.vertices[i].texcoord[0] = 0.5f;
        mesh.vertices[i].texcoord[1] = 0.5f;
    }
    QImage imagery(4, 4, QImage::Format_RGBA8888);
    imagery.fill(QColor(200, 100, 50));
    mesh.imagery = imagery;
    mesh.imageryRect = QRect(0, 0, 4, 4);
    TerrainPassProbeViewport& viewport = sceneViewport(mesh);
    const float l = terrainPassUpLight;
    // Inside each triangle (legs of 0.5 from its corner).
    const auto roadColour = [&](const QImage& frame) {
        return terrainPassColourAt(viewport, frame, -0.55f, -0.15f, 0.02f);
    };
    const auto buildingColour = [&](const QImage& frame) {
        return terrainPassColourAt(viewport, frame, 0.45f, -0.15f, 0.02f);
    };
    QImage frame = terrainPassFrame(viewport);
    expectTerrainPassColour(roadColour(frame), 0.9f * l, 0.1f * l, 0.1f * l);
    expectTerrainPassColour(buildingColour(frame), 0.1f * l, 0.1f * l, 0.9f * l);

    ASSERT_TRUE(viewport.removeVectorLayer(Vantrel3D::Testing::vectorSceneRoads))
        << viewport.memory.memoryMessage.toStdString();
    ASSERT_TRUE(waitForUpload(viewport));
    frame = terrainPassFrame(viewport);
    expectTerrainPassColour(roadColour(frame), 200 / 255.0f * l, 100 / 255.0f * l, 50 / 255.0f * l);
    expectTerrainPassColour(buildingColour(frame), 0.1f * l, 0.1f * l, 0.9f * l);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, CurrentHierarchyDrawsPatchesFromPacketsOrAtFullDetail)
{
    TerrainMesh mesh = terrainPassHalvesMesh();
    mesh.revision = 0;
    // The root's coarse fan: the whole square in two triangles.
    for (const auto& [x, z] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f},
                               std::pair{-1.0f, -1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
        mesh.lodVertices.push_back(terrainPassVertex(x, z));
    // Every node has coarse and morph ranges (into the fan), so that its
    // screen error is finite: 0 without a geometric error.
    for (Vantrel3D::TerrainLodNode& node : mesh.lodNodes) {
        node.coarseCount = 6;
        node.morphCount = 6;
    }
    auto plan = std::make_shared<Vantrel3D::TerrainFallbackPlan>();
    plan->revision = mesh.revision;
    plan->vertexCount = 12;
    plan->coveredVertices = 12;
    plan->detailEntries = 2;
    plan->entries = {{0, 0, 6, 0}, {1, 6, 6, 0}};
    mesh.fallbackPlan = plan;
    TerrainPassProbeViewport& viewport = sceneViewport(mesh);
    ASSERT_NE(viewport.renderer, nullptr);
    viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Terrain)].visible = false;
    const float l = terrainPassUpLight;
    const auto expectFlat = [&](const QColor& colour) {
        expectTerrainPassColour(colour, 0.12f * l, 0.36f * l, 0.32f * l);
    };
    const auto expectRaised = [&](const QColor& colour) {
        expectTerrainPassColour(colour, 0.85f * l, 0.77f * l, 0.52f * l);
    };

    // Nothing resident: both patches at full detail, even where the root
    // would be coarse.
    QImage frame = terrainPassFrame(viewport);
    EXPECT_EQ(viewport.diagnostics.terrainPatches, 2u);
    EXPECT_EQ(viewport.diagnostics.packetDraws, 0u);
    EXPECT_EQ(viewport.diagnostics.coarseNodes, 0u);
    expectFlat(terrainPassColourAt(viewport, frame, -0.5f, 0.0f));
    expectFlat(terrainPassColourAt(viewport, frame, 0.5f, 0.0f));

    // The left leaf's range resident (refining everything): the dry run
    // finds it all in packets and the left patch is drawn from them.
    viewport.display.lodThreshold = 0.0f;
    std::vector<TerrainVertex> left(viewport.scene.mesh.vertices.begin(), viewport.scene.mesh.vertices.begin() + 6);
    for (TerrainVertex& v : left)
        v.position[1] = 0.2f;
    ASSERT_TRUE(addTerrainPassPacket(viewport, 0, left));
    frame = terrainPassFrame(viewport);
    EXPECT_EQ(viewport.diagnostics.packetDraws, 1u);
    expectRaised(terrainPassColourAt(viewport, frame, -0.5f, 0.0f, 0.2f));
    expectFlat(terrainPassColourAt(viewport, frame, 0.5f, 0.0f));

    // The root's coarse fan resident too, at the default threshold: the
    // pre-pass draws the root from its packet and skips both patches.
    viewport.display.lodThreshold = 0.75f;
    std::vector<TerrainVertex> fan = viewport.scene.mesh.lodVertices;
    for (TerrainVertex& v : fan)
        v.position[1] = 0.2f;
    ASSERT_TRUE(addTerrainPassPacket(viewport, std::uint32_t(Vantrel3D::terrainVertexCount(viewport.scene.mesh)), fan));
    frame = terrainPassFrame(viewport);
    EXPECT_EQ(viewport.diagnostics.coarseNodes, 1u);
    EXPECT_EQ(viewport.diagnostics.coarseInteriorNodes, 1u);
    EXPECT_EQ(viewport.diagnostics.packetDraws, 1u);
    expectRaised(terrainPassColourAt(viewport, frame, -0.5f, 0.0f, 0.2f));
    expectRaised(terrainPassColourAt(viewport, frame, 0.5f, 0.0f, 0.2f));

    // Scratch refused: every patch at full detail from the mesh.
    viewport.memory.cpuGeometryLimit = Vantrel3D::terrainGeometryCpuBytes(viewport.scene.mesh);
    frame = terrainPassFrame(viewport);
    EXPECT_TRUE(viewport.diagnostics.lodSelectionRefused);
    EXPECT_EQ(viewport.diagnostics.packetDraws, 0u);
    EXPECT_EQ(viewport.diagnostics.terrainPatches, 2u);
    expectFlat(terrainPassColourAt(viewport, frame, -0.5f, 0.0f));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTerrainPassDeviceTest, RoadAndBuildingRangesOutsideTheViewAreCulledByTheirBoxes)
{
    using Vantrel3D::Testing::VectorSceneTriangle;
    // A building in view and a road far outside it.
    TerrainMesh mesh = Vantrel3D::Testing::vectorSceneMesh({VectorSceneTriangle{400.0f, 400.0f, 0.02f}},
                                                           {VectorSceneTriangle{0.0f, 0.0f, 0.02f}});
    mesh.residentCount.reset();
    Vantrel3D::prepareVisibilityIndex(mesh, {});
    ASSERT_NE(Vantrel3D::currentVisibilityIndex(mesh), nullptr);
    TerrainPassProbeViewport& viewport = sceneViewport(mesh);
    terrainPassFrame(viewport);
    EXPECT_EQ(viewport.diagnostics.vectorRuns, 1u);
    EXPECT_EQ(viewport.diagnostics.culledVertices, 3u);

    // Culling off: both layers in one run each.
    viewport.display.frustumCulling = false;
    terrainPassFrame(viewport);
    EXPECT_EQ(viewport.diagnostics.vectorRuns, 2u);
    EXPECT_EQ(viewport.diagnostics.culledVertices, 0u);
    EXPECT_EQ(validationErrors(), 0);
}
