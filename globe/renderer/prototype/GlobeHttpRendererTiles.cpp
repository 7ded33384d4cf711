// The prototype's tile pipeline: selection through the shared quadtree walk,
// requests, eviction, the retirement queue, fallback textures, push
// constants, the basemap switch and the host's terrain mesh.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/renderer/TileResidency.h"
#include "globe/renderer/TileSelection.h"
#include "globe/renderer/prototype/LocalTileSource.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/PrototypeLog.h"

#include <QDateTime>
#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>
#include <QtMath>

#include <algorithm>
#include <tuple>
#include <stdexcept>

namespace {

using Vantrel3D::GlobeRuntime::TileResidency;
using Vantrel3D::GlobeRuntime::TileSelection;

constexpr int kMaxInflight = 32;
constexpr int kMaxRequestsPerFrame = 24;
constexpr std::uint64_t kElevFloor = 80;
constexpr int kBasemapRows = 5;
// The host-visible terrain buffer stays within 14,400,000 bytes.
constexpr std::size_t kMaxTerrainVertices = 300000;
constexpr std::size_t kMaxTerrainPages = 32;

::TileKey outer(const Vantrel3D::GlobeRuntime::TileKey& key)
{
    return ::TileKey{key.z, key.x, key.y};
}

} // namespace

void GlobeHttpRenderer::selectWithinBudget(std::vector<Key>& selected)
{
    double limit = m_selectionSseLimit;
    TileSelection walk(m_tiles, m_substitutes, limit);
    walk.view.eye = m_eye;
    walk.view.planes = m_planes;
    walk.view.viewportHeight = m_viewportHeight;
    walk.view.tanHalfFov = m_tanHalfFov;
    walk.settings.frameCount = m_frameCount;
    walk.settings.maxZoom
        = m_options.customTileUrl.isEmpty() ? kMaxZoom : std::clamp(m_options.customTileMaxZoom, 0, kMaxZoom);
    walk.settings.elevationZoomCap = m_options.localElevation ? 14 : kElevZoom;
    walk.created = [](const Key& key, const GpuTile& tile) {
        prototypeLog(prototypeLogFile(),
            QStringLiteral("[TILE] key=z%1x%2y%3 elevKey=z%4x%5y%6 elevOff=(%7,%8) elevScale=%9")
                .arg(key.z)
                .arg(key.x)
                .arg(key.y)
                .arg(tile.elevKey.z)
                .arg(tile.elevKey.x)
                .arg(tile.elevKey.y)
                .arg(double(tile.elevOffset[0]))
                .arg(double(tile.elevOffset[1]))
                .arg(double(tile.elevScale)));
    };
    walk.selectWithinBudget(selected);
    m_selectionSseLimit = float(limit);
}

void GlobeHttpRenderer::requestTex()
{
    std::vector<Key> wanted;
    for (const auto& [key, tile] : m_tiles) {
        if (tile.lastUsed == m_frameCount && tile.state == 0)
            wanted.push_back(key);
    }
    std::sort(wanted.begin(), wanted.end(), [](const Key& a, const Key& b) {
        return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x);
    });
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Key& key : wanted) {
        GpuTile& tile = m_tiles[key];
        if (m_localImagerySource) {
            if (m_localImagerySource->request(outer(key))) {
                tile.state = 1;
                tile.requestedAtMs = now;
            }
            continue;
        }
        if (!m_options.networkEnabled || tile.state != 0 || m_colourSource->inflightCount() >= kMaxInflight
            || m_colourRequestsThisFrame >= kMaxRequestsPerFrame)
            continue;
        m_colourSource->request(outer(key),
            ::LonLatRect{qRadiansToDegrees(tile.west), qRadiansToDegrees(tile.east), qRadiansToDegrees(tile.south),
                qRadiansToDegrees(tile.north)});
        tile.state = 1;
        tile.requestedAtMs = now;
        ++m_colourRequestsThisFrame;
    }
}

void GlobeHttpRenderer::requestElev(const Key& key)
{
    if (!m_terrainEnabled)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_localElevationSource) {
        ElevTile& tile = m_elevTiles[key];
        if (tile.state == 0 && m_localElevationSource->request(outer(key))) {
            tile.state = 1;
            tile.requestedAtMs = now;
        }
        return;
    }
    if (!m_options.networkEnabled || !m_options.customTileUrl.isEmpty())
        return;
    ElevTile& tile = m_elevTiles[key];
    if (tile.state != 0 || m_elevationSource->inflightCount() >= kMaxInflight
        || m_elevationRequestsThisFrame >= kMaxRequestsPerFrame)
        return;
    m_elevationSource->request(outer(key), ::LonLatRect{});
    tile.state = 1;
    tile.requestedAtMs = now;
    ++m_elevationRequestsThisFrame;
}

void GlobeHttpRenderer::retire(const Retired& record)
{
    Retired queued = record;
    queued.retiredFrame = m_frameCount;
    m_retired.push_back(queued);
}

