#include "viewer3d/viewport/TerrainRenderer.h"

#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <utility>

namespace Vantrel3D {

namespace {

// The host's answer; a hook that fails counts as no reservation, so that it
// cannot break the frame.
bool sharedPreparationHeld(const ViewportMemory& memory)
{
    if (!memory.sharedPreparationHeld)
        return false;
    try {
        return memory.sharedPreparationHeld();
    } catch (...) {
        return false;
    }
}

constexpr int uploadFencePollMs = 1;
constexpr std::size_t releaseQueueReserve = 512;

// The cleared frame of a running scene upload.
constexpr std::array<float, 4> uploadClearColour{0.08f, 0.1f, 0.14f, 1.0f};

} // namespace

// The viewport's factory lives here so that the viewport needs no renderer header.
QVulkanWindowRenderer* VulkanViewport::createRenderer()
{
    return new TerrainRenderer(this);
}

TerrainRenderer::TerrainRenderer(VulkanViewport* window)
    : viewport(window)
{
    uploadFencePoll.setSingleShot(true);
    uploadFencePoll.setInterval(uploadFencePollMs);
    QObject::connect(&uploadFencePoll, &QTimer::timeout, window, [this] { pollUploadFence(); });
    imageryTiles.window = window;
    imageryTiles.budget = &textureBudget;
    textureBudget.gpuLimitHook = [window] { return static_cast<unsigned long long>(window->textureGpuLimit()); };
    textureBudget.cpuLimitHook = [window] { return static_cast<unsigned long long>(window->textureCpuLimit()); };
    textureBudget.cpuUsageHook = [window](unsigned long long bytes) {
        ViewportMemory& memory = window->memory;
        memory.texturePreparationBytes = bytes;
        memory.texturePreparationPeakBytes = std::max<std::uint64_t>(memory.texturePreparationPeakBytes, bytes);
    };
}

// Qt has run both release operations before: no Vulkan object is left.
TerrainRenderer::~TerrainRenderer() = default;

bool TerrainRenderer::checkVulkanResult(VkResult result, const char* step)
{
    if (result == VK_SUCCESS)
        return true;
    const QString text =
        QStringLiteral("%1 failed (VkResult %2)").arg(QString::fromLatin1(step)).arg(static_cast<int>(result));
    viewport->diagnostics.renderError = text;
    qWarning("%s", qPrintable(text));
    return false;
}

void TerrainRenderer::initResources()
{
    ViewportDiagnostics& d = viewport->diagnostics;
    ++d.deviceGeneration;
    viewport->recordResourceLifecycle("resources.init.begin");

    device = viewport->device();
    deviceFunctions = viewport->vulkanInstance()->deviceFunctions(device);

    clearTimingSamples(d.gpuFrameTimes);
    d.gpuTimingAvailable = gpuTimer.createTimestampPool(viewport);
    d.gpuTimingError = gpuTimer.error;
    d.gpuNotReadyCount = 0;
    d.lastGpuSampleClock.invalidate();

    if (releaseQueue.capacity() < releaseQueueReserve)
        releaseQueue.reserve(releaseQueueReserve);

    d.renderError.clear();
    d.sceneUploadError.clear();
    // The first failure ends device initialisation, and its text is the one that stays.
    try {
        createSetLayouts();
        orthophotoTexture.initialize(viewport, &textureBudget);
        facadeTexture.initialize(viewport, &textureBudget);
        if (!detailTexture)
            detailTexture = std::make_unique<VulkanTexture>();
        detailTexture->initialize(viewport, &textureBudget);
    } catch (const std::exception& error) {
        d.renderError = QString::fromUtf8(error.what());
    }
}

void TerrainRenderer::initSwapChainResources()
{
    ++viewport->diagnostics.swapchainGeneration;
    viewport->recordResourceLifecycle("swapchain.init");
    const QString failure = presentationBridge.initialise(viewport);
    if (!failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        viewport->diagnostics.renderError = failure;
    }
    // Shadow maps, model copies and texture contents are made lazily by the
    // frame code.
    createPipelines();
}

void TerrainRenderer::releaseSwapChainResources()
{
    ViewportDiagnostics& d = viewport->diagnostics;
    viewport->recordResourceLifecycle("swapchain.release");
    finishUploadFence();
    checkVulkanResult(deviceFunctions->vkDeviceWaitIdle(device), "Drain swapchain teardown");

    presentationBridge.release();

    if (sceneUploadActive()) {
        if (viewport->imagery.streamedUploadPending)
            ++d.abandonedStreamedUploads;
        else
            ++d.abandonedSceneUploads;
        abandonSceneUpload();
        // The device is idle.
        orthophotoTexture.release();
        d.waitingForUpload = false;
    }

    // A base imagery texture still being staged was drawn by no frame: it goes now.
    if (baseImagery.pending) {
        baseImagery.cancelPending();
        viewport->imagery.uploadInFlight = false;
        ++viewport->imagery.cancelledUploads;
    }

    releaseQueue.flush();
    releaseTilePick();
    // The device is idle: every model copy goes now.
    releaseModelFrames();

    destroyPipelines();
}

void TerrainRenderer::releaseResources()
{
    ViewportDiagnostics& d = viewport->diagnostics;
    ++d.releases;
    viewport->recordResourceLifecycle("resources.release.begin");
    finishUploadFence();
    // Everything below is destroyed at once: nothing may still be in flight.
    checkVulkanResult(deviceFunctions->vkDeviceWaitIdle(device), "Drain device teardown");

    abandonSceneUpload();
    sceneUpload = SceneUploadState{};
    releaseBoundaryBatches();
    releaseTilePick();
    // The device is idle: every model copy goes now.
    releaseModelFrames();

    releaseQueue.releaseAll();

    imageryTiles.releaseAll();
    baseImagery.releaseAll();
    architecturalShadow.releaseShadowResources();
    contactShadow.releaseShadowResources();
    architecturalShadowSet = VK_NULL_HANDLE;
    contactShadowSet = VK_NULL_HANDLE;
    if (detailTexture)
        detailTexture->release();
    orthophotoTexture.destroy();
    facadeTexture.destroy();
    facadePrepared = false;
    if (detailTexture)
        detailTexture->destroy();
    sceneImageryPending = false;

    destroySetLayouts();

    gpuTimer.release();
    d.gpuTimingAvailable = false;

    device = VK_NULL_HANDLE;
    deviceFunctions = nullptr;
    viewport->recordResourceLifecycle("resources.release.end");
}

void TerrainRenderer::startNextFrame()
{
    viewport->updateCityJsonLod();
    ViewportDiagnostics& d = viewport->diagnostics;
    frameTransferBudget = viewport->memory.frameTransferLimit;
    frameTransferBytes = 0;
    frameTransferDeferrals = 0;
    frameParity = !frameParity;
    frameCounter = (frameCounter + 1) % 3;

    if (d.timingCollection) {
        QByteArray key = viewport->timingViewKey();
        if (!lastTimingViewKeyValid || key != lastTimingViewKey) {
            viewport->resetTimingSamples();
            lastTimingViewKey = std::move(key);
        }
    }
    lastTimingViewKeyValid = d.timingCollection;

    cpuFrameTimer.start();
    d.frameInProgress = true;
    uploadDrainFinishedFrame = false;
    housekeepingDone = false;

    if (d.renderError.isEmpty() && uploadWorkPending()) {
        VkFenceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        VkFence fence = VK_NULL_HANDLE;
        if (checkVulkanResult(deviceFunctions->vkCreateFence(device, &info, nullptr, &fence), "Create upload fence")) {
            // An empty batch: the fence signals once the queue has finished
            // everything submitted before, the upload copies included.
            if (checkVulkanResult(deviceFunctions->vkQueueSubmit(viewport->graphicsQueue(), 0, nullptr, fence),
                                  "Queue upload fence")) {
                uploadFence = fence;
                d.waitingForUploadFence = true;
                ++d.fencedFrames;
                uploadFencePoll.start();
                return;
            }
            deviceFunctions->vkDestroyFence(device, fence, nullptr);
        }
    }
    recordFrame();
}

bool TerrainRenderer::uploadWorkPending() const
{
    if (uploadWorkOverride)
        return uploadWorkOverride();
    const ViewportImagery& uploads = viewport->imagery;
    const bool allReady = std::all_of(uploads.terrainReadiness.begin(), uploads.terrainReadiness.end(),
                                      [](bool ready) { return ready; });
    if (!sceneUpload.mapped && !sceneUpload.compactUpload && !uploads.sceneUploadInProgress
        && !uploads.streamedUploadPending) {
        if (sceneUpload.uploadedRevision != viewport->scene.revision)
            return true;
        if (sceneUpload.meshBuffer == VK_NULL_HANDLE) {
            if (sceneUpload.chunked)
                return !allReady;
            return terrainVertexCount(viewport->scene.mesh) > 0;
        }
        return sceneUpload.chunked && !allReady;
    }
    return sceneUpload.uploadingRevision != viewport->scene.revision;
}

void TerrainRenderer::pollUploadFence()
{
    if (uploadFence == VK_NULL_HANDLE)
        return;
    ViewportDiagnostics& d = viewport->diagnostics;
    VkResult status = deviceFunctions->vkGetFenceStatus(device, uploadFence);
    if (fenceStatusHook)
        status = fenceStatusHook(status);
    ++d.fencePolls;
    if (status == VK_NOT_READY) {
        uploadFencePoll.start();
        return;
    }
    checkVulkanResult(status, "Check upload fence");
    destroyUploadFence();
    recordFrame();
}

void TerrainRenderer::finishUploadFence()
{
    uploadFencePoll.stop();
    if (!viewport->diagnostics.frameInProgress)
        return;
    finishingUpload = true;
    if (uploadFence != VK_NULL_HANDLE) {
        checkVulkanResult(deviceFunctions->vkWaitForFences(device, 1, &uploadFence, VK_TRUE, UINT64_MAX),
                          "Finish upload fence");
        destroyUploadFence();
    }
    // The mapped upload is drained step by step (streamed uploads join
    // here when they exist); the frame below completes the frame Qt opened.
    completeSceneGeometryUpload();
    recordFrame();
    uploadDrainFinishedFrame = true;
    finishingUpload = false;
}

void TerrainRenderer::destroyUploadFence()
{
    if (uploadFence != VK_NULL_HANDLE)
        deviceFunctions->vkDestroyFence(device, uploadFence, nullptr);
    uploadFence = VK_NULL_HANDLE;
    viewport->diagnostics.waitingForUploadFence = false;
}

bool TerrainRenderer::sceneUploadActive() const
{
    return sceneUpload.mapped || sceneUpload.compactUpload || viewport->imagery.sceneUploadInProgress
        || viewport->imagery.streamedUploadPending;
}

void TerrainRenderer::abandonSceneUpload()
{
    // Both callers waited for the device to go idle: everything goes now.
    if (deviceFunctions) {
        releaseGeometryNow = true;
        resetSceneGeometry();
        releaseRetiredTerrainBuffer();
        releaseGeometryNow = false;
    }
    // Nothing of the scene is on the GPU any more.
    sceneUpload.uploadedRevision = 0;
    viewport->geometryUpload.uploadedRevision = 0;
    viewport->imagery.sceneUploadInProgress = false;
    viewport->imagery.streamedUploadPending = false;
}

void TerrainRenderer::presentUploadFrame()
{
    ViewportDiagnostics& d = viewport->diagnostics;
    publishTextureWorkerFigures();
    updateFrameStages(true);

    VkCommandBuffer commands = viewport->currentCommandBuffer();
    beginWindowRenderPass(commands, uploadClearColour);
    deviceFunctions->vkCmdEndRenderPass(commands);

    ViewportMemory& memory = viewport->memory;
    memory.frameTransferBytes = frameTransferBytes;
    memory.frameTransferPeakBytes = std::max(memory.frameTransferPeakBytes, frameTransferBytes);
    memory.frameTransferFrames += frameTransferDeferrals + 1;
    d.frameDrawCalls = 0;
    d.frameDrawnVertices = 0;
    viewport->overlays.boundaryFrameBytes = 0;
    ++d.completedFrames;
    d.frameInProgress = false;
    d.waitingForUpload = true;

    if (!d.frameContaminated)
        addCpuSample();
    present();
    viewport->requestUpdate();
}

void TerrainRenderer::beginWindowRenderPass(VkCommandBuffer commands, const std::array<float, 4>& colour)
{
    std::array<VkClearValue, 3> clear{};
    clear[0].color = {{colour[0], colour[1], colour[2], colour[3]}};
    clear[1].depthStencil = {1.0f, 0};
    clear[2].color = clear[0].color;
    const QSize size = viewport->swapChainImageSize();
    VkRenderPassBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = viewport->defaultRenderPass();
    info.framebuffer = viewport->currentFramebuffer();
    info.renderArea.extent = {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())};
    info.clearValueCount = viewport->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
    info.pClearValues = clear.data();
    deviceFunctions->vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
}

