#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QPainter>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

class SceneImageryProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

// A resident terrain-only mesh with the given imagery.
TerrainMesh sceneImageryMesh(std::size_t vertexCount, std::uint64_t revision, const QImage& imagery)
{
    TerrainMesh mesh;
    mesh.revision = revision;
    mesh.vertices.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i)
        mesh.vertices[i].texcoord[0] = float(i);
    mesh.firstVectorVertex = std::uint32_t(vertexCount);
    mesh.imagery = imagery;
    return mesh;
}

QImage sceneImageryPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(40, 120, 200));
    painter.fillRect(QRect(0, 0, width / 2, height / 2), QColor(220, 30, 60));
    return image;
}

template <typename W>
auto sceneImageryMaximumFrames(W& window, int) -> decltype(window.setPreferredConcurrentFrameCount(3), void())
{
    window.setPreferredConcurrentFrameCount(QVulkanWindow::MAX_CONCURRENT_FRAME_COUNT);
}

template <typename W>
void sceneImageryMaximumFrames(W&, long)
{
}

class TerrainRendererSceneImageryDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    SceneImageryProbeViewport& shownViewport()
    {
        SceneImageryProbeViewport& viewport = makeWindow<SceneImageryProbeViewport>();
        sceneImageryMaximumFrames(viewport, 0);
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        EXPECT_TRUE(waitFor([&viewport] { return viewport.diagnostics.completedFrames > 0; }));
        EXPECT_NE(viewport.renderer, nullptr);
        return viewport;
    }

    static bool waitForUpload(SceneImageryProbeViewport& viewport)
    {
        return waitFor(
            [&viewport] {
                viewport.requestUpdate();
                return viewport.renderer->sceneUpload.uploadedRevision == viewport.scene.revision
                    && !viewport.imagery.sceneUploadInProgress;
            });
    }
};

} // namespace

TEST_F(TerrainRendererSceneImageryDeviceTest, SceneImageryIsStagedWithinTheFrameBudget)
{
    SceneImageryProbeViewport& viewport = shownViewport();
    viewport.memory.frameTransferLimit = 64 * 1024;
    ASSERT_TRUE(viewport.setTerrain(sceneImageryMesh(300, 7, sceneImageryPicture(300, 200))));
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();

    const TerrainRenderer& renderer = *viewport.renderer;
    const auto& imagery = viewport.imagery;
    EXPECT_EQ(imagery.sceneImageryBytesStaged, 300u * 200 * 4);
    EXPECT_LE(imagery.largestSceneImageryStep, 64u * 1024);
    EXPECT_GE(imagery.sceneImagerySteps, 4u);
    EXPECT_EQ(imagery.staleImageryAborts, 0u);
    EXPECT_NE(renderer.orthophotoTexture.descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.orthophotoTexture.mipLevels, 9u);
    ASSERT_TRUE(renderer.detailTexture);
    EXPECT_NE(renderer.detailTexture->descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.detailTexture->mipLevels, 1u);
    EXPECT_EQ(renderer.handledImageryGeneration, imagery.detailRevision);
    EXPECT_EQ(viewport.geometryUpload.uploadedRevision, viewport.scene.revision);
    // Preparation memory went back through the usage hook.
    EXPECT_EQ(viewport.memory.texturePreparationBytes, 0u);
    EXPECT_GT(viewport.memory.texturePreparationPeakBytes, 0u);
}

TEST_F(TerrainRendererSceneImageryDeviceTest, ReplacedSceneAbandonsItsImageryUpload)
{
    SceneImageryProbeViewport& viewport = shownViewport();
    viewport.memory.frameTransferLimit = 8 * 1024;
    ASSERT_TRUE(viewport.setTerrain(sceneImageryMesh(30, 8, sceneImageryPicture(256, 256))));
    ASSERT_TRUE(waitFor([&viewport] {
        viewport.requestUpdate();
        return viewport.imagery.sceneImagerySteps >= 2 && viewport.imagery.sceneUploadInProgress;
    }));
    ASSERT_TRUE(viewport.setTerrain(sceneImageryMesh(30, 9, QImage())));
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_EQ(viewport.imagery.staleImageryAborts, 1u);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    // Without imagery the orthophoto is one white pixel.
    EXPECT_EQ(viewport.imagery.sceneImageryBytesStaged, 4u);
    EXPECT_NE(viewport.renderer->orthophotoTexture.descriptorSet, VK_NULL_HANDLE);
}

