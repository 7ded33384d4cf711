// Qt's swap-chain hooks and the frame: one frame in its fixed
// order of steps, guarded so that an exception never leaves Qt's event loop.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/MarkerPlacement.h"
#include "globe/renderer/WindowRenderPass.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <cstring>
#include <exception>

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::initSwapChainResources()
{
    if (m_options.onSwapChainReady) {
        m_options.onSwapChainReady(*m_window);
    }
}

void VulkanRuntimeRenderer::releaseSwapChainResources()
{
    if (m_options.onSwapChainReleased) {
        m_options.onSwapChainReleased();
    }
}

void VulkanRuntimeRenderer::startNextFrame()
{
    VkCommandBuffer commands = m_window->currentCommandBuffer();
    const QSize size = m_window->swapChainImageSize();
    m_renderPassOpen = false;
    m_presented = false;
    bool passRecorded = false;
    if (!m_resourcesReady) {
        // Nothing could be made: clear and present only.
        ++m_frameCount;
        setFrameViewport(float(size.height()));
        beginRenderPass(commands, size);
        m_deviceFunctions->vkCmdEndRenderPass(commands);
        m_renderPassOpen = false;
        present();
        m_window->setTitle(statusText());
        requestNextFrame();
        return;
    }
    // An exception thrown out of here would unwind through Qt's event loop
    // and end the process; the frame is closed, presented and retried.
    try {
        recordFrame(commands, m_window->currentFrame());
        m_frameErrors.endRun();
        return;
    } catch (const std::exception& error) {
        m_frameErrors.failed(QString::fromUtf8(error.what()));
    } catch (...) {
        m_frameErrors.failed(QStringLiteral("Unknown frame error"));
    }
    try {
        if (!m_presented) {
            if (!m_renderPassOpen) {
                // The swap-chain image gets its layout only from the render pass.
                beginRenderPass(commands, size);
            }
            m_deviceFunctions->vkCmdEndRenderPass(commands);
            m_renderPassOpen = false;
            present();
        }
        passRecorded = true;
        requestNextFrame();
    } catch (const std::exception& error) {
        m_frameErrors.failed(QString::fromUtf8(error.what()));
        if (!passRecorded) {
            m_window->frameReady(); // a frame must always end
        }
        m_window->requestUpdate();
    }
}

void VulkanRuntimeRenderer::recordFrame(VkCommandBuffer commands, int slot)
{
    // 1-3: timing, frame number, GPU timestamps.
    recordTiming(true);
    ++m_frameCount;
    m_vectorUploadsThisFrame = 0;
    readGpuTimestamps(commands, slot);
    matchSurfaceEffects();
    // 4-6: layers prepare their GPU data; tiles come in; old objects go.
    updateTerrainMesh(commands);
    updateSceneLayers(commands);
    ensureFallbacks(commands);
    recordTestTextures(commands);
    intakeTiles(commands);
    flushRetired();
    // 7-11: viewport, camera, planes, sun.
    const QSize size = m_window->swapChainImageSize();
    setFrameViewport(float(size.height()));
    m_elevationRequestsThisFrame = 0;
    placeCamera(size);
    const double dtSun = m_sunTimer.isValid() ? double(m_sunTimer.restart()) / 1000.0 : 0.0;
    if (!m_sunTimer.isValid()) {
        m_sunTimer.start();
    }
    if (m_sunAnimating) {
        m_sunAngle += std::clamp(dtSun, 0.0, 0.1) * double(m_sunSpeed);
        updateSun();
    }
    // 12: selection and requests.
    std::vector<TileKey> selection;
    selectFrameTiles(selection);
    // 13-20: the render pass and its draws in their fixed order.
    beginRenderPass(commands, size);
    drawBackground(commands, size);
    writeFrameUniform(commands, slot);
    drawTiles(commands, selection);
    m_terrainVerticesDrawn = 0;
    drawTerrainMesh(commands);
    drawGlobeVectors(commands);
    m_sceneVerticesDrawn = 0;
    drawScenes(commands, false);
    m_chunksDrawn = 0;
    m_chunksTotal = 0;
    m_residentBytes = 0;
    m_vectorPending = false;
    MarkerPlacement markers(size.width(), size.height());
    drawVectorOverlays(commands, markers);
    if (m_drawHookForTesting) {
        m_drawHookForTesting(commands);
    }
    m_vectorUploadPeak = std::max(m_vectorUploadPeak, m_vectorUploadsThisFrame);
    // 22-23: end and present.
    m_deviceFunctions->vkCmdEndRenderPass(commands);
    m_renderPassOpen = false;
    if (m_queryPool != VK_NULL_HANDLE) {
        m_deviceFunctions->vkCmdWriteTimestamp(
            commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_queryPool, std::uint32_t(2 * slot + 1));
    }
    present();
    // 24-28: eviction, title, diagnostics, next frame, CPU time.
    evictToBudget();
    evictElevToBudget();
    m_colourTilesCached = m_tiles.size();
    m_window->setTitle(statusText());
    if (m_statusTimer.isValid() && m_statusTimer.elapsed() > 2000) {
        m_statusTimer.restart();
        writeStatistics();
    }
    requestNextFrame();
    recordTiming(false);
}

