#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>

#include <cmath>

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

class TerrainRendererTerrainPassDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    VulkanViewport& flatSceneViewport(const QColor& colour, bool building = false)
    {
        VulkanViewport& viewport = makeWindow<VulkanViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        EXPECT_TRUE(viewport.setTerrain(building ? terrainPassBuildingMesh(colour) : terrainPassFlatMesh(colour)));
        viewport.camera.state = {0.0f, 89.0f, 1.5f, 0.0f, 0.0f, 0.0f};
        EXPECT_TRUE(waitFor(
            [&viewport] {
                viewport.requestUpdate();
                return viewport.geometryUpload.uploadedRevision == viewport.scene.revision
                    && !viewport.imagery.sceneUploadInProgress && viewport.diagnostics.recordedFrames > 2;
            },
            60000));
        return viewport;
    }

    static QColor terrainPassCentre(VulkanViewport& viewport)
    {
        viewport.requestUpdate();
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        const QImage image = viewport.grab().rgbSwapped();
        EXPECT_FALSE(image.isNull());
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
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
