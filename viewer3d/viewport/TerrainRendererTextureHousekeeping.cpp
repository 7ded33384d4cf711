// Texture housekeeping by frame slot: staging memory and replaced textures
// go only once their slot has come back, replaced base imagery textures are
// kept in a small cache, and a new base imagery texture is uploaded over as
// many frames as the imagery budget needs before it is shown.
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace Vantrel3D {

void TerrainRenderer::housekeepTextures(int slot)
{
    baseImagery.releaseSlot(slot, viewport->imagery.baseTextureCache, textureBudget);
    for (VulkanTexture* texture : {&orthophotoTexture, &facadeTexture, detailTexture.get()}) {
        if (texture && texture->uploadFrame == slot)
            texture->releaseStaging();
    }
}

void TerrainRenderer::housekeepImageryTiles(int slot)
{
    imageryTiles.releaseSlot(slot, viewport->imagery.transitionBlend < 0.0f);
}

void TerrainRenderer::updateBaseImageryTexture(VkCommandBuffer commands, int slot, FrameUploadBudget& imageryBudget)
{
    VulkanViewport& window = *viewport;
    ViewportImagery& imagery = window.imagery;
    const BaseImageryKey key = BaseImageryKey::of(imagery.detailSourceRect, imagery.detailImage);
    const BaseImageryStamp stamp{window.scene.revision, imagery.detailRevision, window.viewProjection(),
                                 window.display.heightScale};

    // A stale upload goes before any budget is spent on it.
    if (baseImagery.pending && (baseImagery.pendingKey != key || baseImagery.pendingStamp != stamp)) {
        baseImagery.cancelPending();
        imagery.uploadInFlight = false;
        ++imagery.cancelledUploads;
    }

    baseImagery.retryRequested = false;
    if (!imagery.detailTiles.empty() || (sceneUpload.meshBuffer == VK_NULL_HANDLE && !sceneUpload.chunked)
        || handledImageryGeneration == imagery.detailRevision || !window.diagnostics.renderError.isEmpty())
        return;

    bool changed = false;
    bool handled = false;
    // The texture in detailTexture's place; the old one waits for its slot.
    const auto install = [this, slot](std::unique_ptr<VulkanTexture> texture, const BaseImageryKey& newKey) {
        if (detailTexture)
            baseImagery.retiring.push_back({slot, baseImagery.currentKey, std::move(detailTexture)});
        detailTexture = std::move(texture);
        baseImagery.currentKey = newKey;
    };
    try {
        bool done = false;
        if (!baseImagery.pending && imagery.baseTextureCache) {
            if (detailTexture && key == baseImagery.currentKey) {
                changed = done = true;
            } else if (std::unique_ptr<VulkanTexture> cached = baseImagery.takeCached(key)) {
                install(std::move(cached), key);
                ++imagery.baseTextureCacheHits;
                changed = done = true;
            }
        }
        if (!done) {
            if (!baseImagery.pending) {
                auto texture = std::make_unique<VulkanTexture>();
                texture->initialize(&window, &textureBudget);
                baseImagery.pending = std::move(texture);
                baseImagery.pendingKey = key;
                baseImagery.pendingStamp = stamp;
                baseImagery.pending->prepare(imagery.detailImage, true);
                imagery.uploadInFlight = true;
                imagery.currentUploadBytes = 0;
            }
            VulkanTexture& pending = *baseImagery.pending;
            const std::uint64_t left =
                imageryBudget.limitBytes > imageryBudget.usedBytes ? imageryBudget.limitBytes - imageryBudget.usedBytes : 0;
            const std::uint64_t moved = pending.stage(left);
            imageryBudget.usedBytes += std::min(moved, left);
            ++imagery.uploadSteps;
            imagery.currentUploadBytes += moved;
            imagery.largestUploadStep = std::max(imagery.largestUploadStep, moved);
            if (!pending.isStaged()) {
                // The rest goes in later frames.
                if (imageryBudget.usedBytes >= imageryBudget.limitBytes)
                    ++imageryBudget.deferrals;
            } else {
                pending.finishStaging();
                pending.recordUpload(commands, slot);
                install(std::move(baseImagery.pending), baseImagery.pendingKey);
                imagery.uploadInFlight = false;
                ++window.memory.imageryUploads;
                changed = true;
            }
        }
    } catch (const TextureBudgetExceeded& refused) {
        baseImagery.cancelPending();
        imagery.uploadInFlight = false;
        if (!baseImagery.cache.empty()) {
            // Freed memory lets the next frame try again.
            baseImagery.evictOldest();
            baseImagery.retryRequested = true;
        } else {
            ++imagery.textureBudgetRefusals;
            imagery.errorText = QString::fromUtf8(refused.what());
            const bool releasePending = !baseImagery.retiring.empty() || orthophotoTexture.stagingBytesHeld() > 0
                || (detailTexture && detailTexture->stagingBytesHeld() > 0);
            baseImagery.retryRequested = releasePending;
        }
    } catch (const std::exception& error) {
        baseImagery.cancelPending();
        imagery.uploadInFlight = false;
        imagery.errorText = QString::fromUtf8(error.what());
        // The same imagery is not tried again until it changes.
        handled = true;
    }

    if (baseImagery.retryRequested)
        window.requestUpdate();
    if (changed)
        imagery.errorText.clear();
    if (handled || (!baseImagery.retryRequested && !baseImagery.pending))
        handledImageryGeneration = imagery.detailRevision;
}

void TerrainRenderer::publishImageryDiagnostics()
{
    VulkanViewport& window = *viewport;
    ViewportImagery& imagery = window.imagery;
    ViewportMemory& memory = window.memory;

    imagery.cachedBaseTextures = baseImagery.cache.size();
    imagery.cachedBaseTextureBytes = baseImagery.cacheGpuBytes();
    imagery.retiringBaseTextures = baseImagery.retiring.size();
    imagery.cachedTiles = imageryTiles.cache.size();
    imagery.cachedTileBytes = imageryTiles.cacheGpuBytes();
    imagery.tileTransitionRunning = !imageryTiles.outgoing.empty();
    const std::vector<ResidentImageryTile>& shown =
        imageryTiles.current.empty() ? imageryTiles.fallback : imageryTiles.current;
    imagery.firstTileExtent = shown.empty() ? QRectF() : shown.front().rect;
    imagery.tilesShown = shown.size();
    imagery.highestTileLevel = 0;
    for (const ResidentImageryTile& tile : shown)
        imagery.highestTileLevel = std::max(imagery.highestTileLevel, std::max<std::uint32_t>(tile.layout >> 17, 1));
    imagery.fallbackTilesOnly = imageryTiles.current.empty() && !imageryTiles.fallback.empty();
    if (imagery.fallbackTilesOnly)
        ++imagery.fallbackOnlyFrames;
    imagery.tilesUploaded = imageryTiles.tilesUploaded;
    imagery.tilesReused = imageryTiles.tilesReused;
    imagery.tileBytesStaged = imageryTiles.bytesStaged;
    imagery.tileBudgetFailures = imageryTiles.budgetFailures;
    publishTextureWorkerFigures();

    memory.imageryBytes = textureBudget.gpuBytes;
    memory.imageryPeakBytes = std::max(memory.imageryPeakBytes, textureBudget.gpuPeak);
    memory.residentTextureBytes = orthophotoTexture.stagingBytesHeld()
        + (detailTexture ? detailTexture->stagingBytesHeld() : 0) + baseImagery.stagedBytes()
        + imageryTiles.stagedBytes();

    // Counters the terrain pass of this frame raises.
    ViewportDiagnostics& d = window.diagnostics;
    d.culledVertices = 0;
    d.coarseNodes = 0;
    d.coarseInteriorNodes = 0;
    d.blendedNodes = 0;
    d.vectorRuns = 0;
    d.packetDraws = 0;
    d.terrainPatches = 0;
    d.chunkedPatchDraws = 0;
    d.imageryDrawCalls = 0;
    d.imageryDrawnVertices = 0;
    d.imagerySkippedVertices = 0;
    d.overlayAlpha = 0.0f;

    window.diagnostics.animating = !imageryTiles.complete
        || (!imageryTiles.outgoing.empty() && imagery.transitionBlend < 0.0f) || baseImagery.pending != nullptr;
}

void TerrainRenderer::publishTextureWorkerFigures()
{
    ViewportImagery& imagery = viewport->imagery;
    imagery.activeTextureWorkers = textureBudget.workerState->active.load();
    imagery.peakTextureWorkers = textureBudget.workerState->peak.load();
    imagery.textureWorkerLimit = TextureBudget::workerLimit;
    // The usage hook writes the two preparation byte figures.
    if (textureBudget.cpuUsageHook)
        textureBudget.cpuUsageHook(textureBudget.cpuBytes);
}

bool TerrainRenderer::textureWorkOutstanding() const
{
    return baseImagery.pending || baseImagery.retryRequested || !baseImagery.retiring.empty()
        || viewport->memory.residentTextureBytes > 0 || orthophotoTexture.stagingBytesHeld() > 0
        || (detailTexture && detailTexture->stagingBytesHeld() > 0) || !imageryTiles.outgoing.empty()
        || !imageryTiles.retiring.empty() || imageryTiles.stagedBytes() > 0;
}

} // namespace Vantrel3D