void TerrainRenderer::present()
{
    viewport->diagnostics.presentationClock.start();
    const QString failure = presentationBridge.present(viewport);
    if (!failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        viewport->diagnostics.renderError = failure;
    }
}

void TerrainRenderer::addCpuSample()
{
    addTimingSample(viewport->diagnostics.cpuFrameTimes, static_cast<double>(cpuFrameTimer.nsecsElapsed()) / 1e6);
}

void TerrainRenderer::beginGpuTiming(VkCommandBuffer commands, int slot)
{
    ViewportDiagnostics& d = viewport->diagnostics;
    if (!d.frameContaminated) {
        const QByteArray key =
            gpuTimingViewKey(viewport->scene.revision, d.timingResetCount, viewport->swapChainImageSize());
        gpuTimer.frameSampleValid = false;
        if (gpuTimer.queryPool != VK_NULL_HANDLE && gpuTimer.error.isEmpty()) {
            const bool fresh = gpuTimer.collectGpuFrameTime(slot, key, d.gpuFrameTimes);
            gpuTimer.frameSampleValid = gpuTimer.lastValid;
            gpuTimer.frameNotReady = gpuTimer.notReadyCount;
            if (gpuTimer.failed)
                gpuTimer.error =
                    QStringLiteral("Timestamp read failed (Vulkan %1); timing disabled until device reinitialization")
                        .arg(static_cast<int>(gpuTimer.failure));
            if (gpuTimer.frameSampleValid && d.gpuFrameTimeObserver)
                d.gpuFrameTimeObserver(gpuTimer.slotFrame[static_cast<std::size_t>(slot)], d.gpuFrameTimes.last);
            if (fresh) {
                const auto first = static_cast<std::uint32_t>(2 * slot);
                gpuTimer.slotFrame[static_cast<std::size_t>(slot)] = d.completedFrames + 1;
                deviceFunctions->vkCmdResetQueryPool(commands, gpuTimer.queryPool, first, 2);
                deviceFunctions->vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, gpuTimer.queryPool,
                                                     first);
            }
        }
    }
    d.gpuTimingError = gpuTimer.error;
    d.gpuNotReadyCount = gpuTimer.frameNotReady;
    if (d.gpuFrameTimes.count == 0)
        d.lastGpuSampleClock.invalidate();
    if (!d.frameContaminated && gpuTimer.frameSampleValid)
        d.lastGpuSampleClock.start();
}

