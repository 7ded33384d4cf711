#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <utility>

namespace {

using Vantrel3D::TerrainRenderer;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// A viewport that lets the test reach the renderer Qt asked it for.
class RendererProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
};

class TerrainRendererDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    RendererProbeViewport& shownViewport(int width = 160, int height = 120)
    {
        RendererProbeViewport& viewport = makeWindow<RendererProbeViewport>();
        EXPECT_TRUE(showAndWaitForDevice(viewport, width, height)) << "no Vulkan device for the window";
        EXPECT_TRUE(waitFor([&viewport] { return viewport.diagnostics.completedFrames > 0; }))
            << "the first frame never came";
        return viewport;
    }

    // Pixel in the middle of a grabbed frame, as RGB.
    static QColor grabbedCentre(VulkanViewport& viewport)
    {
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        // Qt's own grab: the frame as recorded, also the cleared frame of a
        // running upload (the viewport's grab waits for a complete one).
        const QImage image = viewport.QVulkanWindow::grab().rgbSwapped();
        EXPECT_FALSE(image.isNull());
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    static void expectColour(const QColor& colour, float r, float g, float b)
    {
        EXPECT_NEAR(colour.red(), std::lround(r * 255.0f), 1);
        EXPECT_NEAR(colour.green(), std::lround(g * 255.0f), 1);
        EXPECT_NEAR(colour.blue(), std::lround(b * 255.0f), 1);
    }
};

QStringList terrainRendererEvents(const VulkanViewport& viewport, int* lastGeneration = nullptr)
{
    QStringList names;
    for (const QJsonValue& value : viewport.diagnostics.lifecycleLog) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("event")).toString();
        if (name.startsWith(QLatin1String("window.")) || name.startsWith(QLatin1String("surface.")))
            continue;
        names.append(name);
        if (lastGeneration && name == QLatin1String("resources.init.begin"))
            *lastGeneration = entry.value(QStringLiteral("generation")).toInt();
    }
    return names;
}

TEST_F(TerrainRendererDeviceTest, LifecycleRunsInQtsOrderAcrossARecreatedSurface)
{
    RendererProbeViewport& viewport = shownViewport();
    ASSERT_NE(viewport.renderer, nullptr);
    viewport.hide();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() == VK_NULL_HANDLE; }));
    viewport.resize(200, 140);
    viewport.destroy();
    viewport.show();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() != VK_NULL_HANDLE && viewport.isValid(); }));
    ASSERT_TRUE(renderFrames(viewport, 1));

    int generation = 0;
    const QStringList events = terrainRendererEvents(viewport, &generation);
    const QStringList expected{
        QStringLiteral("resources.init.begin"),    QStringLiteral("swapchain.init"),
        QStringLiteral("swapchain.release"),       QStringLiteral("resources.release.begin"),
        QStringLiteral("resources.release.end"),   QStringLiteral("resources.init.begin"),
    };
    EXPECT_EQ(events.mid(0, expected.size()), expected) << events.join(u' ').toStdString();
    EXPECT_EQ(generation, 2);
    EXPECT_EQ(viewport.diagnostics.deviceGeneration, 2u);
    EXPECT_EQ(viewport.diagnostics.releases, 1u);
    // The same renderer serves both devices.
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
}

TEST_F(TerrainRendererDeviceTest, ResizeRecreatesOnlyTheSwapChain)
{
    RendererProbeViewport& viewport = shownViewport();
    const std::uint64_t swapchains = viewport.diagnostics.swapchainGeneration;
    viewport.resize(240, 180);
    ASSERT_TRUE(waitFor([&viewport] {
        viewport.requestUpdate();
        return viewport.swapChainImageSize() == QSize(240, 180) * viewport.devicePixelRatio();
    }));
    EXPECT_EQ(viewport.diagnostics.swapchainGeneration, swapchains + 1);
    EXPECT_EQ(viewport.diagnostics.deviceGeneration, 1u);
    EXPECT_EQ(viewport.diagnostics.releases, 0u);
}

