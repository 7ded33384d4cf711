// The per-frame vector layer update: hidden overlays cooled, cold ones woken,
// the preparation restarted when the layers or the terrain changed, layers
// prepared in time slices, and the generation ended. A failure keeps the
// resident overlays on screen.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/VectorDrawChunks.h"
#include "globe/renderer/VectorTerrainSignature.h"

#include <QtGlobal>

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

namespace {

bool liveBuffer(const VulkanRuntimeRenderer::Buffer& buffer)
{
    return buffer.buffer != VK_NULL_HANDLE || buffer.block != nullptr;
}

bool visibleLayer(const std::shared_ptr<const GlobeVectorMesh>& mesh)
{
    return mesh && mesh->spatialChunk;
}

} // namespace

bool VulkanRuntimeRenderer::sameVectorLayer(const GlobeVectorMesh& a, const GlobeVectorMesh& b)
{
    return &a == &b || (!a.meshKey.isEmpty() && a.meshKey == b.meshKey);
}

bool VulkanRuntimeRenderer::vectorLayerKeeps(const GlobeVectorMesh& layer, const GlobeVectorMesh& overlay, bool partialOnly)
{
    if (sameVectorLayer(layer, overlay)) {
        return true;
    }
    return (layer.partial || !partialOnly) && !layer.groupKey.isEmpty() && layer.groupKey == overlay.groupKey
        && layer.parentKey == overlay.parentKey;
}

VulkanRuntimeRenderer::VectorFrameTerrain::VectorFrameTerrain(
    const VulkanRuntimeRenderer& renderer, const std::vector<TileKey>& tiles)
    : frameTiles(tiles)
    , state{renderer.m_elevationRevision, renderer.m_terrainEnabled, renderer.m_exaggeration, tiles}
    , terrain(renderer.vectorDrapeTerrain(tiles, drapeTiles))
{
}