TEST_F(TerrainRendererSceneImageryDeviceTest, FailedImageryStepRetiresTheTexturesWithItsFrameSlot)
{
    SceneImageryProbeViewport& viewport = shownViewport();
    EXPECT_GE(viewport.concurrentFrameCount(), 2);
    TerrainRenderer& renderer = *viewport.renderer;
    ASSERT_TRUE(viewport.setTerrain(sceneImageryMesh(300, 10, sceneImageryPicture(128, 128))));
    ASSERT_TRUE(waitForUpload(viewport));
    ASSERT_TRUE(renderFrames(viewport, 3));
    ASSERT_NE(renderer.orthophotoTexture.descriptorSet, VK_NULL_HANDLE);

    // The next scene's first imagery step fails while earlier frames are in
    // flight.
    renderer.sceneImageryStepHook = [] { throw std::runtime_error("forced fault"); };
    ASSERT_TRUE(viewport.setTerrain(sceneImageryMesh(300, 11, sceneImageryPicture(64, 64))));
    ASSERT_TRUE(waitFor([&viewport] {
        viewport.requestUpdate();
        return !viewport.diagnostics.renderError.isEmpty();
    }));
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Scene imagery upload failed: forced fault"));
    EXPECT_EQ(viewport.diagnostics.sceneUploadError, viewport.diagnostics.renderError);
    EXPECT_EQ(renderer.orthophotoTexture.descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.detailTexture->descriptorSet, VK_NULL_HANDLE);
    EXPECT_FALSE(viewport.imagery.sceneUploadInProgress);
    // Still charged until their slots come back.
    EXPECT_GT(renderer.textureBudget.gpuBytes, 0u);
    renderer.sceneImageryStepHook = nullptr;
    // Only the building facade texture and the shadow maps stay.
    const auto shadowBytes = [&renderer] {
        std::uint64_t bytes = 0;
        for (const Vantrel3D::BuildingShadowResources* shadows :
             {&renderer.architecturalShadow, &renderer.contactShadow}) {
            for (const Vantrel3D::ShadowMap& map : shadows->maps)
                bytes += map.allocatedBytes;
        }
        return bytes;
    };
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return renderer.textureBudget.gpuBytes
            == renderer.facadeTexture.imageBytes + renderer.facadeTexture.stagingBytes + shadowBytes();
    }));
    ASSERT_TRUE(renderFrames(viewport, 3));
}

TEST_F(TerrainRendererSceneImageryDeviceTest, GeoTiffOrthophotoOfALoadedSceneBecomesTheSceneTexture)
{
    Vantrel3D::Testing::SceneInstallationProject project;
    ASSERT_TRUE(project.isValid());
    ASSERT_TRUE(project.write(41, 33));
    ASSERT_TRUE(project.writeOrthophoto(QStringLiteral("ortho.tif"), 220, 240, 200, 100, 50));
    QString error;
    std::unique_ptr<Vantrel3D::LoadedScene> loaded = project.load(error, 512, 0, QStringLiteral("ortho.tif"));
    ASSERT_TRUE(loaded) << error.toStdString();

    SceneImageryProbeViewport& viewport = shownViewport();
    ASSERT_TRUE(viewport.setLoadedScene(std::move(loaded))) << viewport.memory.memoryMessage.toStdString();
    const QImage imagery = viewport.scene.mesh.imagery;
    ASSERT_FALSE(imagery.isNull());
    ASSERT_TRUE(waitForUpload(viewport));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(viewport.imagery.sceneImageryBytesStaged,
              std::uint64_t(imagery.width()) * std::uint64_t(imagery.height()) * 4);
    EXPECT_NE(viewport.renderer->orthophotoTexture.descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(imagery.pixelColor(imagery.width() / 2, imagery.height() / 2), QColor(200, 100, 50));
}
