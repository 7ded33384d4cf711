// The draws of the frame (steps 16 and 18) and its diagnostic
// lines: [TERRAINSTATUS], [SPIKE], and the statistics.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/GlobeRenderVertex.h"
#include "globe/renderer/DisplayedHeight.h"
#include "globe/tiles/RuntimeLog.h"
#include "globe/renderer/TileStatistics.h"
#include "globe/tiles/HttpTileSource.h"

#include <QDateTime>
#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr VkShaderStageFlags kBothStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr std::size_t kElevationBytes = 256 * 256 * 4;

double distanceBetween(const Vec3& a, const Vec3& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

QString keyText(const TileKey& key)
{
    return QStringLiteral("z%1x%2y%3").arg(key.z).arg(key.x).arg(key.y);
}

} // namespace

void VulkanRuntimeRenderer::drawTiles(VkCommandBuffer commands, const std::vector<TileKey>& selection)
{
    m_tilesDrawn = 0;
    if (!m_fallbacksMade) {
        return; // nothing valid to bind for tiles without textures
    }
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    for (const TileKey& key : selection) {
        const auto found = m_tiles.find(key);
        if (found == m_tiles.end()) {
            continue;
        }
        GpuTile& tile = found->second;
        const double dist = std::max(distanceBetween(m_eye, tile.center) - double(tile.radius), 0.0001);
        const double sse = double(m_viewportHeight) / (2.0 * dist * double(m_tanHalfFov)) * tile.geometricError;

        if (m_terrainEnabled) {
            requestElev(tile.elevKey);
        }
        // Looked up with terrain off too: the status line reports the cache.
        ElevTile* elevation = nullptr;
        const auto entry = m_elevTiles.find(tile.elevKey);
        if (entry != m_elevTiles.end()) {
            if (m_terrainEnabled) {
                entry->second.lastUsed = m_frameCount;
            }
            elevation = &entry->second;
        }
        const bool elevationReady = elevation != nullptr && elevation->state == 2;
        if (!tile.terrainStatusLogged && key.z >= 13) {
            tile.terrainStatusLogged = true;
            const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
            runtimeLog(QStringLiteral("[TERRAINSTATUS] key=%1 elevKey=%2 standInSSE=%3 terrainEnabled=%4 "
                                      "haveElevEntry=%5 elevReady=%6 m_terrain=%7")
                    .arg(keyText(key), keyText(tile.elevKey), QString::number(sse, 'f', 2),
                        flag(m_terrainEnabled && elevationReady), flag(elevation != nullptr), flag(elevationReady),
                        flag(m_terrainEnabled)));
        }

        float heightScale = 0.0f;
        VkDescriptorSet elevationSet = m_fallbackElevationSet;
        float elevOffset[2] = {0.0f, 0.0f};
        float elevScale = 1.0f;
        if (m_terrainEnabled && elevationReady) {
            elevation->lastUsed = m_frameCount;
            // A ready entry without a set (a failed upload) draws flat, never with a null set.
            if (elevation->descriptorSet != VK_NULL_HANDLE) {
                elevationSet = elevation->descriptorSet;
                heightScale = m_exaggeration;
                elevOffset[0] = tile.elevOffset[0];
                elevOffset[1] = tile.elevOffset[1];
                elevScale = tile.elevScale;
            }
            if (!tile.spikeChecked && elevation->pixels.size() == kElevationBytes) {
                tile.spikeChecked = true;
                double low = 0.0;
                double high = 0.0;
                for (int j = 0; j <= 4; ++j) {
                    for (int i = 0; i <= 4; ++i) {
                        const double h = displayedHeight(elevation->pixels, tile.elevOffset[0], tile.elevOffset[1],
                            tile.elevScale, i * 0.25, j * 0.25);
                        low = (i == 0 && j == 0) ? h : std::min(low, h);
                        high = (i == 0 && j == 0) ? h : std::max(high, h);
                    }
                }
                if (high - low > 25.0) {
                    runtimeLog(QStringLiteral("[SPIKE] key=%1 elevKey=%2 minH=%3 maxH=%4 score=%5 standInSSE=%6 "
                                              "standInD=%7")
                            .arg(keyText(key), keyText(tile.elevKey))
                            .arg(low)
                            .arg(high)
                            .arg(high - low)
                            .arg(sse, 0, 'f', 2)
                            .arg(dist, 0, 'f', 1));
                }
            }
        }

        // Texture source: the tile itself or the parent that stands in for it.
        const auto substitute = m_substitutes.find(key);
        const TileKey source = substitute != m_substitutes.end() ? substitute->second : key;
        const auto sourceTile = m_tiles.find(source);
        if (sourceTile == m_tiles.end()) {
            throw std::out_of_range("invalid unordered_map<K, T> key");
        }
        const int quadrant = source == key ? -1 : (key.y & 1) * 2 + (key.x & 1);
        const GpuTile& textured = sourceTile->second;
        const bool ready = textured.state == 2 && textured.descriptorSet != VK_NULL_HANDLE;
        const bool wire = m_wireframe && m_fillModeNonSolid;
        VkPipeline pipeline = ready ? m_tilePipeline : m_flatPipeline;
        if (wire) {
            VkPipeline wirePipeline = ready ? m_tileWirePipeline : m_flatWirePipeline;
            pipeline = wirePipeline != VK_NULL_HANDLE ? wirePipeline : pipeline;
        }
        const VkPipelineLayout layout = ready ? m_tileLayout : m_flatLayout;
        f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        pushTileConstants(commands, layout, tile, heightScale, elevOffset, elevScale, quadrant);
        const VkDescriptorSet sets[2] = {ready ? textured.descriptorSet : m_fallbackColourSet, elevationSet};
        f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, sets, 0, nullptr);
        f->vkCmdDraw(commands, heightScale > 0.0f ? 6912 : 6144, 1, 0, 0);
        ++m_tilesDrawn;
    }
}