void GlobeHttpRenderer::retireTexture(GpuTile& tile)
{
    if (tile.image != VK_NULL_HANDLE || tile.memory != VK_NULL_HANDLE || tile.imageView != VK_NULL_HANDLE
        || tile.descriptorSet != VK_NULL_HANDLE)
        retire({{}, tile.image, tile.memory, tile.imageView, tile.descriptorSet, false, 0});
    tile.image = VK_NULL_HANDLE;
    tile.memory = VK_NULL_HANDLE;
    tile.imageView = VK_NULL_HANDLE;
    tile.descriptorSet = VK_NULL_HANDLE;
}

void GlobeHttpRenderer::retireTerrainTextures()
{
    for (GpuTile& texture : m_terrainTextureBatches)
        retireTexture(texture);
    m_terrainTextureBatches.clear();
}

void GlobeHttpRenderer::evictToBudget()
{
    const bool starved = m_freeColourSets.empty() && !m_pendingColour.empty();
    for (const Key& key : TileResidency::colourVictims(m_tiles, m_frameCount, starved)) {
        const auto found = m_tiles.find(key);
        retireTexture(found->second);
        m_colourSource->forget(outer(key));
        m_tiles.erase(found);
    }
}

void GlobeHttpRenderer::evictElevToBudget()
{
    for (const Key& key : TileResidency::elevationVictims(m_elevTiles, m_frameCount, kElevBudget, kElevFloor)) {
        const auto found = m_elevTiles.find(key);
        const ElevTile& tile = found->second;
        retire({{}, tile.image, tile.memory, tile.imageView, tile.descriptorSet, true, 0});
        m_elevTiles.erase(found);
    }
}

void GlobeHttpRenderer::releaseRetired(Retired& record)
{
    destroyBuffer(record.buffer);
    Image held{record.image, record.memory, record.imageView};
    destroyImage(held);
    if (record.descriptorSet != VK_NULL_HANDLE)
        (record.elevation ? m_freeElevationSets : m_freeColourSets).push_back(record.descriptorSet);
    record = {};
}

void GlobeHttpRenderer::flushRetired()
{
    std::size_t due = 0;
    while (due < m_retired.size() && TileResidency::retirementDue(m_retired[due].retiredFrame, m_frameCount))
        releaseRetired(m_retired[due++]);
    m_retired.erase(m_retired.begin(), m_retired.begin() + std::ptrdiff_t(due));
}