void VulkanRuntimeRenderer::recordTiming(bool beforeFrame)
{
    if (!m_options.frameProfiling) {
        return;
    }
    if (!beforeFrame) {
        m_previousCpuMs = double(m_frameIntervalTimer.nsecsElapsed()) / 1e6;
        if (std::isfinite(m_previousCpuMs) && m_previousCpuMs >= 0.0) {
            m_cpu->record(m_previousCpuMs);
        }
        return;
    }
    if (!m_frameIntervalTimer.isValid()) {
        m_frameIntervalTimer.start();
        return;
    }
    const double dt = double(m_frameIntervalTimer.nsecsElapsed()) / 1e6;
    m_frameIntervals->record(dt);
    if (m_frameRequested) {
        m_intervals->record(dt);
    }
    m_idle->record(std::max(dt - m_previousCpuMs, 0.0));
    m_frameIntervalTimer.restart();
}

void VulkanRuntimeRenderer::readGpuTimestamps(VkCommandBuffer commands, int slot)
{
    if (m_queryPool == VK_NULL_HANDLE || slot < 0 || std::size_t(slot) >= m_slotEpochs.size()) {
        return;
    }
    const std::uint32_t first = std::uint32_t(2 * slot);
    // Epochs are stored plus one: 0 marks a slot whose queries were never written.
    if (m_slotEpochs[std::size_t(slot)] == m_timingEpoch + 1) {
        std::uint64_t values[4] = {};
        const VkResult result = m_deviceFunctions->vkGetQueryPoolResults(m_device, m_queryPool, first, 2,
            sizeof values, values, 2 * sizeof(std::uint64_t),
            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        if (result == VK_SUCCESS && values[1] != 0 && values[3] != 0) {
            double gpuMs = -1.0;
            const double period = double(m_timestampPeriod);
            if (m_timestampValidBits >= 1 && m_timestampValidBits <= 64 && std::isfinite(period) && period > 0.0) {
                const std::uint64_t mask
                    = m_timestampValidBits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << m_timestampValidBits) - 1;
                gpuMs = double((values[2] - values[0]) & mask) * period / 1e6;
            }
            m_gpu->record(gpuMs);
        }
    }
    m_deviceFunctions->vkCmdResetQueryPool(commands, m_queryPool, first, 2);
    m_deviceFunctions->vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, m_queryPool, first);
    m_slotEpochs[std::size_t(slot)] = m_timingEpoch + 1;
}

void VulkanRuntimeRenderer::placeCamera(const QSize& size)
{
    const double dtSec = m_cameraTimer.isValid() ? double(m_cameraTimer.nsecsElapsed()) / 1e9 : 0.0;
    m_cameraTimer.restart();
    constrainCameraToTerrain(dtSec);
    m_pose = surfaceCameraPose(m_camera);
    m_eye = m_pose.eye;
    navigationScale();

    const FrameClipPlanes planes = frameClipPlanes(m_camera.distance, m_camera.pitch, m_terrainEnabled);
    m_nearPlane = planes.nearPlane;
    m_farFactor = float(planes.farPlane);
    const double aspect = size.height() > 0 ? double(size.width()) / double(size.height()) : 1.0;
    QMatrix4x4 perspective;
    perspective.perspective(45.0f, float(aspect), float(planes.nearPlane), float(planes.farPlane));
    m_projection = m_window->clipCorrectionMatrix() * perspective;
    m_frustumPlanes = frustumPlanes(m_pose, aspect, std::tan(0.39269908169872414), planes.nearPlane, planes.farPlane);
    m_viewProjection = cameraRelativeTransform(m_projection, m_pose, Vec3{});
}

void VulkanRuntimeRenderer::selectFrameTiles(std::vector<TileKey>& selection)
{
    m_colourRequestsThisFrame = 0;
    if (!m_options.terrainMeshProvider) {
        selectWithinBudget(selection);
    }
    std::vector<TileKey> wanted;
    for (const auto& [key, tile] : m_tiles) {
        if (tile.lastUsed == m_frameCount && tile.state == 0) {
            wanted.push_back(key);
        }
    }
    // Coarse tiles are asked for first.
    std::sort(wanted.begin(), wanted.end(), [](const TileKey& a, const TileKey& b) {
        return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x);
    });
    for (const TileKey& key : wanted) {
        const auto found = m_tiles.find(key);
        if (found == m_tiles.end()) {
            throw std::out_of_range("invalid unordered_map<K, T> key");
        }
        requestTex(found->second, key);
    }
    if (m_rasterOverlaySource) {
        requestRasterOverlays(selection);
    }
    const auto byHash = [](const TileKey& a, const TileKey& b) {
        return std::uint32_t(std::hash<TileKey>{}(a)) < std::uint32_t(std::hash<TileKey>{}(b));
    };
    std::stable_sort(selection.begin(), selection.end(), byHash);
    selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
    m_selectionSize = int(selection.size());
    updateVectorLayers(selection);
}