void VulkanRuntimeRenderer::pushMeshConstants(VkCommandBuffer commands, const Vec3& origin, float heightScale)
{
    const QMatrix4x4 mvp = cameraRelativeTransform(m_projection, m_pose, origin);
    float block[32];
    std::copy(mvp.constData(), mvp.constData() + 16, block);
    const float rest[16] = {m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], m_farFactor, //
        float(origin.x), float(origin.y), float(origin.z), 0.0f, //
        0.0f, 0.0f, m_logDepth ? 1.0f : 0.0f, 0.0f, //
        heightScale, 0.0f, 0.0f, 0.0f};
    std::copy(rest, rest + 16, block + 16);
    m_deviceFunctions->vkCmdPushConstants(commands, m_flatLayout, kBothStages, 0, sizeof block, block);
}

void VulkanRuntimeRenderer::drawGlobeVectors(VkCommandBuffer commands)
{
    m_vectorVerticesDrawn = 0;
    const auto& mesh = m_options.globeVectors;
    if (m_vectorPipeline == VK_NULL_HANDLE || !mesh || m_globeVectorBuffer.buffer == VK_NULL_HANDLE) {
        return;
    }
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_vectorPipeline);
    pushMeshConstants(commands, mesh->origin, m_exaggeration);
    const VkDeviceSize offset = 0;
    f->vkCmdBindVertexBuffers(commands, 0, 1, &m_globeVectorBuffer.buffer, &offset);
    // Ranges never read past the uploaded vertices.
    const std::uint64_t total = mesh->vertices.vertexCount;
    const std::uint32_t first = std::uint32_t(std::min<std::uint64_t>(mesh->primaryVertexCount, total));
    const std::uint32_t second
        = std::uint32_t(std::min<std::uint64_t>(mesh->secondaryVertexCount, total - first));
    if (m_options.vectorFirstRangeVisible && first != 0) {
        f->vkCmdDraw(commands, first, 1, 0, 0);
        m_vectorVerticesDrawn += first;
    }
    if (m_options.vectorSecondRangeVisible && second != 0) {
        f->vkCmdDraw(commands, second, 1, first, 0);
        m_vectorVerticesDrawn += second;
    }
}

void VulkanRuntimeRenderer::writeStatistics()
{
    TileStatistics statistics;
    statistics.frame = m_frameCount;
    statistics.drawn = m_selectionSize;
    statistics.colourCache = m_tiles.size();
    statistics.elevationCache = m_elevTiles.size();
    statistics.takeSources(*m_colourSource, *m_elevationSource);
    statistics.freeColourSets = m_freeColourSets.size();
    statistics.freeElevationSets = m_freeElevationSets.size();
    statistics.deferredColour = m_intake.pendingColour.size();
    statistics.deferredElevation = m_intake.pendingElevation.size();
    statistics.selectionSse = m_selectionSseLimit;
    writeTileStatistics([](const QString& line) { runtimeLog(line); }, statistics, m_tiles, m_elevTiles,
        QDateTime::currentMSecsSinceEpoch());
}

} // namespace Vantrel3D::GlobeRuntime