TEST_F(TerrainRendererDeviceTest, TenFramesDrawTheSceneWithoutRenderError)
{
    RendererProbeViewport& viewport = shownViewport();
    ASSERT_TRUE(renderFrames(viewport, 10));
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_FALSE(viewport.renderer->presentationBridge.active());
    EXPECT_FALSE(Vantrel3D::PresentationBridge::compiledIn());
    expectColour(grabbedCentre(viewport), 0.035f, 0.055f, 0.085f);

    viewport.setProperty("vantrel.daylightExposure", 1.5f);
    expectColour(grabbedCentre(viewport), 0.93f, 0.95f, 0.98f);
    EXPECT_FALSE(viewport.diagnostics.frameInProgress);
    EXPECT_FALSE(viewport.diagnostics.waitingForUpload);
}

TEST_F(TerrainRendererDeviceTest, FrameIsRecordedAfterTheUploadFence)
{
    RendererProbeViewport& viewport = shownViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    renderer.uploadWorkOverride = [] { return true; };
    const auto& d = viewport.diagnostics;
    const std::uint64_t fenced = d.fencedFrames;
    const std::uint64_t polls = d.fencePolls;
    const std::uint64_t frames = d.completedFrames;

    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_GE(d.fencedFrames, fenced + 3);
    EXPECT_GE(d.fencePolls, polls + 3);
    EXPECT_GE(d.completedFrames, frames + 3);
    EXPECT_TRUE(d.renderError.isEmpty()) << d.renderError.toStdString();
    ASSERT_TRUE(waitFor([&] { return renderer.uploadFence == VK_NULL_HANDLE; }));
    EXPECT_FALSE(d.waitingForUploadFence);
    EXPECT_FALSE(d.frameInProgress);
}

TEST_F(TerrainRendererDeviceTest, FrameWaitsUntilThePollSeesTheFence)
{
    RendererProbeViewport& viewport = shownViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    const auto& d = viewport.diagnostics;
    int notReady = 3;
    renderer.fenceStatusHook = [&notReady](VkResult actual) {
        if (notReady > 0) {
            --notReady;
            return VK_NOT_READY;
        }
        return actual;
    };
    bool fenced = true;
    renderer.uploadWorkOverride = [&fenced] { return std::exchange(fenced, false); };
    const std::uint64_t polls = d.fencePolls;
    const std::uint64_t frames = d.completedFrames;
    viewport.requestUpdate();
    ASSERT_TRUE(waitFor([&] { return d.completedFrames > frames; }));
    // Three polls found it not ready; the frame came with a later one.
    EXPECT_GE(d.fencePolls, polls + 4);
    EXPECT_EQ(notReady, 0);
    EXPECT_EQ(d.completedFrames, frames + 1);
    EXPECT_EQ(renderer.uploadFence, VK_NULL_HANDLE);
    renderer.fenceStatusHook = nullptr;
    renderer.uploadWorkOverride = nullptr;
}

TEST_F(TerrainRendererDeviceTest, RenderErrorSkipsTheUploadFence)
{
    RendererProbeViewport& viewport = shownViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    renderer.uploadWorkOverride = [] { return true; };
    viewport.diagnostics.renderError = QStringLiteral("x");
    const std::uint64_t fenced = viewport.diagnostics.fencedFrames;
    ASSERT_TRUE(renderFrames(viewport, 2));
    EXPECT_EQ(viewport.diagnostics.fencedFrames, fenced);
    EXPECT_EQ(renderer.uploadFence, VK_NULL_HANDLE);
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("x"));
    renderer.uploadWorkOverride = nullptr;
}