bool VulkanRuntimeRenderer::vectorJournalVerifies(const VectorDrapeJournal* journal, const VectorFrameTerrain& frame) const
{
    if (journal == nullptr) {
        return false;
    }
    const auto cached = [&frame](const TileKey& key) -> std::optional<VectorDrapeTile> {
        const auto found = frame.drapeTiles.find(key);
        if (found == frame.drapeTiles.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    return journal->verify(frame.frameTiles, cached, [this](const TileKey& key) { return directDrapeTile(key); });
}

bool VulkanRuntimeRenderer::vectorTerrainServes(
    const OverlayStorage& overlay, const VectorTerrainState& now, const VectorFrameTerrain& frame, bool& certified) const
{
    certified = false;
    if (overlay.terrain == now) {
        return true;
    }
    if (overlay.terrain.terrainEnabled != now.terrainEnabled || overlay.terrain.exaggeration != now.exaggeration
        || !overlay.journal || !overlay.journal->sealed() || !vectorJournalVerifies(overlay.journal.get(), frame)) {
        return false;
    }
    certified = true;
    return true;
}

bool VulkanRuntimeRenderer::vectorPageCertified(
    const OverlayStorage& overlay, std::size_t page, const VectorFrameTerrain& frame) const
{
    if (overlay.terrain.terrainEnabled != frame.state.terrainEnabled
        || overlay.terrain.exaggeration != frame.state.exaggeration || page >= overlay.pageJournals.size()) {
        return false;
    }
    const VectorDrapeJournal* journal = overlay.pageJournals[page].get();
    return journal != nullptr && journal->sealed() && vectorJournalVerifies(journal, frame);
}

bool VulkanRuntimeRenderer::vectorPagesCertified(const OverlayStorage& overlay, const VectorFrameTerrain& frame) const
{
    if (overlay.cold || overlay.pages.pages.empty()) {
        return false;
    }
    for (std::size_t page = 0; page < overlay.pages.pages.size(); ++page) {
        if (!vectorPageCertified(overlay, page, frame)) {
            return false;
        }
    }
    return true;
}

bool VulkanRuntimeRenderer::vectorPrefixCertified(const OverlayStorage& record, const VectorFrameTerrain& frame) const
{
    if (record.pages.pages.empty() || record.pageJournals.size() < record.pages.pages.size()) {
        return false;
    }
    for (std::size_t page = 0; page < record.pages.pages.size(); ++page) {
        const VectorDrapeJournal* journal = record.pageJournals[page].get();
        if (journal == nullptr || !vectorJournalVerifies(journal, frame)) {
            return false;
        }
    }
    return true;
}

void VulkanRuntimeRenderer::updateVectorLayers(const std::vector<TileKey>& frameTiles)
{
    if (m_vectorUpdateHeldForTesting) {
        return;
    }
    // Nothing to prepare and nothing drawn: a terrain change or an empty
    // list leaves no work, so the frame stops asking for more.
    if (m_vectorLayers.empty() && m_overlays.empty() && !m_vectorBuilding) {
        m_vectorDirty = false;
        return;
    }
    if (m_options.overlayVisibilityTest) {
        coolHiddenVectorOverlays();
    }
    if (!m_vectorBuilding) {
        for (std::size_t i = 0; i < m_overlays.size(); ++i) {
            if (coldOverlayVisible(i)) {
                m_vectorDirty = true; // a cold overlay came into view: prepare it again
                break;
            }
        }
    }
    const VectorFrameTerrain frame(*this, frameTiles);
    const std::uint64_t signature = vectorTerrainSignature(
        frame.state.elevationRevision, frame.state.terrainEnabled, frame.state.exaggeration, frameTiles);
    const bool catchUp = m_vectorCatchUp && !m_vectorBuilding;
    if (!m_vectorDirty && !m_vectorBuilding && signature == m_vectorTerrainSignature && !catchUp) {
        return;
    }
    if (m_vectorDirty || signature != m_vectorTerrainSignature || catchUp) {
        restartVectorPreparation(frame, signature);
    }
    std::uint64_t steps = 0;
    try {
        steps = prepareVectorLayers(frame);
    } catch (const std::exception& error) {
        abandonVectorPreparation("Vector CPU preparation failed", error);
        return;
    }
    m_vectorUploadPeakVertices = std::max(m_vectorUploadPeakVertices, steps);
    if (!m_vectorBuilding || m_buildLayer < m_vectorLayers.size()) {
        return;
    }
    if (m_anyVisibleLayer) {
        finishVectorGeneration();
        return;
    }
    try {
        finishVectorGeneration();
    } catch (const std::exception& error) {
        abandonVectorPreparation("Vector replacement failed", error);
    }
}

void VulkanRuntimeRenderer::coolHiddenVectorOverlays()
{
    for (std::size_t i = 0; i < m_overlays.size(); ++i) {
        OverlayStorage& overlay = m_overlays[i];
        const GlobeVectorMesh* mesh = i < m_overlayMeshes.size() ? m_overlayMeshes[i].get() : nullptr;
        const VectorDrawChunks* chunks = i < m_overlayChunks.size() ? m_overlayChunks[i].get() : nullptr;
        if (overlay.cold || mesh == nullptr || !mesh->spatialChunk || chunks == nullptr) {
            continue;
        }
        const auto pinned = m_pinnedOverlayBuffers.lower_bound({i, 0});
        if (pinned != m_pinnedOverlayBuffers.end() && pinned->first == i) {
            continue;
        }
        if (!visibleVectorChunks(*chunks, *mesh).empty()) {
            continue;
        }
        for (const Buffer& buffer : overlay.buffers) {
            if (liveBuffer(buffer)) {
                RetiredResource retired;
                retired.buffer = buffer;
                retired.retiredFrame = m_frameCount;
                m_retired.push_back(std::move(retired));
            }
        }
        overlay.buffers.clear();
        overlay.wantedPages.clear();
        overlay.pages = VectorCpuPages{};
        overlay.pageJournals.clear();
        overlay.cold = true;
    }
}

void VulkanRuntimeRenderer::restartVectorPreparation(const VectorFrameTerrain& frame, std::uint64_t signature)
{
    if (m_vectorDirty) {
        ++m_vectorDirtyRestarts;
    }
    if (signature != m_vectorTerrainSignature || (m_vectorCatchUp && !m_vectorDirty)) {
        ++m_vectorTerrainRestarts; // a catch-up answers an earlier terrain change
    }
    m_vectorCatchUp = false;
    // A terrain-only change, the camera moving or tiles arriving, throws no
    // work away: the layers finished in this generation stay (handed over,
    // or waiting for the generation end), and the layer being draped keeps
    // its prefix. Where no certificate vouches for the new terrain, a later
    // generation drapes again what the pages' own certificates do not keep.
    std::vector<OverlayStorage> kept;
    bool resumed = false;
    std::vector<std::shared_ptr<VectorDrawChunks>> keptChunks;
    const std::size_t layer = static_cast<std::size_t>(m_buildLayer);
    const bool keepPlace = !m_vectorDirty && m_vectorBuilding && layer <= m_layerRecords.size()
        && m_layerRecords.size() == m_vectorLayers.size()
        && m_vectorRestartTerrain.terrainEnabled == frame.state.terrainEnabled
        && m_vectorRestartTerrain.exaggeration == frame.state.exaggeration;
    if (keepPlace) {
        m_layerChunks.resize(m_layerRecords.size());
        // Handed-over layers left default records behind; the others wait
        // for the generation end and go on waiting.
        for (std::size_t i = 0; i < layer; ++i) {
            kept.push_back(std::move(m_layerRecords[i]));
            keptChunks.push_back(std::move(m_layerChunks[i]));
        }
        OverlayStorage* record = layer < m_layerRecords.size() ? &m_layerRecords[layer] : nullptr;
        // The walk may stand inside a page taken over from an overlay, ahead
        // of which the prepared vertices already reach.
        if (record != nullptr && m_buildVertex != 0 && m_vectorLayers[layer]
            && record->pages.preparedVertexCount() >= m_buildVertex
            && record->terrain.terrainEnabled == frame.state.terrainEnabled
            && record->terrain.exaggeration == frame.state.exaggeration) {
            ++m_vectorPrefixResumes;
            if (vectorJournalVerifies(record->journal.get(), frame) || vectorPrefixCertified(*record, frame)) {
                record->terrain = frame.state;
            } else {
                record->terrain.mixed = true;
                m_vectorCatchUp = true;
            }
            // Adoptions of a hand-over that had to wait are looked for again:
            // their pins go below.
            record->adoptions.clear();
            kept.push_back(std::move(*record));
            keptChunks.push_back(std::move(m_layerChunks[layer]));
            resumed = true;
        }
    }
    for (OverlayStorage& record : m_layerRecords) {
        for (Buffer& buffer : record.buffers) {
            destroyBuffer(buffer); // never drawn
        }
    }
    m_layerRecords.clear();
    m_pinnedOverlayBuffers.clear();
    m_layerRecords.resize(m_vectorLayers.size());
    m_layerChunks.assign(m_vectorLayers.size(), nullptr);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i < layer || kept[i].pages.preparedVertexCount() != 0) {
            m_layerRecords[i] = std::move(kept[i]);
            m_layerChunks[i] = std::move(keptChunks[i]);
        }
    }
    // The layers before it were finished on an earlier terrain.
    m_vectorCatchUp = m_vectorCatchUp || (keepPlace && layer != 0);
    m_buildLayer = keepPlace ? layer : 0;
    m_buildVertex = resumed ? m_buildVertex : 0;
    m_vectorBuilding = true;
    m_anyVisibleLayer = std::any_of(m_vectorLayers.begin(), m_vectorLayers.end(), visibleLayer);
    retireStaleVectorOverlays();
    m_vectorTerrainSignature = signature;
    m_vectorRestartTerrain = frame.state;
    m_vectorDirty = false;
    m_vectorBudgetStatus.clear();
}

