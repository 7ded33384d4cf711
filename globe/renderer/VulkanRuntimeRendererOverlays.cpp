// Vector overlays on the GPU: which pages are resident, their uploads
// within the frame allowance and the vector budget, buffers taken over from
// a replaced overlay, retirement, and the frame's overlay draws.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/FrameGeometry.h"
#include "globe/renderer/MarkerPlacement.h"
#include "globe/renderer/OverlayPageUpload.h"
#include "globe/renderer/VectorDrawChunks.h"
#include "globe/renderer/VectorLayerSteps.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr VkShaderStageFlags kBothStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

bool sameOrigin(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool resident(const VulkanRuntimeRenderer::Buffer& buffer)
{
    return buffer.buffer != VK_NULL_HANDLE;
}

bool hasStencil(VkFormat format)
{
    return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT
        || format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_S8_UINT;
}

} // namespace

std::vector<std::uint64_t> VulkanRuntimeRenderer::wantedOverlayPages(
    std::size_t pageCount, const GlobeVectorMesh& mesh, const VectorDrawChunks* chunks) const
{
    if (!(mesh.style.opacity > 0.0f)) {
        return {};
    }
    if (chunks != nullptr && m_options.overlayVisibilityTest) {
        // Chunks follow the pages one to one.
        std::vector<std::uint64_t> visible = visibleVectorChunks(*chunks, mesh);
        visible.erase(std::remove_if(visible.begin(), visible.end(),
                          [pageCount](std::uint64_t page) { return page >= pageCount; }),
            visible.end());
        return visible;
    }
    std::vector<std::uint64_t> all(pageCount);
    std::iota(all.begin(), all.end(), std::uint64_t(0));
    return all;
}

void VulkanRuntimeRenderer::findOverlayAdoption(OverlayStorage& storage, const GlobeVectorMesh& mesh, std::uint64_t page)
{
    const VectorPageEntry& row = storage.pages.table[static_cast<std::size_t>(page)];
    const VectorCpuPages::Page& wanted = *storage.pages.pages[static_cast<std::size_t>(page)];
    for (std::size_t j = 0; j < m_overlays.size(); ++j) {
        const OverlayStorage& candidate = m_overlays[j];
        const GlobeVectorMesh* other = j < m_overlayMeshes.size() ? m_overlayMeshes[j].get() : nullptr;
        if (&candidate == &storage || other == nullptr || !sameVectorLayer(mesh, *other)
            || !sameOrigin(mesh.origin, other->origin)) {
            continue;
        }
        const auto found = candidate.pages.keyIndex.constFind(row.key);
        if (found == candidate.pages.keyIndex.constEnd()) {
            continue;
        }
        const std::uint64_t k = found.value();
        if (k >= candidate.buffers.size() || !resident(candidate.buffers[static_cast<std::size_t>(k)])
            || m_pinnedOverlayBuffers.count({j, k}) != 0 || k >= candidate.pages.table.size()
            || k >= candidate.pages.pages.size()
            || candidate.pages.table[static_cast<std::size_t>(k)].vertexCount != row.vertexCount) {
            continue;
        }
        const VectorCpuPages::Page& held = *candidate.pages.pages[static_cast<std::size_t>(k)];
        if (!OverlayPageUpload::samePage(wanted, held)) {
            continue;
        }
        storage.adoptions[static_cast<std::size_t>(page)] = {j, k};
        m_pinnedOverlayBuffers.insert({j, k});
        return;
    }
}

bool VulkanRuntimeRenderer::vectorMemoryReturning() const
{
    return std::any_of(m_retired.begin(), m_retired.end(), [](const RetiredResource& retired) {
        return retired.buffer.block != nullptr || retired.buffer.vectorBytes != 0;
    });
}

