// The recording of an ordinary frame: slot housekeeping, bounded uploads, the
// scene, models and overlays inside Qt's default render pass, the optional
// tile pick pass, timing, presentation and the decision on the next frame.
#include "viewer3d/imagery/ImageryTileUploadOrder.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/BoundaryOverlayDeferral.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <exception>
#include <utility>

namespace Vantrel3D {

namespace {

// The scene background, by daylight and by night.
constexpr std::array<float, 4> daylightClearColour{0.93f, 0.95f, 0.98f, 1.0f};
constexpr std::array<float, 4> nightClearColour{0.035f, 0.055f, 0.085f, 1.0f};

QString messageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

bool TerrainRenderer::geometryStreaming() const
{
    const VulkanViewport& window = *viewport;
    const TerrainMesh& mesh = window.scene.mesh;
    if ((sceneUpload.meshBuffer == VK_NULL_HANDLE && !sceneUpload.chunked)
        || sceneUpload.uploadedRevision != window.scene.revision)
        return false;
    const ViewportStreamingSwitches& on = window.streaming;
    const auto settled = [](const ChunkedGeometryUpload& state) { return state.complete() || state.failed; };
    const bool hasVectors = mesh.roadVertexCount != 0 || mesh.buildingVertexCount != 0;
    if (hasVectors && on.vectorUpload && !settled(sceneUpload.vectorChunks))
        return true;
    if (on.terrainHierarchy && on.terrainChunks && !mesh.lodNodes.empty() && !settled(sceneUpload.terrainChunks))
        return true;
    return on.terrainPackets && !window.terrainDemand.ready.empty();
}

void TerrainRenderer::recordFrame()
{
    VulkanViewport& window = *viewport;
    ViewportDiagnostics& d = window.diagnostics;

    // 1. The slot whose previous submission Qt has waited for.
    const int slot = window.currentFrame();

    // 2. Slot housekeeping, once per frame even when the frame is recorded a
    // second time after its upload fence.
    if (!housekeepingDone) {
        releaseQueue.releaseSlot(slot);
        textureBudget.reapRetired();
        if (retiredTerrain.buffer != VK_NULL_HANDLE && retiredTerrain.slot == slot)
            releaseRetiredTerrainBuffer();
        releaseRetiringTerrainPackets(slot);
        updateTextureBudgetLimits();
        try {
            stageFacadeTexture();
        } catch (const std::exception& error) {
            d.renderError = messageOf(error);
        }
        housekeepTextures(slot);
        housekeepImageryTiles(slot);
        housekeepingDone = true;
    }
    releaseQueue.setCurrentSlot(slot);

    // 3. Scene geometry upload; while it runs only the cleared frame shows.
    if (runSceneUpload())
        return;

    // 4. Imagery waits while geometry streams, when geometry goes first.
    FrameUploadBudget imageryBudget;
    if (geometryFirst && geometryStreaming()) {
        imageryBudget.limitBytes = 0;
        ++window.imagery.imageryDeferrals;
    } else {
        imageryBudget.limitBytes =
            frameTransferBudget > frameTransferBytes ? frameTransferBudget - frameTransferBytes : 0;
    }

    VkCommandBuffer commands = window.currentCommandBuffer();

    // 5. Base imagery texture.
    try {
        updateBaseImageryTexture(commands, slot, imageryBudget);
    } catch (const std::exception& error) {
        window.imagery.errorText = messageOf(error);
    }

    // 6. Detail imagery tiles; the imagery budget's totals are charged to the
    // frame's.
    if ((sceneUpload.meshBuffer != VK_NULL_HANDLE || sceneUpload.chunked) && d.renderError.isEmpty())
        updateGpuImageryTiles(slot, imageryBudget);
    FrameUploadBudget frame = frameBudget();
    frame.consume(imageryBudget.usedBytes);
    frame.deferrals += imageryBudget.deferrals;
    storeFrameBudget(frame);

    // 7.
    publishImageryDiagnostics();

    // 8. The background follows the daylight setting.
    const bool daylight = window.property("vantrel.daylightExposure").toFloat() > 0.0f;
    const std::array<float, 4>& clearColour = daylight ? daylightClearColour : nightClearColour;

    // 9. The three upload channels take turns at going first.
    for (std::uint32_t kind = 0; kind < 3; ++kind)
        uploadChannel(static_cast<int>((frameCounter + kind) % 3));
    publishPacketDiagnostics();

    // 10. Once the chunks hold everything, the resident mesh buffer goes when
    // its slot comes back.
    const TerrainMesh& mesh = window.scene.mesh;
    const ViewportStreamingSwitches& on = window.streaming;
    const auto done = [](const ChunkedGeometryUpload& state) { return state.complete() && !state.failed; };
    const bool hasVectors = mesh.roadVertexCount != 0 || mesh.buildingVertexCount != 0;
    if (sceneUpload.meshBuffer != VK_NULL_HANDLE && retiredTerrain.buffer == VK_NULL_HANDLE
        && sceneUpload.uploadedRevision == window.scene.revision && done(sceneUpload.terrainChunks)
        && (!hasVectors || done(sceneUpload.vectorChunks)) && on.terrainHierarchy && on.terrainChunks
        && on.vectorUpload && (on.compactTerrain || on.compactFallback)) {
        ViewportGeometryUpload& upload = window.geometryUpload;
        retiredTerrain.buffer = std::exchange(sceneUpload.meshBuffer, VK_NULL_HANDLE);
        retiredTerrain.memory = std::exchange(sceneUpload.meshMemory, VK_NULL_HANDLE);
        retiredTerrain.bytes = upload.meshBufferBytes;
        retiredTerrain.slot = slot;
        upload.retiredBufferBytes += std::exchange(upload.meshBufferBytes, 0);
        // Drawn from the complete chunks from now on.
        sceneUpload.chunked = true;
        sceneUpload.geometryReady = true;
        window.imagery.terrainReadiness.fill(true);
        upload.meshBufferRetired = true;
        window.requestUpdate();
    }

    // 11. The staged facade texture goes up in this frame; bound as set 3.
    try {
        if (facadeTexture.descriptorSet == VK_NULL_HANDLE && facadeTexture.isStaged()) {
            facadeTexture.finishStaging();
            facadeTexture.recordUpload(commands, slot);
        }
    } catch (const std::exception& error) {
        // Never out of the frame: the texture stays without its set.
        d.renderError = messageOf(error);
    }
    if (facadeTexture.descriptorSet != VK_NULL_HANDLE && pipelines.pipelineLayout != VK_NULL_HANDLE)
        deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout,
                                                 3, 1, &facadeTexture.descriptorSet, 0, nullptr);

