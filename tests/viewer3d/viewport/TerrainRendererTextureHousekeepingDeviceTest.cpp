#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QColor>

#include <cstdint>

namespace {

using Vantrel3D::BaseImageryKey;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

class HousekeepingProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

QImage housekeepingPicture(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

TerrainMesh housekeepingMesh(std::uint64_t revision)
{
    TerrainMesh mesh;
    mesh.revision = revision;
    mesh.vertices.resize(300);
    mesh.firstVectorVertex = 300;
    mesh.imagery = housekeepingPicture(64, 64, QColor(40, 120, 200));
    return mesh;
}

class TerrainRendererTextureHousekeepingDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    HousekeepingProbeViewport& sceneViewport()
    {
        HousekeepingProbeViewport& viewport = makeWindow<HousekeepingProbeViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        EXPECT_TRUE(waitFor([&viewport] { return viewport.diagnostics.completedFrames > 0; }));
        EXPECT_NE(viewport.renderer, nullptr);
        EXPECT_TRUE(viewport.setTerrain(housekeepingMesh(11)));
        EXPECT_TRUE(waitFor(
            [&viewport] {
                viewport.requestUpdate();
                return viewport.renderer->sceneUpload.uploadedRevision == viewport.scene.revision
                    && !viewport.imagery.sceneUploadInProgress;
            }));
        return viewport;
    }

    // What an imagery stream does when it delivers a detail image.
    static void showDetail(VulkanViewport& viewport, const QImage& image, const QRect& rect)
    {
        viewport.imagery.detailImage = image;
        viewport.imagery.detailSourceRect = rect;
        ++viewport.imagery.detailRevision;
        viewport.requestUpdate();
    }

    static bool settle(HousekeepingProbeViewport& viewport, const std::function<bool()>& condition)
    {
        return waitFor(
            [&viewport, &condition] {
                viewport.requestUpdate();
                return condition();
            });
    }
};

} // namespace