TEST_F(TerrainRendererDeviceTest, ReleasingTheSwapChainCompletesAPendingFrameOnce)
{
    RendererProbeViewport& viewport = shownViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    auto& d = viewport.diagnostics;
    // The poll would come a minute late: the frame stays behind its fence.
    renderer.uploadFencePoll.setInterval(60000);
    renderer.uploadWorkOverride = [] { return true; };
    viewport.requestUpdate();
    ASSERT_TRUE(waitFor([&] { return d.waitingForUploadFence; }));
    ASSERT_NE(renderer.uploadFence, VK_NULL_HANDLE);
    const std::uint64_t frames = d.completedFrames;
    ASSERT_TRUE(d.frameInProgress);

    viewport.hide();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() == VK_NULL_HANDLE; }));
    EXPECT_EQ(d.completedFrames, frames + 1);
    EXPECT_EQ(renderer.uploadFence, VK_NULL_HANDLE);
    EXPECT_FALSE(d.waitingForUploadFence);
    EXPECT_FALSE(d.frameInProgress);
    EXPECT_FALSE(renderer.uploadFencePoll.isActive());
    EXPECT_TRUE(renderer.uploadDrainFinishedFrame);
    // Nothing completes it a second time.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(d.completedFrames, frames + 1);
    renderer.uploadWorkOverride = nullptr;
}

TEST_F(TerrainRendererDeviceTest, UploadFramesShowTheClearColourAndCountADeferral)
{
    RendererProbeViewport& viewport = shownViewport();
    auto& d = viewport.diagnostics;
    viewport.imagery.sceneUploadInProgress = true;
    ASSERT_TRUE(renderFrames(viewport, 1));
    // Upload frames ask for the next frame themselves; each counts one
    // deferral (the budget itself cut nothing short).
    const std::uint64_t frames = d.completedFrames;
    const std::uint64_t deferrals = viewport.memory.frameTransferFrames;
    ASSERT_TRUE(waitFor([&] { return d.completedFrames >= frames + 3; }));
    EXPECT_EQ(viewport.memory.frameTransferFrames - deferrals, d.completedFrames - frames);
    EXPECT_TRUE(d.waitingForUpload);
    expectColour(grabbedCentre(viewport), 0.08f, 0.1f, 0.14f);

    viewport.imagery.sceneUploadInProgress = false;
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_FALSE(d.waitingForUpload);
    expectColour(grabbedCentre(viewport), 0.035f, 0.055f, 0.085f);
}

TEST_F(TerrainRendererDeviceTest, UploadFramesPublishTheTextureWorkerFigures)
{
    RendererProbeViewport& viewport = shownViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    auto& d = viewport.diagnostics;
    viewport.imagery.sceneUploadInProgress = true;
    ASSERT_TRUE(renderFrames(viewport, 1));
    ASSERT_TRUE(d.waitingForUpload);

    // Figures only the next upload frame can bring to the viewport: no ordinary
    // frame runs while the upload does.
    Vantrel3D::TextureBudget::WorkerState& workers = *renderer.textureBudget.workerState;
    workers.active = 1;
    workers.peak = 2;
    const std::uint64_t cpuBytes = renderer.textureBudget.cpuBytes;
    renderer.textureBudget.cpuBytes = cpuBytes + 4096;
    viewport.imagery.activeTextureWorkers = 0;
    viewport.imagery.peakTextureWorkers = 0;
    viewport.imagery.textureWorkerLimit = 0;
    viewport.memory.texturePreparationBytes = 0;
    viewport.memory.texturePreparationPeakBytes = 0;
    const std::uint64_t frames = d.completedFrames;
    ASSERT_TRUE(waitFor([&] { return d.completedFrames > frames; }));
    EXPECT_TRUE(d.waitingForUpload);
    EXPECT_EQ(viewport.imagery.activeTextureWorkers, 1u);
    EXPECT_EQ(viewport.imagery.peakTextureWorkers, 2u);
    EXPECT_EQ(viewport.imagery.textureWorkerLimit, 2u);
    EXPECT_EQ(viewport.memory.texturePreparationBytes, cpuBytes + 4096);
    EXPECT_EQ(viewport.memory.texturePreparationPeakBytes, cpuBytes + 4096);

    workers.active = 0;
    renderer.textureBudget.cpuBytes = cpuBytes;
    viewport.imagery.sceneUploadInProgress = false;
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_EQ(viewport.imagery.activeTextureWorkers, 0u);
    EXPECT_EQ(viewport.memory.texturePreparationBytes, cpuBytes);
}