std::vector<std::uint64_t> VulkanRuntimeRenderer::prepareOverlayResidency(OverlayStorage& storage,
    const GlobeVectorMesh& mesh, const VectorDrawChunks* chunks, bool noAdoption, bool& deferred)
{
    const std::size_t pageCount = storage.pages.pages.size();
    storage.buffers.resize(pageCount);
    storage.adoptions.resize(pageCount);
    storage.wantedPages.resize(pageCount, false);

    const std::vector<std::uint64_t> wanted = wantedOverlayPages(pageCount, mesh, chunks);
    for (std::uint64_t p : wanted) {
        Buffer& slot = storage.buffers[static_cast<std::size_t>(p)];
        if (resident(slot) && !storage.wantedPages[static_cast<std::size_t>(p)]) {
            ++m_vectorCacheHits;
        }
        slot.lastUsedFrame = m_frameCount;
    }
    storage.wantedPages.assign(pageCount, false);
    for (std::uint64_t p : wanted) {
        storage.wantedPages[static_cast<std::size_t>(p)] = true;
    }

    for (std::uint64_t p : wanted) {
        const auto index = static_cast<std::size_t>(p);
        if (resident(storage.buffers[index])) {
            continue;
        }
        const std::uint64_t n = storage.pages.table[index].vertexCount;
        if (!noAdoption) {
            if (storage.adoptions[index].overlay == OverlayStorage::noOverlay) {
                findOverlayAdoption(storage, mesh, p);
            }
            if (storage.adoptions[index].overlay != OverlayStorage::noOverlay) {
                continue;
            }
        }
        if (m_vectorUploadsThisFrame + n > kVectorFrameUploadVertices) {
            deferred = true; // a smaller page may still fit
            continue;
        }
        const VectorCpuPages::Page& page = *storage.pages.pages[index];
        const bool capsules = mesh.labelRecords.empty() && OverlayPageUpload::capsuleCanonical(page, n);
        const std::uint64_t bytes = capsules ? n / OverlayPageUpload::capsuleVertices * OverlayPageUpload::capsuleBytes
                                             : n * OverlayPageUpload::vertexBytes;
        Buffer buffer = createBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true, false);
        if (!buffer.block) {
            // Evicted or retired memory comes back within a few frames.
            if (evictVectorCache() || vectorMemoryReturning()) {
                deferred = true;
                continue;
            }
            throw std::runtime_error("Vector GPU byte or allocation-count budget reached. Zoom in, hide layers or "
                                     "reduce detail; previous coverage may remain.");
        }
        buffer.capsules = capsules;
        buffer.lastUsedFrame = m_frameCount;
        Buffer& slot = storage.buffers[index];
        slot = buffer; // resident from here, so a throw below leaks nothing
        if (capsules) {
            if (!OverlayPageUpload::writeCapsules(page, slot.mapped)) {
                throw std::logic_error("Noncanonical GPU capsule page");
            }
        } else {
            OverlayPageUpload::writeVertices(page, n, slot.mapped);
        }
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = slot.block->memory;
        range.offset = slot.rangeOffset;
        range.size = slot.rangeSize;
        if (m_deviceFunctions->vkFlushMappedMemoryRanges(m_device, 1, &range) != VK_SUCCESS) {
            throw std::runtime_error("Vector chunk flush failed");
        }
        m_vectorUploadsThisFrame += n;
        m_vectorUploadedVertices += n;
    }
    return wanted;
}

void VulkanRuntimeRenderer::retireOverlay(OverlayStorage& storage)
{
    for (const Buffer& buffer : storage.buffers) {
        if (resident(buffer) || buffer.block) {
            RetiredResource retired;
            retired.buffer = buffer;
            retired.retiredFrame = m_frameCount;
            m_retired.push_back(std::move(retired));
        }
    }
    storage = OverlayStorage{};
}