    // 12. Timing.
    updateFrameStages(false);
    beginGpuTiming(commands, slot);

    // 13. Per-frame model copies and the shadow maps, outside the render pass.
    prepareModelFrame(commands, false, false);
    prepareModelFrame(commands, true, false);
    prepareModelFrame(commands, false, true);
    VkDescriptorSet lighting = VK_NULL_HANDLE;
    architecturalShadowSet = VK_NULL_HANDLE;
    contactShadowSet = VK_NULL_HANDLE;
    if (setLayouts.architectural != VK_NULL_HANDLE && d.renderError.isEmpty()) {
        try {
            lighting = prepareArchitecturalShadows(commands, slot);
        } catch (const std::exception& error) {
            d.renderError = messageOf(error);
            lighting = VK_NULL_HANDLE;
        }
    }

    // 14.
    beginWindowRenderPass(commands, clearColour);
    if (lighting != VK_NULL_HANDLE && pipelines.pipelineLayout != VK_NULL_HANDLE)
        deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout,
                                                 2, 1, &lighting, 0, nullptr);

    // 15. A render error stops the scene, not the models and overlays.
    if (!window.preview.modelPreview && pipelines.terrain != VK_NULL_HANDLE
        && facadeTexture.descriptorSet != VK_NULL_HANDLE
        && (sceneUpload.meshBuffer != VK_NULL_HANDLE || sceneUpload.chunked)
        && orthophotoTexture.descriptorSet != VK_NULL_HANDLE && d.renderError.isEmpty())
        drawTerrainPass(commands, slot);

    // 16.
    drawModel(commands, true, false);
    drawModel(commands, false, false);
    drawModel(commands, false, true);

    // 17.
    drawLineOverlays(commands);

    // 18. A full budget defers the boundary overlay to a later frame.
    ViewportOverlays& overlays = window.overlays;
    try {
        drawBoundaryOverlay(commands, slot);
    } catch (const BoundaryTransferDeferred& deferral) {
        ++overlays.boundaryTransferDeferrals;
        overlays.boundaryMessage = messageOf(deferral);
    } catch (const BoundaryBudgetDeferred& deferral) {
        ++overlays.boundaryGpuDeferrals;
        overlays.boundaryMessage = messageOf(deferral);
    } catch (const BoundaryCpuBudgetDeferred& deferral) {
        ++overlays.boundaryCpuDeferrals;
        overlays.boundaryMessage = messageOf(deferral);
    } catch (const std::exception& error) {
        d.renderError = messageOf(error);
    }