void TerrainRenderer::endGpuTiming(VkCommandBuffer commands, int slot)
{
    if (viewport->diagnostics.frameContaminated || gpuTimer.lastSlot != slot || gpuTimer.queryPool == VK_NULL_HANDLE
        || !gpuTimer.error.isEmpty())
        return;
    gpuTimer.querySlots[static_cast<std::size_t>(slot)].pending = true;
    gpuTimer.lastSlot = -1;
    deviceFunctions->vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, gpuTimer.queryPool,
                                         static_cast<std::uint32_t>(2 * slot + 1));
}

void TerrainRenderer::updateFrameStages(bool sceneUpload)
{
    ViewportDiagnostics& d = viewport->diagnostics;
    d.frameStages = QStringList();
    if (d.stageAttribution) {
        const TerrainDemandRuntime& demand = viewport->terrainDemand;
        if (sceneUpload)
            d.frameStages.append(QStringLiteral("Scene upload"));
        if (frameTransferBytes > 0)
            d.frameStages.append(QStringLiteral("Frame transfer"));
        if (demand.job)
            d.frameStages.append(QStringLiteral("Terrain preparation"));
        if (!demand.ready.empty())
            d.frameStages.append(QStringLiteral("Terrain ready queue"));
        if (sharedPreparationHeld(viewport->memory))
            d.frameStages.append(QStringLiteral("Shared preparation reservation"));
    }
    const bool contaminated = !d.frameStages.isEmpty();
    if (contaminated != d.frameContaminated)
        viewport->resetTimingSamples();
    d.frameContaminated = contaminated;
    if (contaminated)
        ++d.contaminatedFrames;
}