void GlobeHttpRenderer::ensureFallbacks(VkCommandBuffer cb)
{
    if (m_fallbacksMade)
        return;
    const auto make = [&](Image& fallback, VkFormat format, VkPipelineStageFlags stage) {
        fallback = createTileImage(format, 1);
        if (fallback.view == VK_NULL_HANDLE)
            return false;
        imageBarrier(cb, fallback.image, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkClearColorValue zero{};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        m_deviceFunctions->vkCmdClearColorImage(cb, fallback.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        imageBarrier(cb, fallback.image, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, stage);
        return true;
    };
    const bool colour = make(m_fallbackColour, VK_FORMAT_R8G8B8A8_SRGB, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    const bool elevation = make(m_fallbackElevation, VK_FORMAT_R8G8B8A8_UNORM, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
    if (!colour || !elevation) {
        // Already recorded into this frame: released after the frames in
        // flight; the next frame tries again and tiles wait until then.
        for (Image* made : {&m_fallbackColour, &m_fallbackElevation}) {
            if (made->image != VK_NULL_HANDLE)
                retire({{}, made->image, made->memory, made->view, VK_NULL_HANDLE, false, 0});
            *made = {};
        }
        return;
    }
    writeImageSet(m_fallbackColourSet, m_fallbackColour.view, m_linearSampler);
    writeImageSet(m_fallbackElevationSet, m_fallbackElevation.view, m_nearestSampler);
    m_fallbacksMade = true;
}

void GlobeHttpRenderer::pushTileConstants(VkCommandBuffer cb, VkPipelineLayout layout, const GpuTile& tile,
    float heightScale, const std::array<float, 2>& elevOffset, float elevScale, int quadrant)
{
    const QMatrix4x4 mvp = Vantrel3D::GlobeRuntime::cameraRelativeTransform(m_proj, m_pose, tile.center);
    const double longitude = (tile.west + tile.east) / 2.0;
    const double latitude = (tile.southEdge + tile.northEdge) / 2.0;
    float block[32];
    std::copy(mvp.constData(), mvp.constData() + 16, block);
    const float rest[16] = {m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], m_far, //
        float(tile.west), float(tile.east), float(tile.southEdge), float(tile.northEdge), //
        float(longitude), float(latitude), m_logDepth ? 1.0f : 0.0f, float(quadrant + 1), //
        m_options.localElevation ? -heightScale : heightScale, elevOffset[0], elevOffset[1], elevScale};
    std::copy(rest, rest + 16, block + 16);
    m_deviceFunctions->vkCmdPushConstants(
        cb, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof block, block);
}

void GlobeHttpRenderer::pushMeshConstants(VkCommandBuffer cb, const std::array<double, 3>& origin, float heightScale)
{
    const Vec3 at{origin[0], origin[1], origin[2]};
    const QMatrix4x4 mvp = Vantrel3D::GlobeRuntime::cameraRelativeTransform(m_proj, m_pose, at);
    float block[32];
    std::copy(mvp.constData(), mvp.constData() + 16, block);
    const float rest[16] = {m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], m_far, //
        float(at.x), float(at.y), float(at.z), 0.0f, //
        0.0f, 0.0f, m_logDepth ? 1.0f : 0.0f, 0.0f, //
        heightScale, 0.0f, 0.0f, 0.0f};
    std::copy(rest, rest + 16, block + 16);
    m_deviceFunctions->vkCmdPushConstants(
        cb, m_flatLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof block, block);
}

void GlobeHttpRenderer::nextTileSource()
{
    if (m_localImagerySource || !m_options.networkEnabled || !m_options.customTileUrl.isEmpty() || !m_resourcesReady)
        return;
    m_tileSourceIndex = (m_tileSourceIndex + 1) % kBasemapRows;
    m_colourSource->setUrl(
        QString::fromLatin1(Vantrel3D::GlobeRuntime::runtimeBasemaps[std::size_t(m_tileSourceIndex)].urlTemplate));
    m_deviceFunctions->vkDeviceWaitIdle(m_device);
    for (auto& [key, tile] : m_tiles) {
        Image held{tile.image, tile.memory, tile.imageView};
        destroyImage(held);
        if (tile.descriptorSet != VK_NULL_HANDLE)
            m_freeColourSets.push_back(tile.descriptorSet);
    }
    m_tiles.clear();
    m_substitutes.clear();
    for (Retired& record : m_retired)
        releaseRetired(record);
    m_retired.clear();
    m_pendingColour.clear();
    m_redrawFrames = 30;
    m_window->setTitle(statusText());
    m_window->requestUpdate();
}

void GlobeHttpRenderer::updateTerrainMesh(VkCommandBuffer cb)
{
    if (!m_options.terrainMeshProvider)
        return;
    const std::shared_ptr<const GlobeVectorMesh> mesh = m_options.terrainMeshProvider(m_camera);
    if (!mesh || mesh == m_terrainMesh)
        return;
    // A refused mesh leaves the installed one on screen.
    try {
        const std::size_t count = mesh->vertices.size();
        if (count > kMaxTerrainVertices || count % 3 != 0)
            throw std::runtime_error("Invalid native terrain batch size");
        const auto& pages = mesh->imageryPages;
        if (pages.size() > kMaxTerrainPages || pages.size() > m_freeColourSets.size())
            throw std::runtime_error("Terrain texture budget exhausted");
        std::uint64_t expected = 0;
        for (const GlobeImageryPage& page : pages) {
            if (page.firstVertex != expected || page.vertexCount == 0 || page.vertexCount % 3 != 0
                || page.pixels.size() != Vantrel3D::GlobeRuntime::kTileBytes)
                throw std::runtime_error("Invalid terrain texture range");
            expected += page.vertexCount;
        }
        if (!pages.empty() && expected != count)
            throw std::runtime_error("Incomplete terrain texture coverage");
        Buffer buffer;
        std::vector<GpuTile> textures;
        try {
            if (count > 0) {
                BufferStep failed = BufferStep::None;
                buffer = createBuffer(
                    count * sizeof(GlobeVectorVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, &failed);
                if (failed == BufferStep::Creation)
                    throw std::runtime_error("Terrain buffer allocation failed");
                if (buffer.mapped == nullptr)
                    throw std::runtime_error("Terrain buffer mapping failed");
                std::copy(mesh->vertices.begin(), mesh->vertices.end(), static_cast<GlobeVectorVertex*>(buffer.mapped));
                VkMappedMemoryRange range{};
                range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
                range.memory = buffer.memory;
                range.size = VK_WHOLE_SIZE;
                if (bufferFailsForTesting(BufferStep::Flush)
                    || m_deviceFunctions->vkFlushMappedMemoryRanges(m_device, 1, &range) != VK_SUCCESS)
                    throw std::runtime_error("Terrain buffer flush failed");
            }
            textures.reserve(pages.size());
            for (const GlobeImageryPage& page : pages) {
                textures.emplace_back();
                if (!uploadColorTexture(cb, textures.back(), page.pixels))
                    throw std::runtime_error("Terrain texture upload failed");
            }
        } catch (...) {
            destroyBuffer(buffer);
            for (GpuTile& texture : textures)
                retireTexture(texture);
            throw;
        }
        retireTerrainTextures();
        m_terrainTextureBatches = std::move(textures);
        if (m_terrainBuffer.buffer != VK_NULL_HANDLE)
            retire({m_terrainBuffer, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, false, 0});
        m_terrainBuffer = buffer;
        m_terrainMesh = mesh;
        m_terrainMeshError.clear();
    } catch (const std::exception& error) {
        m_terrainMeshError = QString::fromUtf8(error.what());
    }
}
