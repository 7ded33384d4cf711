// The host's switches of the colour source and the local overlays, and the
// status of the local sources.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"

#include <QVulkanDeviceFunctions>

namespace Vantrel3D::GlobeRuntime {

namespace {

bool busy(const std::unique_ptr<LocalTileSource>& source)
{
    return source && source->busy();
}

} // namespace

void VulkanRuntimeRenderer::setTileSource(int index, bool force)
{
    if (index < -1 || index > 6 || (index == m_basemap && !force)
        || (!force && (m_localImagerySource || !m_options.networkEnabled || !m_options.customTileUrl.isEmpty()))
        || m_device == VK_NULL_HANDLE) {
        return;
    }
    m_intake.clearRasterOverlay();
    if (m_rasterOverlaySource) {
        m_rasterOverlaySource = std::make_unique<LocalTileSource>(m_options.rasterOverlay, LocalTileSource::RasterWorkers);
    }
    m_basemap = index;
    if (m_localImagerySource) {
        m_localImagerySource = std::make_unique<LocalTileSource>(m_options.localImagery, 1);
    }
    m_colourSource->setUrl(!m_options.customTileUrl.isEmpty() ? m_options.customTileUrl
            : index >= 0 ? QString::fromLatin1(runtimeBasemaps[std::size_t(index)].urlTemplate)
                         : QString());
    // Every colour texture goes at once: nothing may still read them.
    m_deviceFunctions->vkDeviceWaitIdle(m_device);
    for (auto& [key, tile] : m_tiles) {
        FallbackImage held{tile.image, tile.memory, tile.imageView};
        destroyTileImage(held);
        if (tile.textureBytes != 0) {
            release(m_sceneGpuUsage, tile.textureBytes);
        }
        if (tile.descriptorSet != VK_NULL_HANDLE) {
            m_freeColourSets.push_back(tile.descriptorSet);
        }
    }
    m_tiles.clear();
    m_substitutes.clear();
    while (!m_retired.empty()) {
        releaseOldestRetired();
    }
    m_intake.pendingColour.clear();
    redraw(30, true);
}

void VulkanRuntimeRenderer::nextTileSource()
{
    setTileSource((m_basemap + 1) % 7, false);
}

void VulkanRuntimeRenderer::setRasterOverlay(TileReader reader)
{
    m_options.rasterOverlay = std::move(reader);
    m_rasterOverlaySource.reset();
    if (m_options.rasterOverlay) {
        m_rasterOverlaySource = std::make_unique<LocalTileSource>(m_options.rasterOverlay, LocalTileSource::RasterWorkers);
    }
    setTileSource(m_basemap, true);
    redraw(30, false);
}

void VulkanRuntimeRenderer::setDemOverlay(TileReader reader, std::optional<std::pair<double, double>> heightRange)
{
    m_options.demOverlay = std::move(reader);
    m_options.demHeightRange = heightRange;
    m_demOverlaySource.reset();
    if (m_options.demOverlay) {
        m_demOverlaySource = std::make_unique<LocalTileSource>(m_options.demOverlay, 1);
    }
    // Blends of the old overlay must not be mixed with the new one's.
    m_intake.clearDemOverlay();
    configureTerrain(m_options.terrainUrl, m_options.terrainMaxZoom, m_exaggeration, m_options.terrainLerc, true);
}

void VulkanRuntimeRenderer::setDemStyle(bool enabled, float minimum, float maximum)
{
    m_options.demStyleEnabled = enabled;
    m_options.demStyleMin = minimum;
    m_options.demStyleMax = maximum;
    if (m_window != nullptr) {
        m_window->requestUpdate();
    }
}

QString VulkanRuntimeRenderer::tileSourceError() const
{
    if (m_rasterOverlaySource && !m_rasterOverlaySource->error.isEmpty()) {
        return m_rasterOverlaySource->error;
    }
    return !m_uploadError.isEmpty() ? m_uploadError : m_colourSource->error();
}

bool VulkanRuntimeRenderer::localImageryPending() const
{
    if (busy(m_rasterOverlaySource)) {
        return true;
    }
    if (m_localImagerySource) {
        return m_localImagerySource->busy() || !m_intake.pendingColour.empty();
    }
    return !m_options.customTileUrl.isEmpty()
        && (m_colourSource->inflightCount() > 0 || !m_intake.pendingColour.empty());
}

QString VulkanRuntimeRenderer::localImageryError() const
{
    if (m_localImagerySource) {
        return m_localImagerySource->error;
    }
    return !m_options.customTileUrl.isEmpty() ? m_colourSource->error() : QString();
}

unsigned VulkanRuntimeRenderer::localTilesCompleted() const
{
    if (m_localImagerySource) {
        return m_localImagerySource->completed;
    }
    return !m_options.customTileUrl.isEmpty() ? unsigned(m_colourSource->doneCount()) : 0;
}

bool VulkanRuntimeRenderer::localElevationPending() const
{
    return busy(m_demOverlaySource) || busy(m_localElevationSource) || !m_intake.pendingElevation.empty();
}

QString VulkanRuntimeRenderer::localElevationError() const
{
    return m_localElevationSource ? m_localElevationSource->error : QString();
}

unsigned VulkanRuntimeRenderer::localElevationCompleted() const
{
    return m_localElevationSource ? m_localElevationSource->completed : 0;
}

} // namespace Vantrel3D::GlobeRuntime
