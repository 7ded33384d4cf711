// The preparation loop of the vector layer update: each layer is taken over
// whole from a resident overlay, or draped vertex by vertex into CPU pages
// (reusing equal pages of a resident overlay) within a few milliseconds and
// a step budget per frame, then handed to the GPU side, where it replaces
// the overlay drawn for it.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/VectorDrawChunks.h"
#include "globe/renderer/VectorLayerSteps.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t kStepsPerCall = 32766;
constexpr std::uint64_t kStepsPerTimerRead = 256;
constexpr qint64 kSliceNanoseconds = 4'000'000;
constexpr std::uint64_t kCapsuleCorners = 6;

bool sameOrigin(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A filled page's certificate is sealed; one that lost track of its tiles
// gives its lease back.
void closePageJournal(std::vector<std::shared_ptr<VectorDrapeJournal>>& journals, std::size_t page)
{
    if (page >= journals.size() || !journals[page]) {
        return;
    }
    if (journals[page]->usable()) {
        journals[page]->seal();
    } else {
        journals[page].reset();
    }
}

} // namespace

bool VulkanRuntimeRenderer::reuseVectorOverlayWhole(
    const std::shared_ptr<const GlobeVectorMesh>& mesh, const VectorFrameTerrain& frame)
{
    std::uint64_t* attempts = &m_vectorPrepareAttempts.fresh;
    for (std::size_t j = 0; j < m_overlays.size() && j < m_overlayMeshes.size(); ++j) {
        const std::shared_ptr<const GlobeVectorMesh>& held = m_overlayMeshes[j];
        if (!held || (held != mesh && !VectorDrawChunks::meshesEquivalent(*held, *mesh))) {
            continue;
        }
        OverlayStorage& overlay = m_overlays[j];
        attempts = overlay.cold ? &m_vectorPrepareAttempts.cold
            : !overlay.journal  ? &m_vectorPrepareAttempts.noJournal
                                : &m_vectorPrepareAttempts.changed;
        bool certified = false;
        if (coldOverlayVisible(j)) {
            continue;
        }
        if (!vectorTerrainServes(overlay, frame.state, frame, certified)) {
            // A layer too wide for one certificate is vouched for page by page.
            if (!vectorPagesCertified(overlay, frame)) {
                continue;
            }
            certified = true;
        }
        m_vectorTerrainCertificateReuses += certified ? 1 : 0;
        m_overlayMeshes[j] = mesh;
        overlay.terrain = frame.state;
        m_vectorCpuReusedVertices += mesh->vertices.vertexCount;
        return true;
    }
    *attempts += mesh->vertices.vertexCount;
    return false;
}

void VulkanRuntimeRenderer::reuseVectorPage(OverlayStorage& record, const GlobeVectorMesh& mesh, std::size_t row,
    VectorDrapeJournal*& journal, const VectorFrameTerrain& frame)
{
    const VectorPageEntry& wanted = record.pages.table[row];
    for (std::size_t j = 0; j < m_overlays.size() && j < m_overlayMeshes.size(); ++j) {
        const GlobeVectorMesh* held = m_overlayMeshes[j].get();
        if (held == nullptr || !sameVectorLayer(*held, mesh)) {
            continue;
        }
        const OverlayStorage& overlay = m_overlays[j];
        const auto found = overlay.pages.keyIndex.constFind(wanted.key);
        if (found == overlay.pages.keyIndex.constEnd() || found.value() >= overlay.pages.table.size()) {
            continue;
        }
        const std::uint64_t k = found.value();
        const VectorPageEntry& old = overlay.pages.table[static_cast<std::size_t>(k)];
        bool certified = false;
        if (held->meshKey != mesh.meshKey || !sameOrigin(held->origin, mesh.origin)
            || old.vertexCount != wanted.vertexCount
            || !VectorLayerSteps::sameVertices(
                held->vertices, old.firstVertex, mesh.vertices, wanted.firstVertex, wanted.vertexCount)
            || !(vectorTerrainServes(overlay, record.terrain, frame, certified)
                || vectorPageCertified(overlay, static_cast<std::size_t>(k), frame))) {
            continue;
        }
        if (k >= overlay.pages.pages.size() || row != record.pages.pages.size()
            || wanted.firstVertex != record.pages.preparedVertexCount()
            || overlay.pages.pages[static_cast<std::size_t>(k)]->count != wanted.vertexCount) {
            throw std::logic_error("Incomplete or incompatible shared CPU page");
        }
        record.pages.pages.push_back(overlay.pages.pages[static_cast<std::size_t>(k)]);
        const std::shared_ptr<VectorDrapeJournal> pageJournal
            = k < overlay.pageJournals.size() ? overlay.pageJournals[static_cast<std::size_t>(k)] : nullptr;
        record.pageJournals.resize(row);
        record.pageJournals.push_back(pageJournal);
        // The page's own tiles when it has them, else the whole layer's.
        const VectorDrapeJournal* tiles = pageJournal ? pageJournal.get() : overlay.journal.get();
        if (journal != nullptr && (tiles == nullptr || !tiles->usable() || !journal->merge(*tiles))) {
            journal->invalidate();
            journal = nullptr;
        }
        return;
    }
}