    // 19. The frame's upload budget.
    ViewportMemory& memory = window.memory;
    memory.frameTransferBytes = frameTransferBytes;
    memory.frameTransferPeakBytes = std::max(memory.frameTransferPeakBytes, frameTransferBytes);
    memory.frameTransferFrames += frameTransferDeferrals;
    ++d.recordedFrames;
    ++d.completedFrames;

    // 20.
    deviceFunctions->vkCmdEndRenderPass(commands);

    // 21. Tile pick pass, on request; a failure never leaves its render pass
    // open.
    ViewportTilePick& tilePick = window.tilePick;
    if (tilePick.requested) {
        tilePick.requested = false;
        tilePick.pendingReadBack = nullptr;
        bool pickPassOpen = false;
        try {
            recordTilePickPass(commands, slot, pickPassOpen);
        } catch (const std::exception& error) {
            if (pickPassOpen)
                deviceFunctions->vkCmdEndRenderPass(commands);
            pickMode = false;
            tilePick.errorText = messageOf(error);
        }
    }

    // 22.
    endGpuTiming(commands, slot);

    // 23.
    d.waitingForUpload = false;
    d.frameInProgress = false;
    if (!d.frameContaminated)
        addCpuSample();
    d.frameIntervalClock.restart();

    // 24.
    present();

    // 25.
    if (nextFrameWanted())
        window.requestUpdate();
}

bool TerrainRenderer::nextFrameWanted() const
{
    // Until the facade texture is on the GPU (and nothing stopped the
    // scene), frames keep coming.
    if (facadeTexture.descriptorSet == VK_NULL_HANDLE && viewport->diagnostics.renderError.isEmpty())
        return true;
    if (retiredTerrain.buffer != VK_NULL_HANDLE || !textureBudget.retiredPreparations.empty())
        return true;
    // A tile set still being built.
    if (!imageryTiles.complete && imageryTiles.fallback.size() < imageryTiles.uploadOrder.size())
        return true;
    return textureWorkOutstanding();
}

void TerrainRenderer::updateTextureBudgetLimits()
{
    VulkanViewport& window = *viewport;
    const std::uint64_t gpu = window.textureGpuLimit();
    const std::uint64_t cpu = window.memory.texturePreparationLimit;
    if (gpu == textureBudget.gpuLimit && cpu == textureBudget.cpuLimit)
        return;
    textureBudget.gpuLimit = gpu;
    textureBudget.cpuLimit = cpu;
    if (!window.imagery.detailImage.isNull() || !window.imagery.detailTiles.empty())
        ++window.imagery.detailRevision;
}

void TerrainRenderer::stageFacadeTexture()
{
    // Device initialisation stopped before the texture was set up on this
    // device: there is nothing to stage it with.
    if (facadeTexture.descriptorSetLayout == VK_NULL_HANDLE)
        return;
    if (!facadePrepared) {
        facadePrepared = true;
        QImage facade = viewport->property("vantrel.buildingFacade").value<QImage>();
        if (facade.isNull()) {
            facade = QImage(1, 1, QImage::Format_RGBA8888);
            facade.fill(Qt::white);
        }
        // The facade repeats along the walls.
        facadeTexture.repeat = true;
        facadeTexture.prepare(facade, true);
    }
    while (facadeTexture.descriptorSet == VK_NULL_HANDLE && !facadeTexture.isStaged()
           && frameTransferBytes < frameTransferBudget) {
        FrameUploadBudget frame = frameBudget();
        const std::uint64_t moved = facadeTexture.stage(frame.limitBytes - frame.usedBytes);
        frame.consume(moved);
        storeFrameBudget(frame);
        // Scaling still runs on a worker: staging goes on next frame.
        if (moved == 0)
            break;
    }
}

void TerrainRenderer::updateGpuImageryTiles(int slot, FrameUploadBudget& imageryBudget)
{
    VulkanViewport& window = *viewport;
    ViewportImagery& imagery = window.imagery;
    const QMatrix4x4 viewProjection = window.viewProjection();
    const float heightScale = window.display.heightScale;
    // Tiles nearest the middle of the view go up first.
    const auto order = [this, &window, viewProjection, heightScale] {
        std::vector<QRectF> rects;
        rects.reserve(window.imagery.detailTiles.size());
        for (const ImageryGpuTile& tile : window.imagery.detailTiles)
            rects.push_back(tile.source);
        return imageryTileUploadOrder(rects, sceneUpload.visibilityIndex.get(), window.scene.mesh.imageryRect,
                                      viewProjection.constData(), heightScale);
    };
    imageryTiles.update(imagery.detailRevision, imagery.detailTiles, slot, imagery.errorText, imagery.tileVariant,
                        order, imagery.detailComplete, &imageryBudget);
}

} // namespace Vantrel3D