void VulkanRuntimeRenderer::retireStaleVectorOverlays()
{
    const auto kept = [this](const GlobeVectorMesh& overlay, bool partialOnly) {
        return std::any_of(m_vectorLayers.begin(), m_vectorLayers.end(),
            [&](const std::shared_ptr<const GlobeVectorMesh>& layer) {
                return layer && vectorLayerKeeps(*layer, overlay, partialOnly);
            });
    };
    for (std::size_t i = m_overlays.size(); i-- > 0;) {
        const GlobeVectorMesh* mesh = i < m_overlayMeshes.size() ? m_overlayMeshes[i].get() : nullptr;
        const VectorDrawChunks* chunks = i < m_overlayChunks.size() ? m_overlayChunks[i].get() : nullptr;
        bool stays = false;
        if (mesh != nullptr) {
            if (m_options.overlayVisibilityTest && chunks != nullptr && mesh->vertices.vertexCount != 0
                && mesh->spatialChunk) {
                // A hidden overlay is only kept for a layer that replaces it.
                stays = kept(*mesh, true) || (!visibleVectorChunks(*chunks, *mesh).empty() && kept(*mesh, false));
            } else {
                stays = kept(*mesh, false);
            }
        }
        if (stays) {
            continue;
        }
        retireOverlay(m_overlays[i]);
        m_overlays.erase(m_overlays.begin() + std::ptrdiff_t(i));
        if (i < m_overlayMeshes.size()) {
            m_overlayMeshes.erase(m_overlayMeshes.begin() + std::ptrdiff_t(i));
        }
        if (i < m_overlayChunks.size()) {
            m_overlayChunks.erase(m_overlayChunks.begin() + std::ptrdiff_t(i));
        }
    }
}

