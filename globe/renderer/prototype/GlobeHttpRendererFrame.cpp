// The prototype renderer's frame: intake and uploads, view, selection and
// requests, the draws (tiles, terrain mesh, static vectors, atmosphere last),
// presentation, eviction, the status line, diagnostics and keep-alive.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/renderer/DisplayedHeight.h"
#include "globe/renderer/TileStatistics.h"
#include "globe/renderer/WindowRenderPass.h"
#include "globe/renderer/prototype/LocalTileSource.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/PrototypeLog.h"

#include <QDateTime>
#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t kElevationBytes = Vantrel3D::GlobeRuntime::kTileBytes;

QString keyText(const Vantrel3D::GlobeRuntime::TileKey& key)
{
    return QStringLiteral("z%1x%2y%3").arg(key.z).arg(key.x).arg(key.y);
}

double distanceBetween(const Vantrel3D::GlobeRuntime::Vec3& a, const Vantrel3D::GlobeRuntime::Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

void logLine(const QString& line)
{
    prototypeLog(prototypeLogFile(), line);
}

} // namespace

void GlobeHttpRenderer::startNextFrame()
{
    ++m_frameCount;
    VkCommandBuffer cb = m_window->currentCommandBuffer();
    const QSize size = m_window->swapChainImageSize();
    if (!m_resourcesReady) {
        // Set-up failed: the frame only clears, so that Qt can present.
        Vantrel3D::GlobeRuntime::beginWindowRenderPass(m_deviceFunctions, m_window, cb, size);
        m_deviceFunctions->vkCmdEndRenderPass(cb);
        present();
        return;
    }
    updateTerrainMesh(cb);
    ensureFallbacks(cb);
    const std::size_t taken = intake(cb, false) + intake(cb, true);
    flushRetired();
    setUpView(size);
    const double dt = m_sunTimer.isValid() ? double(m_sunTimer.restart()) / 1000.0 : 0.0;
    if (m_sunAuto) {
        m_sunAngle += m_sunSpeed * std::clamp(dt, 0.0, 0.1);
        updateSun();
    }

    m_colourRequestsThisFrame = 0;
    m_elevationRequestsThisFrame = 0;
    std::vector<Key> selected;
    if (!m_options.terrainMeshProvider)
        selectWithinBudget(selected);
    requestTex();
    std::hash<Key> hash;
    std::sort(selected.begin(), selected.end(), [&hash](const Key& a, const Key& b) { return hash(a) < hash(b); });
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    m_drawnCount = int(selected.size());

    Vantrel3D::GlobeRuntime::beginWindowRenderPass(m_deviceFunctions, m_window, cb, size);
    const VkViewport viewport{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
    m_deviceFunctions->vkCmdSetViewport(cb, 0, 1, &viewport);
    m_deviceFunctions->vkCmdSetScissor(cb, 0, 1, &scissor);
    drawTiles(cb, selected);
    drawMeshes(cb);
    drawAtmosphere(cb, size);
    m_deviceFunctions->vkCmdEndRenderPass(cb);
    present();

    evictToBudget();
    evictElevToBudget();
    m_window->setTitle(statusText());
    if (m_statsTimer.isValid() && m_statsTimer.elapsed() > 2000) {
        m_statsTimer.restart();
        writeStatistics();
    }
    const bool keepGoing = busy(taken);
    if (m_redrawFrames > 0)
        --m_redrawFrames;
    if (m_redrawFrames > 0 || keepGoing)
        m_window->requestUpdate();
}

std::size_t GlobeHttpRenderer::intake(VkCommandBuffer cb, bool elevation)
{
    std::vector<::DecodedTile>& pending = elevation ? m_pendingElevation : m_pendingColour;
    std::vector<::DecodedTile> tiles = std::move(pending);
    pending.clear();
    for (::DecodedTile& tile : (elevation ? m_elevationSource : m_colourSource)->drainReady())
        tiles.push_back(std::move(tile));
    LocalTileSource* local = elevation ? m_localElevationSource.get() : m_localImagerySource.get();
    if (local != nullptr) {
        for (::DecodedTile& tile : local->drain())
            tiles.push_back(std::move(tile));
    }
    const std::size_t incoming = tiles.size();
    int budget = elevation ? kElevUploadsPerFrame : kMaxUploadsPerFrame;
    std::size_t next = 0;
    for (; next < tiles.size() && budget > 0; ++next) {
        if (elevation ? uploadElev(cb, tiles[next]) : uploadDecoded(cb, tiles[next]))
            --budget;
    }
    // What the budget left waits in arrival order, after anything deferred above.
    for (; next < tiles.size(); ++next)
        pending.push_back(std::move(tiles[next]));
    return incoming;
}

void GlobeHttpRenderer::setUpView(const QSize& size)
{
    m_viewportHeight = float(size.height());
    m_tanHalfFov = std::tan(0.39269909f);
    m_pose = pose();
    m_eye = m_pose.eye;
    const float d = float(m_camera.distance);
    const float s = float(std::sin(m_camera.pitch));
    m_far = std::clamp(std::sqrt((d + 2.0f) * d) * 1.3f * s + 8.0f * d + 0.001f, 0.002f, 20.0f);
    const float nearPlane = std::max((0.3f - 0.28f * s) * d, 5e-7f);
    const float aspect = size.height() > 0 ? float(size.width()) / float(size.height()) : 1.0f;
    m_proj = m_window->clipCorrectionMatrix();
    m_proj.perspective(45.0f, aspect, nearPlane, m_far);
    const QMatrix4x4 view = Vantrel3D::GlobeRuntime::cameraRelativeTransform(QMatrix4x4(), m_pose, Vec3{});
    m_viewProj = m_proj * view;
    m_planes = Vantrel3D::GlobeRuntime::frustumPlanes(m_pose, aspect, m_tanHalfFov, nearPlane, m_far);
}

void GlobeHttpRenderer::drawTiles(VkCommandBuffer cb, const std::vector<Key>& selected)
{
    if (!m_fallbacksMade)
        return; // nothing valid to bind for tiles without textures
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    for (const Key& key : selected) {
        const auto found = m_tiles.find(key);
        if (found == m_tiles.end())
            continue;
        GpuTile& tile = found->second;
        const double dist = std::max(distanceBetween(m_eye, tile.center) - double(tile.radius), 0.0001);
        const double sse = double(m_viewportHeight) / (double(m_tanHalfFov) * 2.0 * dist) * tile.geometricError;
        ElevTile* entry = nullptr;
        if (m_terrainEnabled) {
            requestElev(tile.elevKey);
            const auto cached = m_elevTiles.find(tile.elevKey);
            if (cached != m_elevTiles.end()) {
                cached->second.lastUsed = m_frameCount;
                entry = &cached->second;
            }
        }
        const bool entryReady = entry != nullptr && entry->state == 2;
        if (!tile.terrainStatusLogged && key.z > 12) {
            tile.terrainStatusLogged = true;
            const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
            logLine(QStringLiteral("[TERRAINSTATUS] key=%1 elevKey=%2 standInSSE=%3 terrainEnabled=%4 "
                                   "haveElevEntry=%5 elevReady=%6 m_terrain=%7")
                    .arg(keyText(key), keyText(tile.elevKey), QString::number(sse, 'f', 2),
                        flag(m_terrainEnabled && entryReady), flag(entry != nullptr), flag(entryReady),
                        flag(m_terrainEnabled)));
        }
        float heightScale = 0.0f;
        VkDescriptorSet elevationSet = m_fallbackElevationSet;
        std::array<float, 2> elevOffset{0.0f, 0.0f};
        float elevScale = 1.0f;
        if (m_terrainEnabled && entryReady) {
            entry->lastUsed = m_frameCount;
            elevationSet = entry->descriptorSet;
            heightScale = m_terrainExaggeration;
            elevOffset = tile.elevOffset;
            elevScale = tile.elevScale;
            if (!tile.spikeChecked && entry->pixels.size() == kElevationBytes) {
                tile.spikeChecked = true;
                spikeCheck(key, tile, *entry, sse, dist);
            }
        }
        // A stand-in key that left the cache draws the tile's own state
        // instead: the map must never name a tile that is gone.
        const auto substitute = m_substitutes.find(key);
        const GpuTile* textured = &tile;
        int quadrant = -1;
        if (substitute != m_substitutes.end() && !(substitute->second == key)) {
            const auto parent = m_tiles.find(substitute->second);
            if (parent != m_tiles.end()) {
                textured = &parent->second;
                quadrant = (key.y % 2) * 2 + (key.x % 2);
            }
        }
        const bool ready = textured->state == 2 && textured->descriptorSet != VK_NULL_HANDLE;
        const bool wire = m_wireframe && m_wireframeSupported;
        const VkPipelineLayout layout = ready ? m_tileLayout : m_flatLayout;
        VkPipeline pipeline = ready ? m_tilePipeline : m_flatPipeline;
        if (wire)
            pipeline = ready ? m_tileWirePipeline : m_flatWirePipeline;
        f->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        pushTileConstants(cb, layout, tile, heightScale, elevOffset, elevScale, quadrant);
        const VkDescriptorSet sets[2] = {ready ? textured->descriptorSet : m_fallbackColourSet, elevationSet};
        f->vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, sets, 0, nullptr);
        f->vkCmdDraw(cb, heightScale > 0.0f ? 6912 : std::uint32_t(kGrid * kGrid * 6), 1, 0, 0);
    }
}