void TerrainRenderer::boundaryStatistics()
{
    ViewportOverlays& overlays = viewport->overlays;
    std::uint64_t gpuBytes = 0;
    std::uint64_t mapped = 0;
    std::uint64_t instances = 0;
    for (const BoundaryBatch& batch : boundaryBatches) {
        gpuBytes += batch.gpuBytes;
        mapped += batch.mapped ? 1 : 0;
        instances += batch.copied.size() + batch.staging.size();
    }
    overlays.boundaryGpuBytes = gpuBytes;
    overlays.boundaryPeakGpuBytes = std::max(overlays.boundaryPeakGpuBytes, gpuBytes);
    overlays.boundaryMappedBatches = mapped;
    overlays.boundaryCpuBytes = instances * sizeof(BoundaryLineInstance);
}

void TerrainRenderer::releaseBoundaryBatches()
{
    for (BoundaryBatch& batch : boundaryBatches) {
        if (batch.mapped) {
            ++viewport->overlays.boundaryReleasedWhileMapped;
            deviceFunctions->vkUnmapMemory(device, batch.memory);
            batch.mapped = nullptr;
        }
        if (batch.buffer != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyBuffer(device, batch.buffer, nullptr);
        if (batch.memory != VK_NULL_HANDLE)
            deviceFunctions->vkFreeMemory(device, batch.memory, nullptr);
        batch = BoundaryBatch{};
    }
    boundaryBatches.clear();
    boundaryStatistics();
    viewport->overlays.boundaryPendingUploadBytes = 0;
}

void TerrainRenderer::destroyPipelines()
{
    auto destroy = [this](VkPipeline& pipeline) {
        if (pipeline != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyPipeline(device, pipeline, nullptr);
        pipeline = VK_NULL_HANDLE;
    };
    destroy(pipelines.orientedAnalysis);
    destroy(pipelines.modelMaterial);
    destroy(pipelines.transparentModel);
    destroy(pipelines.pointCloud);
    releaseBoundaryBatches();
    destroy(pipelines.boundaryInstance);
    destroy(pipelines.measurement);
    destroy(pipelines.imageryTile);
    destroy(pipelines.terrain);
    if (pipelines.pipelineLayout != VK_NULL_HANDLE)
        deviceFunctions->vkDestroyPipelineLayout(device, pipelines.pipelineLayout, nullptr);
    pipelines.pipelineLayout = VK_NULL_HANDLE;
}

} // namespace Vantrel3D
