// Tile selection and residency of the renderer: the quadtree walk over the
// colour cache, eviction of both caches after the frame, and the retired
// queue that keeps GPU objects alive while frames in flight may read them.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/tiles/RuntimeLog.h"
#include "globe/renderer/TileResidency.h"
#include "globe/renderer/TileSelection.h"
#include "globe/tiles/HttpTileSource.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

TileSelection::View VulkanRuntimeRenderer::selectionView() const
{
    TileSelection::View view;
    view.eye = m_eye;
    view.planes = m_frustumPlanes;
    view.viewportHeight = m_viewportHeight;
    view.tanHalfFov = m_tanHalfFov;
    const auto [lowest, highest] = rasterTerrainHeightRange();
    view.lowestMetres = lowest;
    view.highestMetres = highest;
    return view;
}

TileSelection VulkanRuntimeRenderer::tileSelection()
{
    TileSelection selection(m_tiles, m_substitutes, m_selectionSseLimit);
    selection.view = selectionView();
    selection.settings.frameCount = m_frameCount;
    selection.settings.maxZoom
        = m_options.customTileUrl.isEmpty() ? kMaxZoom : std::min(kMaxZoom, m_options.customTileMaxZoom);
    selection.settings.blankBasemap = m_basemap < 0 && !m_options.localImagery && m_options.customTileUrl.isEmpty();
    selection.settings.elevationZoomCap = m_options.localElevation ? 14 : m_options.terrainMaxZoom;
    selection.created = [](const TileKey& key, const GpuTile& tile) {
        runtimeLog(QStringLiteral("[TILE] key=z%1x%2y%3 elevKey=z%4x%5y%6 elevOff=(%7,%8) elevScale=%9")
                .arg(key.z)
                .arg(key.x)
                .arg(key.y)
                .arg(tile.elevKey.z)
                .arg(tile.elevKey.x)
                .arg(tile.elevKey.y)
                .arg(double(tile.elevOffset[0]), 0, 'f', 4)
                .arg(double(tile.elevOffset[1]), 0, 'f', 4)
                .arg(double(tile.elevScale), 0, 'f', 4));
    };
    return selection;
}

VulkanRuntimeRenderer::GpuTile& VulkanRuntimeRenderer::ensureTile(TileKey key)
{
    return tileSelection().ensureTile(key);
}

bool VulkanRuntimeRenderer::culled(const GpuTile& tile) const
{
    return TileSelection::culled(tile, selectionView());
}

void VulkanRuntimeRenderer::selectTiles(
    TileKey key, TileKey substitute, bool haveSubstitute, std::vector<TileKey>& selection)
{
    tileSelection().selectTiles(key, substitute, haveSubstitute, selection);
}

void VulkanRuntimeRenderer::selectWithinBudget(std::vector<TileKey>& selection)
{
    if (!m_selectionHookForTesting) {
        tileSelection().selectWithinBudget(selection);
        return;
    }
    selection.clear();
    m_substitutes.clear();
    m_selectionHookForTesting(selection);
    for (const TileKey& key : selection) {
        ensureTile(key).lastUsed = m_frameCount;
    }
}

void VulkanRuntimeRenderer::retireTexture(VkImage image, VkDeviceMemory memory, std::uint64_t sceneBytes,
    VkImageView view, VkDescriptorSet set, bool elevation)
{
    if (image == VK_NULL_HANDLE && memory == VK_NULL_HANDLE && view == VK_NULL_HANDLE && set == VK_NULL_HANDLE
        && sceneBytes == 0) {
        return;
    }
    RetiredResource retired;
    retired.image = image;
    retired.memory = memory;
    retired.sceneBytes = sceneBytes;
    retired.imageView = view;
    retired.descriptorSet = set;
    retired.elevation = elevation;
    retired.retiredFrame = m_frameCount;
    m_retired.push_back(std::move(retired));
}

void VulkanRuntimeRenderer::retireTerrainTextures(std::vector<GpuTile>& tiles)
{
    for (const GpuTile& tile : tiles) {
        retireTexture(tile.image, tile.memory, tile.textureBytes, tile.imageView, tile.descriptorSet, false);
    }
    tiles.clear();
}

void VulkanRuntimeRenderer::evictToBudget()
{
    const bool starved = m_freeColourSets.empty() && !m_intake.pendingColour.empty();
    for (const TileKey& key : TileResidency::colourVictims(m_tiles, m_frameCount, starved)) {
        const auto found = m_tiles.find(key);
        const GpuTile& tile = found->second;
        retireTexture(tile.image, tile.memory, tile.textureBytes, tile.imageView, tile.descriptorSet, false);
        m_colourSource->forget(key);
        m_intake.forgetColour(key);
        m_tiles.erase(found);
    }
}

void VulkanRuntimeRenderer::evictElevToBudget()
{
    for (const TileKey& key : TileResidency::elevationVictims(m_elevTiles, m_frameCount)) {
        const auto found = m_elevTiles.find(key);
        const ElevTile& tile = found->second;
        retireTexture(tile.image, tile.memory, 0, tile.imageView, tile.descriptorSet, true);
        m_elevationSource->forget(key);
        m_intake.forgetElevation(key);
        m_elevTiles.erase(found);
        // Heights read from the evicted tile are gone: readers must look again.
        ++m_elevationRevision;
    }
}

void VulkanRuntimeRenderer::destroyRetired(RetiredResource& retired)
{
    destroyBuffer(retired.buffer);
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    if (retired.imageView != VK_NULL_HANDLE) {
        f->vkDestroyImageView(m_device, retired.imageView, nullptr);
    }
    if (retired.image != VK_NULL_HANDLE) {
        f->vkDestroyImage(m_device, retired.image, nullptr);
    }
    if (retired.memory != VK_NULL_HANDLE) {
        f->vkFreeMemory(m_device, retired.memory, nullptr);
    }
    if (retired.sceneBytes != 0) {
        release(m_sceneGpuUsage, retired.sceneBytes);
    }
}

void VulkanRuntimeRenderer::flushRetired()
{
    while (!m_retired.empty() && TileResidency::retirementDue(m_retired.front().retiredFrame, m_frameCount)) {
        releaseOldestRetired();
    }
}

void VulkanRuntimeRenderer::releaseOldestRetired()
{
    RetiredResource retired = std::move(m_retired.front());
    m_retired.pop_front();
    destroyRetired(retired);
    if (retired.descriptorSet != VK_NULL_HANDLE) {
        (retired.elevation ? m_freeElevationSets : m_freeColourSets).push_back(retired.descriptorSet);
    }
}

bool VulkanRuntimeRenderer::retiredWaiting() const
{
    return !m_retired.empty();
}

} // namespace Vantrel3D::GlobeRuntime