bool VulkanRuntimeRenderer::coldOverlayVisible(std::uint64_t index) const
{
    if (index >= m_overlays.size() || !m_overlays[static_cast<std::size_t>(index)].cold) {
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    const GlobeVectorMesh* mesh = i < m_overlayMeshes.size() ? m_overlayMeshes[i].get() : nullptr;
    if (mesh == nullptr || !(mesh->style.opacity > 0.0f)) {
        return false;
    }
    const bool listed = std::any_of(m_vectorLayers.begin(), m_vectorLayers.end(),
        [mesh](const std::shared_ptr<const GlobeVectorMesh>& layer) { return layer && sameVectorLayer(*mesh, *layer); });
    if (!listed) {
        return false;
    }
    const VectorDrawChunks* chunks = i < m_overlayChunks.size() ? m_overlayChunks[i].get() : nullptr;
    if (!m_options.overlayVisibilityTest || chunks == nullptr) {
        return true;
    }
    return !visibleVectorChunks(*chunks, *mesh).empty();
}

void VulkanRuntimeRenderer::pushOverlayConstants(
    VkCommandBuffer commands, const GlobeVectorMesh& mesh, int pass, const QSize& size)
{
    const float ratio = float(m_window->devicePixelRatio());
    const QMatrix4x4 mvp = cameraRelativeTransform(m_projection, m_pose, mesh.origin);
    float block[32];
    std::copy(mvp.constData(), mvp.constData() + 16, block);
    // The shader reads the packed colour's bits back from the float.
    const float rest[16] = {float(m_eye.x), float(m_eye.y), float(m_eye.z), m_farFactor, //
        float(mesh.origin.x), float(mesh.origin.y), float(mesh.origin.z), std::bit_cast<float>(mesh.style.packedColor),
        mesh.style.opacity, float(pass), ratio, m_logDepth ? 1.0f : 0.0f, //
        float(size.width()), float(size.height()), ratio * mesh.style.lineWidth, ratio * mesh.style.pointSize};
    std::copy(rest, rest + 16, block + 16);
    m_deviceFunctions->vkCmdPushConstants(commands, m_flatLayout, kBothStages, 0, sizeof block, block);
}

void VulkanRuntimeRenderer::clearOverlayDepth(VkCommandBuffer commands, const QSize& size)
{
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    if (hasStencil(m_window->depthStencilFormat())) {
        clear.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    clear.clearValue.depthStencil = {1.0f, 0};
    VkClearRect rect{};
    rect.rect = {{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    m_deviceFunctions->vkCmdClearAttachments(commands, 1, &clear, 1, &rect);
}

std::uint64_t VulkanRuntimeRenderer::drawOverlayPage(
    VkCommandBuffer commands, const OverlayStorage& storage, std::uint64_t page)
{
    const auto index = static_cast<std::size_t>(page);
    if (index >= storage.pages.table.size()) {
        return 0;
    }
    return drawOverlayPiece(commands, storage, index, 0, storage.pages.table[index].vertexCount);
}

std::uint64_t VulkanRuntimeRenderer::drawOverlayPiece(VkCommandBuffer commands, const OverlayStorage& storage,
    std::size_t page, std::uint64_t first, std::uint64_t count)
{
    if (page >= storage.buffers.size() || !resident(storage.buffers[page]) || count == 0) {
        return 0;
    }
    const Buffer& buffer = storage.buffers[page];
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    const VkDeviceSize offset = 0;
    f->vkCmdBindVertexBuffers(commands, 0, 1, &buffer.buffer, &offset);
    if (buffer.capsules) {
        const std::uint64_t instances = count / 6;
        f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_overlayCapsulePipeline);
        f->vkCmdDraw(commands, 6, std::uint32_t(instances), 0, std::uint32_t(first / 6));
        return instances * 6;
    }
    f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_overlayPipeline);
    f->vkCmdDraw(commands, std::uint32_t(count), 1, std::uint32_t(first), 0);
    return count;
}

std::uint64_t VulkanRuntimeRenderer::drawOverlayRange(
    VkCommandBuffer commands, const OverlayStorage& storage, std::uint64_t first, std::uint64_t count)
{
    const std::vector<VectorPageEntry>& table = storage.pages.table;
    std::uint64_t drawn = 0;
    std::uint64_t at = first;
    const std::uint64_t end = first + count;
    std::size_t row = VectorLayerSteps::pageRow(table, at);
    while (at < end && row < table.size()) {
        const VectorPageEntry& entry = table[row];
        const std::uint64_t pieceEnd = std::min(end, entry.firstVertex + entry.vertexCount);
        drawn += drawOverlayPiece(commands, storage, row, at - entry.firstVertex, pieceEnd - at);
        at = pieceEnd;
        ++row;
    }
    return drawn;
}

std::uint64_t VulkanRuntimeRenderer::drawOverlayMarkers(VkCommandBuffer commands, const OverlayStorage& storage,
    const GlobeVectorMesh& mesh, MarkerPlacement& markers, const QSize& size)
{
    const QMatrix4x4 mvp = cameraRelativeTransform(m_projection, m_pose, mesh.origin);
    const double ratio = m_window->devicePixelRatio();
    const std::uint64_t prepared = storage.pages.preparedVertexCount();
    std::uint64_t drawn = 0;
    for (const GlobeVectorMesh::LabelRecord& record : mesh.labelRecords) {
        if (markers.full()) {
            break;
        }
        // The anchor is read as drawn, so an unprepared one is not placed.
        if (record.vertexCount == 0 || record.firstVertex >= mesh.vertices.vertexCount
            || record.firstVertex >= prepared) {
            continue;
        }
        const std::size_t row = VectorLayerSteps::pageRow(storage.pages.table, record.firstVertex);
        const VectorCpuPages::Page& page = *storage.pages.pages[row];
        const VectorCpuPages::Vertex anchor = page.vertexAt(record.firstVertex - page.firstVertex);
        const Vec3 position{anchor.position[0], anchor.position[1], anchor.position[2]};
        const std::optional<QPointF> point
            = MarkerPlacement::anchorPoint(mvp, position, mesh.origin, m_eye, size.width(), size.height());
        if (point && markers.place(*point, record.placement, ratio)) {
            drawn += drawOverlayRange(commands, storage, record.firstVertex, record.vertexCount);
        }
    }
    return drawn;
}

void VulkanRuntimeRenderer::drawVectorOverlays(VkCommandBuffer commands, MarkerPlacement& markers)
{
    if (m_overlayPipeline == VK_NULL_HANDLE || m_overlayCapsulePipeline == VK_NULL_HANDLE) {
        return;
    }
    const QSize size = m_window->swapChainImageSize();
    const std::size_t count = std::min(m_overlays.size(), m_overlayMeshes.size());
    for (std::size_t i = 0; i < count; ++i) {
        OverlayStorage& overlay = m_overlays[i];
        if (overlay.pages.pages.empty()) {
            if (coldOverlayVisible(i)) {
                m_vectorPending = true;
            }
            continue;
        }
        const GlobeVectorMesh* mesh = m_overlayMeshes[i].get();
        if (mesh == nullptr) {
            continue;
        }
        const VectorDrawChunks* chunks = i < m_overlayChunks.size() ? m_overlayChunks[i].get() : nullptr;
        const std::vector<std::uint64_t> wanted = prepareOverlayResidency(overlay, *mesh, chunks, true, m_vectorPending);
        if (chunks != nullptr) {
            m_chunksTotal += chunks->chunks.size();
        }
        for (std::uint64_t p : wanted) {
            const Buffer& buffer = overlay.buffers[static_cast<std::size_t>(p)];
            if (!resident(buffer)) {
                continue;
            }
            const std::uint64_t bytes = OverlayPageUpload::vertexBytes * overlay.pages.table[static_cast<std::size_t>(p)].vertexCount;
            m_residentBytes += buffer.capsules ? bytes / 3 : bytes;
            m_chunksDrawn += chunks != nullptr ? 1 : 0;
        }
        if (wanted.empty()) {
            continue;
        }
        // Overlays lie over the terrain but behind scene models, and each
        // overlay blends a pixel at most once.
        clearOverlayDepth(commands, size);
        drawScenes(commands, true);
        m_deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_overlayPipeline);
        // Only what reaches a draw call counts as drawn.
        std::uint64_t drawn = 0;
        for (int pass = 0; pass < 2; ++pass) {
            pushOverlayConstants(commands, *mesh, pass, size);
            if (!mesh->labelRecords.empty()) {
                // Labels and symbols are solid: they are placed and drawn once.
                if (pass == 0 && mesh->style.opacity > 0.0f) {
                    drawn += drawOverlayMarkers(commands, overlay, *mesh, markers, size);
                }
                continue;
            }
            for (std::uint64_t p : wanted) {
                const std::uint64_t pageDrawn = drawOverlayPage(commands, overlay, p);
                drawn += pass == 0 ? pageDrawn : 0;
            }
        }
        m_vectorVerticesDrawn += unsigned(drawn);
    }
}

} // namespace Vantrel3D::GlobeRuntime