TEST_F(TerrainRendererTextureHousekeepingDeviceTest, ReplacedDetailTextureIsCachedAndReusedWithoutUpload)
{
    HousekeepingProbeViewport& viewport = sceneViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    auto& imagery = viewport.imagery;
    const std::uint64_t uploadsBefore = viewport.memory.imageryUploads;

    const QImage first = housekeepingPicture(128, 64, Qt::red);
    const QRect firstRect(0, 0, 32, 16);
    showDetail(viewport, first, firstRect);
    ASSERT_TRUE(settle(viewport, [&] { return renderer.handledImageryGeneration == imagery.detailRevision; }));
    EXPECT_EQ(viewport.memory.imageryUploads, uploadsBefore + 1);
    EXPECT_EQ(renderer.baseImagery.currentKey, BaseImageryKey::of(firstRect, first));
    ASSERT_TRUE(renderer.detailTexture);
    EXPECT_NE(renderer.detailTexture->descriptorSet, VK_NULL_HANDLE);
    EXPECT_FALSE(imagery.uploadInFlight);
    EXPECT_GE(imagery.uploadSteps, 1u);
    EXPECT_EQ(imagery.currentUploadBytes, 128u * 64 * 4);

    // The second image replaces the first, which waits for its slot and is
    // then cached.
    const QImage second = housekeepingPicture(64, 64, Qt::green);
    showDetail(viewport, second, QRect(32, 0, 32, 32));
    ASSERT_TRUE(settle(viewport, [&] {
        return renderer.handledImageryGeneration == imagery.detailRevision && imagery.cachedBaseTextures == 1
            && renderer.baseImagery.retiring.empty();
    }));
    EXPECT_EQ(viewport.memory.imageryUploads, uploadsBefore + 2);
    EXPECT_EQ(renderer.baseImagery.cache.front().key, BaseImageryKey::of(firstRect, first));

    // Back to the first view: taken from the cache, no upload.
    showDetail(viewport, first, firstRect);
    ASSERT_TRUE(settle(viewport, [&] { return renderer.handledImageryGeneration == imagery.detailRevision; }));
    EXPECT_EQ(imagery.baseTextureCacheHits, 1u);
    EXPECT_EQ(viewport.memory.imageryUploads, uploadsBefore + 2);
    EXPECT_EQ(renderer.baseImagery.currentKey, BaseImageryKey::of(firstRect, first));

    // Once every slot came back nothing is left to do and frames stop.
    ASSERT_TRUE(settle(viewport, [&] { return !renderer.textureWorkOutstanding(); }));
    EXPECT_EQ(viewport.memory.residentTextureBytes, 0u);
    EXPECT_TRUE(imagery.errorText.isEmpty()) << imagery.errorText.toStdString();
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTextureHousekeepingDeviceTest, HeightScaleChangeCancelsAPendingUpload)
{
    HousekeepingProbeViewport& viewport = sceneViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    auto& imagery = viewport.imagery;
    viewport.memory.frameTransferLimit = 16 * 1024;
    ASSERT_TRUE(renderFrames(viewport, 2));
    const std::uint64_t uploadsBefore = viewport.memory.imageryUploads;

    showDetail(viewport, housekeepingPicture(256, 256, Qt::yellow), QRect(0, 0, 64, 64));
    ASSERT_TRUE(settle(viewport, [&] { return imagery.uploadInFlight && imagery.uploadSteps >= 2; }));
    EXPECT_TRUE(viewport.diagnostics.animating);
    EXPECT_EQ(viewport.memory.imageryUploads, uploadsBefore);
    // Never more than the frame's budget in one step.
    EXPECT_LE(imagery.largestUploadStep, 16u * 1024);

    viewport.display.heightScale = 2.0f;
    ASSERT_TRUE(settle(viewport, [&] { return imagery.cancelledUploads == 1; }));
    ASSERT_TRUE(settle(viewport, [&] { return renderer.handledImageryGeneration == imagery.detailRevision; }));
    EXPECT_EQ(viewport.memory.imageryUploads, uploadsBefore + 1);
    EXPECT_EQ(imagery.currentUploadBytes, 256u * 256 * 4);
    EXPECT_FALSE(imagery.uploadInFlight);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTextureHousekeepingDeviceTest, BudgetRefusalWithoutCacheShowsTheMessageAndStopsRetrying)
{
    HousekeepingProbeViewport& viewport = sceneViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    auto& imagery = viewport.imagery;
    ASSERT_TRUE(settle(viewport, [&] { return !renderer.textureWorkOutstanding(); }));
    // Room for what is shown and little more.
    viewport.memory.imageryLimit = renderer.textureBudget.gpuBytes + 64 * 1024;
    ASSERT_TRUE(renderFrames(viewport, 2));
    const std::uint64_t uploadsBefore = viewport.memory.imageryUploads;

    showDetail(viewport, housekeepingPicture(512, 512, Qt::magenta), QRect(0, 0, 64, 64));
    ASSERT_TRUE(settle(viewport, [&] { return renderer.handledImageryGeneration == imagery.detailRevision; }));
    EXPECT_EQ(imagery.textureBudgetRefusals, 1u);
    EXPECT_EQ(imagery.errorText, QString::fromUtf8(Vantrel3D::TextureBudgetExceeded().what()));
    EXPECT_FALSE(renderer.baseImagery.pending);
    EXPECT_FALSE(imagery.uploadInFlight);

    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_EQ(imagery.textureBudgetRefusals, 1u);
    EXPECT_EQ(viewport.memory.imageryUploads, uploadsBefore);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(TerrainRendererTextureHousekeepingDeviceTest, BudgetRefusalEvictsOneCachedTextureAndRetries)
{
    HousekeepingProbeViewport& viewport = sceneViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    auto& imagery = viewport.imagery;
    showDetail(viewport, housekeepingPicture(128, 128, Qt::red), QRect(0, 0, 32, 32));
    ASSERT_TRUE(settle(viewport, [&] { return renderer.handledImageryGeneration == imagery.detailRevision; }));
    showDetail(viewport, housekeepingPicture(64, 64, Qt::blue), QRect(32, 0, 32, 32));
    ASSERT_TRUE(settle(viewport, [&] {
        return renderer.handledImageryGeneration == imagery.detailRevision && imagery.cachedBaseTextures == 1
            && !renderer.textureWorkOutstanding();
    }));
    viewport.memory.imageryLimit = renderer.textureBudget.gpuBytes + 64 * 1024;
    ASSERT_TRUE(renderFrames(viewport, 2));

    // The first refusal frees the cached texture; the second, with nothing
    // left to free, is shown.
    showDetail(viewport, housekeepingPicture(512, 512, Qt::cyan), QRect(0, 32, 64, 64));
    ASSERT_TRUE(settle(viewport, [&] { return renderer.handledImageryGeneration == imagery.detailRevision; }));
    EXPECT_TRUE(renderer.baseImagery.cache.empty());
    EXPECT_EQ(imagery.textureBudgetRefusals, 1u);
    EXPECT_FALSE(imagery.errorText.isEmpty());
    EXPECT_EQ(imagery.baseTextureCacheHits, 0u);
    EXPECT_EQ(validationErrors(), 0);
}