void GlobeHttpRenderer::spikeCheck(const Key& key, const GpuTile& tile, const ElevTile& entry, double sse, double dist)
{
    double low = 0.0;
    double high = 0.0;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const double h = Vantrel3D::GlobeRuntime::displayedHeight(
                entry.pixels, tile.elevOffset[0], tile.elevOffset[1], tile.elevScale, j * 0.25, i * 0.25);
            low = (i == 0 && j == 0) ? h : std::min(low, h);
            high = (i == 0 && j == 0) ? h : std::max(high, h);
        }
    }
    if (high - low > 25.0) {
        logLine(QStringLiteral("[SPIKE] key=%1 elevKey=%2 minH=%3 maxH=%4 score=%5 standInSSE=%6 standInD=%7")
                .arg(keyText(key), keyText(tile.elevKey))
                .arg(low, 0, 'f', 1)
                .arg(high, 0, 'f', 1)
                .arg(high - low, 0, 'f', 1)
                .arg(sse, 0, 'f', 2)
                .arg(dist, 0, 'f', 1));
    }
}

void GlobeHttpRenderer::drawMeshes(VkCommandBuffer cb)
{
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    const VkDeviceSize offset = 0;
    m_terrainVerticesDrawn = 0;
    if (m_vectorPipeline != VK_NULL_HANDLE && m_terrainMesh && m_terrainBuffer.buffer != VK_NULL_HANDLE) {
        const bool textured = !m_terrainTextureBatches.empty() && m_terrainMeshPipeline != VK_NULL_HANDLE;
        f->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, textured ? m_terrainMeshPipeline : m_vectorPipeline);
        // Both layouts share one push-constant range.
        pushMeshConstants(cb, m_terrainMesh->origin, 1.0f);
        f->vkCmdBindVertexBuffers(cb, 0, 1, &m_terrainBuffer.buffer, &offset);
        m_terrainVerticesDrawn = std::uint32_t(m_terrainMesh->vertices.size());
        if (!textured) {
            f->vkCmdDraw(cb, m_terrainVerticesDrawn, 1, 0, 0);
        } else {
            for (std::size_t i = 0; i < m_terrainTextureBatches.size(); ++i) {
                const GlobeImageryPage& page = m_terrainMesh->imageryPages[i];
                f->vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, m_tileLayout, 0, 1,
                    &m_terrainTextureBatches[i].descriptorSet, 0, nullptr);
                f->vkCmdDraw(cb, page.vertexCount, 1, page.firstVertex, 0);
            }
        }
    }

    m_vectorVerticesDrawn = 0;
    const auto& mesh = m_options.globeVectors;
    if (m_vectorPipeline == VK_NULL_HANDLE || !mesh || m_vectorBuffer.buffer == VK_NULL_HANDLE)
        return;
    f->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, m_vectorPipeline);
    pushMeshConstants(cb, mesh->origin, m_terrainExaggeration);
    f->vkCmdBindVertexBuffers(cb, 0, 1, &m_vectorBuffer.buffer, &offset);
    // Ranges never read past the uploaded vertices.
    const std::size_t total = mesh->vertices.size();
    const std::uint32_t first = std::uint32_t(std::min<std::size_t>(mesh->roadVertexCount, total));
    const std::uint32_t second = std::uint32_t(std::min<std::size_t>(mesh->buildingVertexCount, total - first));
    if (m_options.vectorFirstRangeVisible && first != 0) {
        f->vkCmdDraw(cb, first, 1, 0, 0);
        m_vectorVerticesDrawn += first;
    }
    if (m_options.vectorSecondRangeVisible && second != 0) {
        f->vkCmdDraw(cb, second, 1, first, 0);
        m_vectorVerticesDrawn += second;
    }
}