std::uint64_t VulkanRuntimeRenderer::prepareVectorLayers(const VectorFrameTerrain& frame)
{
    QElapsedTimer timer;
    timer.start();
    const auto sliceOver = [&timer] { return timer.nsecsElapsed() >= kSliceNanoseconds; };
    VectorDrape drape(frame.terrain);
    std::uint64_t steps = 0;
    while (m_buildLayer < m_vectorLayers.size()) {
        const auto layer = static_cast<std::size_t>(m_buildLayer);
        const std::shared_ptr<const GlobeVectorMesh>& mesh = m_vectorLayers[layer];
        if (!mesh || mesh->vertices.vertexCount == 0) {
            ++m_buildLayer;
            m_buildVertex = 0;
            continue;
        }
        const std::uint64_t vertexCount = mesh->vertices.vertexCount;
        OverlayStorage& record = m_layerRecords[layer];
        if (m_buildVertex == 0) {
            if (steps >= kStepsPerCall) {
                break; // a layer starts with a step to spare
            }
            const std::uint64_t prepared = record.pages.preparedVertexCount();
            if (prepared != 0) {
                m_buildVertex = prepared; // a prefix resumed after a terrain change
            } else {
                if (m_anyVisibleLayer && mesh->spatialChunk) {
                    if (reuseVectorOverlayWhole(mesh, frame)) {
                        ++m_buildLayer;
                        if (sliceOver()) {
                            break;
                        }
                        continue;
                    }
                }
                if (record.pages.table.empty()) {
                    record.pages.configurePages(*mesh, true);
                }
                record.terrain = frame.state;
                if (m_anyVisibleLayer && mesh->spatialChunk) {
                    record.journal = VectorDrapeJournal::create();
                }
            }
        }
        VectorDrapeJournal* journal
            = record.journal && record.journal->usable() && !record.journal->sealed() ? record.journal.get() : nullptr;
        std::shared_ptr<VectorDrawChunks>& chunks = m_layerChunks[layer];
        if (!chunks && mesh->labelRecords.empty()) {
            chunks = std::make_shared<VectorDrawChunks>();
        }
        drape.clearMemos();
        // Every page carries its own certificate; a page filled in part by
        // an earlier call goes on with its own.
        drape.setPageJournal(nullptr);
        if (m_buildVertex < vertexCount && m_buildVertex == record.pages.preparedVertexCount()) {
            const std::size_t row = VectorLayerSteps::pageRow(record.pages.table, m_buildVertex);
            if (m_buildVertex != record.pages.table[row].firstVertex && row < record.pageJournals.size()
                && record.pageJournals[row] && !record.pageJournals[row]->sealed()) {
                drape.setPageJournal(record.pageJournals[row].get());
            }
        }

        bool stop = false;
        while (m_buildVertex < vertexCount && steps < kStepsPerCall) {
            const std::size_t rowIndex = VectorLayerSteps::pageRow(record.pages.table, m_buildVertex);
            const VectorPageEntry& row = record.pages.table[rowIndex];
            const bool opensRow = m_buildVertex == row.firstVertex;
            if (opensRow) {
                if (rowIndex != 0) {
                    closePageJournal(record.pageJournals, rowIndex - 1);
                }
                drape.setPageJournal(nullptr);
                reuseVectorPage(record, *mesh, rowIndex, journal, frame);
                if (m_buildVertex >= record.pages.preparedVertexCount()) {
                    record.pageJournals.resize(rowIndex);
                    record.pageJournals.push_back(VectorDrapeJournal::create());
                    drape.setPageJournal(record.pageJournals.back().get());
                    drape.clearMemos(); // every tile of the page enters its certificate
                }
            }
            const std::uint64_t before = steps;
            if (m_buildVertex < record.pages.preparedVertexCount()) {
                const VectorCpuPages::Page& page = *record.pages.pages[rowIndex];
                const VectorVertex vertex = page.vertexAt(m_buildVertex - row.firstVertex);
                ++m_vectorCpuReusedVertices;
                if (chunks) {
                    chunks->addVertex(vertex, mesh->origin, opensRow);
                }
                ++m_buildVertex;
                ++steps;
            } else if (const std::optional<SegmentRecord> segment = vertexCount - m_buildVertex >= kCapsuleCorners
                           && row.firstVertex + row.vertexCount - m_buildVertex >= kCapsuleCorners
                       ? mesh->vertices.segmentAt(m_buildVertex)
                       : std::nullopt) {
                SegmentRecord draped;
                draped.start = VectorLayerSteps::drapedVertex(drape, mesh->origin, segment->start, true, journal);
                draped.end = VectorLayerSteps::drapedVertex(drape, mesh->origin, segment->end, true, journal);
                std::array<VectorVertex, kCapsuleCorners> corners;
                for (std::uint64_t c = 0; c < kCapsuleCorners; ++c) {
                    corners[c] = capsuleCorner(draped, c);
                }
                VectorLayerSteps::appendCapsule(
                    record.pages, corners, vertexCount, m_vectorCpuBudget, m_options.vectorCpuBudgetBytes);
                if (chunks) {
                    chunks->addCapsule(corners, mesh->origin, opensRow);
                }
                m_buildVertex += kCapsuleCorners;
                m_vectorDrapedVertices += kCapsuleCorners;
                steps += kCapsuleCorners;
            } else {
                const VectorVertex source = mesh->vertices.vertexAt(m_buildVertex);
                const VectorVertex vertex = VectorLayerSteps::drapedVertex(
                    drape, mesh->origin, source, VectorLayerSteps::hasFarEnd(source.kind), journal);
                record.pages.appendPreparedVertex(vertex, vertexCount, m_vectorCpuBudget, m_options.vectorCpuBudgetBytes);
                ++m_vectorDrapedVertices;
                if (chunks) {
                    chunks->addVertex(vertex, mesh->origin, opensRow);
                }
                ++m_buildVertex;
                ++steps;
            }
            if (before / kStepsPerTimerRead != steps / kStepsPerTimerRead && sliceOver()) {
                stop = true;
                break;
            }
        }
        if (record.journal && !record.journal->usable()) {
            journal = nullptr; // the step's journal is the record's or none
            record.journal.reset();
        }
        if (m_buildVertex < vertexCount) {
            uploadFilledVectorPages(record, *mesh);
            break; // the slice or the step budget is spent
        }
        if (journal != nullptr) {
            journal->seal();
        }
        drape.setPageJournal(nullptr);
        if (!record.pages.pages.empty()) {
            closePageJournal(record.pageJournals, record.pages.pages.size() - 1);
        }
        if (chunks) {
            try {
                chunks->buildIndex();
            } catch (const std::exception& error) {
                qWarning("Vector chunk index unavailable: %s", error.what());
                chunks.reset();
            }
        }
        if (m_anyVisibleLayer && !handOverVectorLayer()) {
            break;
        }
        ++m_buildLayer;
        m_buildVertex = 0;
        if (stop || sliceOver()) {
            break;
        }
    }
    return steps;
}