TEST_F(TerrainRendererDeviceTest, ReleasingTheSwapChainReleasesAPendingBaseImageryTexture)
{
    RendererProbeViewport& viewport = shownViewport();
    TerrainRenderer& renderer = *viewport.renderer;
    const std::uint64_t gpuBytes = renderer.textureBudget.gpuBytes;
    const std::uint64_t cpuBytes = renderer.textureBudget.cpuBytes;
    const std::uint64_t cancelled = viewport.imagery.cancelledUploads;
    // A texture half way through its upload, current for this view (frames
    // before the release keep it).
    auto texture = std::make_unique<Vantrel3D::VulkanTexture>();
    texture->initialize(&viewport, &renderer.textureBudget);
    QImage image(16, 16, QImage::Format_RGBA8888);
    image.fill(Qt::green);
    texture->prepare(image, false);
    texture->stage(256);
    ASSERT_GT(renderer.textureBudget.gpuBytes + renderer.textureBudget.cpuBytes, gpuBytes + cpuBytes);
    renderer.baseImagery.pending = std::move(texture);
    renderer.baseImagery.pendingKey =
        Vantrel3D::BaseImageryKey::of(viewport.imagery.detailSourceRect, viewport.imagery.detailImage);
    renderer.baseImagery.pendingStamp = {viewport.scene.revision, viewport.imagery.detailRevision,
                                         viewport.viewProjection(), viewport.display.heightScale};
    viewport.imagery.uploadInFlight = true;

    const std::uint64_t swapchains = viewport.diagnostics.swapchainGeneration;
    viewport.resize(200, 150);
    ASSERT_TRUE(waitFor([&viewport, swapchains] {
        viewport.requestUpdate();
        return viewport.diagnostics.swapchainGeneration > swapchains;
    }));
    EXPECT_EQ(viewport.diagnostics.deviceGeneration, 1u);
    EXPECT_EQ(renderer.baseImagery.pending, nullptr);
    EXPECT_EQ(viewport.imagery.cancelledUploads, cancelled + 1);
    EXPECT_FALSE(viewport.imagery.uploadInFlight);
    // Nothing of it stays charged (the frames meanwhile may have freed other
    // staging memory).
    EXPECT_LE(renderer.textureBudget.gpuBytes, gpuBytes);
    EXPECT_LE(renderer.textureBudget.cpuBytes, cpuBytes);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
}

TEST_F(TerrainRendererDeviceTest, ReleasingTheSwapChainAbandonsARunningUpload)
{
    RendererProbeViewport& viewport = shownViewport();
    viewport.imagery.sceneUploadInProgress = true;
    ASSERT_TRUE(renderFrames(viewport, 1));
    viewport.hide();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() == VK_NULL_HANDLE; }));
    EXPECT_EQ(viewport.diagnostics.abandonedSceneUploads, 1u);
    EXPECT_EQ(viewport.diagnostics.abandonedStreamedUploads, 0u);
    EXPECT_FALSE(viewport.imagery.sceneUploadInProgress);
    EXPECT_FALSE(viewport.diagnostics.waitingForUpload);
}

TEST_F(TerrainRendererDeviceTest, GpuFrameTimesComeFromTimestampQueries)
{
    RendererProbeViewport& viewport = shownViewport();
    auto& d = viewport.diagnostics;
    ASSERT_TRUE(d.gpuTimingAvailable) << d.gpuTimingError.toStdString();
    EXPECT_NE(viewport.renderer->gpuTimer.queryPool, VK_NULL_HANDLE);
    std::vector<std::pair<std::uint64_t, double>> observed;
    d.gpuFrameTimeObserver = [&observed](std::uint64_t frame, double ms) { observed.emplace_back(frame, ms); };
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return d.gpuFrameTimes.count >= 3 && d.cpuFrameTimes.count >= 3;
    }));
    EXPECT_GE(d.gpuFrameTimes.last, 0.0);
    EXPECT_TRUE(d.lastGpuSampleClock.isValid());
    ASSERT_FALSE(observed.empty());
    EXPECT_GE(observed.back().first, 1u);
    EXPECT_LE(observed.back().first, d.completedFrames);
    EXPECT_TRUE(d.gpuTimingError.isEmpty());
    d.gpuFrameTimeObserver = nullptr;
}