void GlobeHttpRenderer::drawAtmosphere(VkCommandBuffer cb, const QSize& size)
{
    if (!m_atmosphereEnabled)
        return;
    const float aspect = size.height() > 0 ? float(size.width()) / float(size.height()) : 1.0f;
    const Vec3& r = m_pose.right;
    const Vec3& u = m_pose.up;
    const Vec3& fw = m_pose.forward;
    const float a = aspect * m_tanHalfFov;
    const float t = m_tanHalfFov;
    const float block[24] = {float(r.x) * a, float(r.y) * a, float(r.z) * a, 0.0f, //
        float(u.x) * t, float(u.y) * t, float(u.z) * t, 0.0f, //
        float(fw.x), float(fw.y), float(fw.z), 0.0f, //
        float(m_eye.x), float(m_eye.y), float(m_eye.z), 1.0f, //
        m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], 1.0f + kAtmoShell, //
        m_atmosphereFalloff, 7.0f, 1.4f, 0.0f};
    m_deviceFunctions->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, m_atmoPipeline);
    m_deviceFunctions->vkCmdPushConstants(cb, m_atmoLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof block, block);
    m_deviceFunctions->vkCmdDraw(cb, 3, 1, 0, 0);
}

void GlobeHttpRenderer::writeStatistics()
{
    Vantrel3D::GlobeRuntime::TileStatistics statistics;
    statistics.frame = m_frameCount;
    statistics.drawn = m_drawnCount;
    statistics.colourCache = m_tiles.size();
    statistics.elevationCache = m_elevTiles.size();
    statistics.takeSources(*m_colourSource, *m_elevationSource);
    statistics.freeColourSets = m_freeColourSets.size();
    statistics.freeElevationSets = m_freeElevationSets.size();
    statistics.deferredColour = m_pendingColour.size();
    statistics.deferredElevation = m_pendingElevation.size();
    statistics.selectionSse = m_selectionSseLimit;
    Vantrel3D::GlobeRuntime::writeTileStatistics(
        logLine, statistics, m_tiles, m_elevTiles, QDateTime::currentMSecsSinceEpoch());
}

bool GlobeHttpRenderer::busy(std::size_t taken) const
{
    if (m_options.terrainMeshPending && m_options.terrainMeshPending())
        return true;
    return (m_localImagerySource && m_localImagerySource->pending())
        || (m_localElevationSource && m_localElevationSource->pending()) || m_colourSource->inflightCount() > 0
        || m_elevationSource->inflightCount() > 0 || !m_pendingColour.empty() || !m_pendingElevation.empty()
        || taken > 0 || m_tiles.size() > kCacheBudget || m_sunAuto;
}