void VulkanRuntimeRenderer::beginRenderPass(VkCommandBuffer commands, const QSize& size)
{
    beginWindowRenderPass(m_deviceFunctions, m_window, commands, size);
    m_renderPassOpen = true;
    const VkViewport viewport{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
    m_deviceFunctions->vkCmdSetViewport(commands, 0, 1, &viewport);
    m_deviceFunctions->vkCmdSetScissor(commands, 0, 1, &scissor);
}

void VulkanRuntimeRenderer::drawBackground(VkCommandBuffer commands, const QSize& size)
{
    const bool space = m_options.spaceBackgroundEnabled;
    if ((!m_atmosphereEnabled && !space) || m_atmoPipeline == VK_NULL_HANDLE) {
        return;
    }
    const float aspect = size.height() > 0 ? float(size.width()) / float(size.height()) : 1.0f;
    const auto f3 = [](const Vec3& v, float s) { return std::array<float, 3>{float(v.x) * s, float(v.y) * s, float(v.z) * s}; };
    const std::array<float, 3> right = f3(m_pose.right, aspect * m_tanHalfFov);
    const std::array<float, 3> up = f3(m_pose.up, m_tanHalfFov);
    const std::array<float, 3> forward = f3(m_pose.forward, 1.0f);
    const float block[24] = {right[0], right[1], right[2], m_atmosphereEnabled ? 1.0f : 0.0f, //
        up[0], up[1], up[2], space ? 1.0f : 0.0f, //
        forward[0], forward[1], forward[2], 0.0f, //
        float(m_eye.x), float(m_eye.y), float(m_eye.z), 1.0f, //
        m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], 1.025f, //
        m_atmosphereFalloff, 7.0f, 1.4f, m_options.sunlightEnabled ? 1.0f : 0.0f};
    m_deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_atmoPipeline);
    m_deviceFunctions->vkCmdPushConstants(commands, m_atmoLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof block, block);
    m_deviceFunctions->vkCmdDraw(commands, 3, 1, 0, 0);
}

void VulkanRuntimeRenderer::writeFrameUniform(VkCommandBuffer commands, int slot)
{
    if (slot < 0 || std::size_t(slot) >= m_frameBuffers.size() || m_frameBuffers[std::size_t(slot)].mapped == nullptr) {
        return;
    }
    const GlobeSurfaceEffects effects = wantedSurfaceEffects();
    const float flags = (effects.haze ? 1.0f : 0.0f) + (effects.sunlight ? 2.0f : 0.0f);
    const float frame[16] = {float(m_eye.x), float(m_eye.y), float(m_eye.z), 1.0f, //
        m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], 1.025f, //
        m_atmosphereFalloff, 7.0f, 1.4f, flags, //
        m_options.demStyleMin, m_options.demStyleMax, effects.demColouring ? 1.0f : 0.0f, 0.0f};
    Buffer& buffer = m_frameBuffers[std::size_t(slot)];
    std::memcpy(buffer.mapped, frame, sizeof frame);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = buffer.memory;
    range.offset = 0;
    range.size = VK_WHOLE_SIZE;
    m_deviceFunctions->vkFlushMappedMemoryRanges(m_device, 1, &range);
    m_deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_tileLayout, 2, 1,
        &m_frameSets[std::size_t(slot)], 0, nullptr);
}

void VulkanRuntimeRenderer::present()
{
    m_presented = true;
    if (m_options.presentFrame) {
        m_options.presentFrame(*m_window);
    } else {
        m_window->frameReady();
    }
}

bool VulkanRuntimeRenderer::workPending() const
{
    const auto busy = [](const std::unique_ptr<LocalTileSource>& source) { return source && source->busy(); };
    return sceneUploadPending() || vectorUploadPending() || m_vectorPending || retiredWaiting()
        || busy(m_rasterOverlaySource) || busy(m_demOverlaySource)
        || (m_options.terrainMeshPending && m_options.terrainMeshPending()) || busy(m_localElevationSource)
        || busy(m_localImagerySource) || m_colourSource->inflightCount() > 0 || !m_intake.pendingColour.empty()
        || m_colourTakenThisFrame > 0 || m_tiles.size() > kCacheBudget || m_sunAnimating
        || m_elevationSource->inflightCount() > 0 || !m_intake.pendingElevation.empty() || m_elevationTakenThisFrame > 0;
}

void VulkanRuntimeRenderer::requestNextFrame()
{
    // Pending work is checked on the last redraw frame too: otherwise uploads
    // deferred in that frame would wait for the next input.
    if (m_redrawFrames > 0) {
        --m_redrawFrames;
    }
    const bool another = m_redrawFrames > 0 || workPending();
    m_frameRequested = another;
    if (another) {
        m_window->requestUpdate();
    }
}

} // namespace Vantrel3D::GlobeRuntime