bool VulkanRuntimeRenderer::finishVectorGeneration()
{
    if (m_anyVisibleLayer) {
        // Every listed layer was handed over one by one; what no layer keeps goes.
        for (std::size_t i = m_overlays.size(); i-- > 0;) {
            const GlobeVectorMesh* mesh = i < m_overlayMeshes.size() ? m_overlayMeshes[i].get() : nullptr;
            const bool kept = mesh != nullptr
                && std::any_of(m_vectorLayers.begin(), m_vectorLayers.end(),
                    [mesh](const std::shared_ptr<const GlobeVectorMesh>& layer) {
                        return layer && vectorLayerKeeps(*layer, *mesh, true);
                    });
            if (kept) {
                continue;
            }
            retireOverlay(m_overlays[i]);
            m_overlays.erase(m_overlays.begin() + std::ptrdiff_t(i));
            m_overlayMeshes.erase(m_overlayMeshes.begin() + std::ptrdiff_t(i));
            m_overlayChunks.erase(m_overlayChunks.begin() + std::ptrdiff_t(i));
        }
        for (OverlayStorage& record : m_layerRecords) {
            for (Buffer& buffer : record.buffers) {
                destroyBuffer(buffer);
            }
        }
        m_layerRecords.clear();
        m_layerChunks.clear();
        m_vectorBuilding = false;
        return true;
    }
    // No layer is visible: all records replace the resident overlays at once.
    bool deferred = false;
    for (std::size_t i = 0; i < m_layerRecords.size() && i < m_vectorLayers.size(); ++i) {
        if (m_vectorLayers[i]) {
            const VectorDrawChunks* chunks = i < m_layerChunks.size() ? m_layerChunks[i].get() : nullptr;
            prepareOverlayResidency(m_layerRecords[i], *m_vectorLayers[i], chunks, false, deferred);
        }
    }
    if (deferred) {
        return false;
    }
    for (OverlayStorage& record : m_layerRecords) {
        carryOutVectorAdoptions(record);
    }
    m_pinnedOverlayBuffers.clear();
    for (OverlayStorage& overlay : m_overlays) {
        retireOverlay(overlay);
    }
    m_overlays = std::move(m_layerRecords);
    m_overlayMeshes = m_vectorLayers;
    m_overlayChunks = std::move(m_layerChunks);
    m_overlayChunks.resize(m_overlays.size());
    m_layerRecords.clear();
    m_layerChunks.clear();
    m_vectorBuilding = false;
    return true;
}

void VulkanRuntimeRenderer::abandonVectorPreparation(const char* context, const std::exception& error)
{
    for (OverlayStorage& record : m_layerRecords) {
        for (Buffer& buffer : record.buffers) {
            destroyBuffer(buffer);
        }
    }
    m_layerRecords.clear();
    m_pinnedOverlayBuffers.clear();
    m_layerChunks.clear();
    m_vectorBuilding = false;
    m_vectorBudgetStatus = QString::fromUtf8(error.what());
    qWarning("%s: %s", context, error.what());
}

} // namespace Vantrel3D::GlobeRuntime