void VulkanRuntimeRenderer::uploadFilledVectorPages(OverlayStorage& record, const GlobeVectorMesh& mesh)
{
    VectorCpuPages& pages = record.pages;
    std::shared_ptr<VectorCpuPages::Page> filling;
    if (!pages.pages.empty() && pages.pages.back()->count != pages.table[pages.pages.size() - 1].vertexCount) {
        filling = std::move(pages.pages.back());
        pages.pages.pop_back();
    }
    try {
        bool deferred = false;
        prepareOverlayResidency(record, mesh, nullptr, false, deferred);
    } catch (const std::runtime_error&) {
        // A full budget is met again at the hand-over, which knows the view.
    } catch (...) {
        if (filling) {
            pages.pages.push_back(std::move(filling));
        }
        throw;
    }
    if (filling) {
        pages.pages.push_back(std::move(filling));
    }
}

void VulkanRuntimeRenderer::carryOutVectorAdoptions(OverlayStorage& storage)
{
    for (std::size_t slot = 0; slot < storage.adoptions.size(); ++slot) {
        const OverlayStorage::Adoption& adoption = storage.adoptions[slot];
        if (adoption.overlay == OverlayStorage::noOverlay || adoption.overlay >= m_overlays.size()) {
            continue;
        }
        std::vector<Buffer>& held = m_overlays[static_cast<std::size_t>(adoption.overlay)].buffers;
        if (adoption.buffer >= held.size() || slot >= storage.buffers.size()) {
            continue;
        }
        Buffer& from = held[static_cast<std::size_t>(adoption.buffer)];
        storage.buffers[slot] = from;
        storage.buffers[slot].lastUsedFrame = m_frameCount;
        from = Buffer{};
        ++m_vectorReusedBuffers;
    }
    storage.adoptions.clear();
}