TEST_F(TerrainRendererDeviceTest, ResizeEmptiesBothRingsOnce)
{
    RendererProbeViewport& viewport = shownViewport();
    auto& d = viewport.diagnostics;
    d.timingCollection = true;
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return d.gpuFrameTimes.count >= 2 && d.cpuFrameTimes.count >= 2;
    }));
    const std::uint64_t resets = d.timingResetCount;
    const std::uint64_t frames = d.completedFrames;
    viewport.resize(220, 150);
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return viewport.swapChainImageSize() == QSize(220, 150) * viewport.devicePixelRatio()
            && d.completedFrames > frames;
    }));
    EXPECT_EQ(d.timingResetCount, resets + 1);
    EXPECT_LE(d.cpuFrameTimes.count, d.completedFrames - frames);
    EXPECT_LE(d.gpuFrameTimes.count, d.completedFrames - frames);
    // A still view keeps its samples.
    ASSERT_TRUE(renderFrames(viewport, 3));
    EXPECT_EQ(d.timingResetCount, resets + 1);
}

TEST_F(TerrainRendererDeviceTest, StageAttributionDuringAnUploadResetsOnceAndCountsTheFrame)
{
    RendererProbeViewport& viewport = shownViewport();
    auto& d = viewport.diagnostics;
    d.timingCollection = true;
    d.stageAttribution = true;
    ASSERT_TRUE(renderFrames(viewport, 2));
    ASSERT_FALSE(d.frameContaminated);
    const std::uint64_t resets = d.timingResetCount;
    const std::uint64_t contaminated = d.contaminatedFrames;

    viewport.imagery.sceneUploadInProgress = true;
    ASSERT_TRUE(renderFrames(viewport, 1));
    EXPECT_TRUE(d.frameContaminated);
    EXPECT_EQ(d.frameStages, QStringList{QStringLiteral("Scene upload")});
    EXPECT_GE(d.contaminatedFrames, contaminated + 1);
    EXPECT_EQ(d.timingResetCount, resets + 1);
    EXPECT_EQ(d.cpuFrameTimes.count, 0u);

    viewport.imagery.sceneUploadInProgress = false;
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return !d.frameContaminated;
    }));
    EXPECT_EQ(d.timingResetCount, resets + 2);
}

TEST_F(TerrainRendererDeviceTest, ReadFailureDisablesTimingUntilTheDeviceComesBack)
{
    RendererProbeViewport& viewport = shownViewport();
    auto& d = viewport.diagnostics;
    TerrainRenderer& renderer = *viewport.renderer;
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return d.gpuFrameTimes.count >= 1;
    }));
    renderer.gpuTimer.queryReader = [](int, std::array<std::uint64_t, 4>&) { return VK_ERROR_DEVICE_LOST; };
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return !d.gpuTimingError.isEmpty();
    }));
    EXPECT_EQ(d.gpuTimingError,
              QStringLiteral("Timestamp read failed (Vulkan -4); timing disabled until device reinitialization"));
    EXPECT_EQ(d.gpuFrameTimes.count, 0u);
    // Drawing goes on; no timestamps are written any more.
    ASSERT_TRUE(renderFrames(viewport, 4));
    EXPECT_EQ(renderer.gpuTimer.lastSlot, -1);
    EXPECT_EQ(d.gpuFrameTimes.count, 0u);
    EXPECT_TRUE(d.renderError.isEmpty());
    EXPECT_GE(d.cpuFrameTimes.count, 1u);

    renderer.gpuTimer.queryReader = nullptr;
    viewport.hide();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() == VK_NULL_HANDLE; }));
    EXPECT_FALSE(d.gpuTimingAvailable);
    viewport.show();
    ASSERT_TRUE(waitFor([&viewport] { return viewport.device() != VK_NULL_HANDLE && viewport.isValid(); }));
    EXPECT_TRUE(d.gpuTimingAvailable);
    EXPECT_TRUE(d.gpuTimingError.isEmpty());
    ASSERT_TRUE(waitFor([&] {
        viewport.requestUpdate();
        return d.gpuFrameTimes.count >= 1;
    }));
}

} // namespace