bool VulkanRuntimeRenderer::handOverVectorLayer()
{
    const auto layer = static_cast<std::size_t>(m_buildLayer);
    const std::shared_ptr<const GlobeVectorMesh>& mesh = m_vectorLayers[layer];
    OverlayStorage& record = m_layerRecords[layer];
    std::shared_ptr<VectorDrawChunks>& chunks = m_layerChunks[layer];
    bool deferred = false;
    const std::vector<std::uint64_t> wanted = prepareOverlayResidency(record, *mesh, chunks.get(), false, deferred);
    if (deferred) {
        return false;
    }
    if (wanted.empty() && chunks) {
        // Nothing of it is on screen: it waits cold until it comes into view.
        for (Buffer& buffer : record.buffers) {
            destroyBuffer(buffer);
        }
        record.buffers.clear();
        record.wantedPages.clear();
        record.pages = VectorCpuPages{};
        record.pageJournals.clear();
        record.adoptions.clear();
        record.cold = true;
    } else {
        carryOutVectorAdoptions(record);
    }
    record.adoptions.clear();
    m_pinnedOverlayBuffers.clear();
    for (std::size_t j = 0; j < m_overlays.size() && j < m_overlayMeshes.size(); ++j) {
        if (m_overlayMeshes[j] && sameVectorLayer(*m_overlayMeshes[j], *mesh)) {
            retireOverlay(m_overlays[j]);
            m_overlays[j] = std::move(record);
            m_overlayMeshes[j] = mesh;
            m_overlayChunks.resize(m_overlays.size());
            m_overlayChunks[j] = chunks;
            record = OverlayStorage{};
            return true;
        }
    }
    m_overlays.push_back(std::move(record));
    m_overlayMeshes.resize(m_overlays.size() - 1);
    m_overlayMeshes.push_back(mesh);
    m_overlayChunks.resize(m_overlays.size() - 1);
    m_overlayChunks.push_back(chunks);
    record = OverlayStorage{};
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
