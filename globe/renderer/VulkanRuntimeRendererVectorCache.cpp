#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/VectorCpuBudget.h"
#include "globe/renderer/VectorDrawChunks.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QVulkanFunctions>
#include <QVulkanWindow>

#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

VulkanRuntimeRenderer::VectorVertex VulkanRuntimeRenderer::capsuleCorner(
    const SegmentRecord& segment, std::uint64_t corner)
{
    // SegmentRecord::corner wraps modulo 6; a renderer asking for a seventh
    // corner has miscounted.
    if (corner >= 6) {
        throw std::out_of_range("Capsule corner");
    }
    return segment.corner(static_cast<std::size_t>(corner));
}

std::shared_ptr<VectorCpuBudget> VulkanRuntimeRenderer::makeVectorCpuBudget()
{
    auto budget = std::make_shared<VectorCpuBudget>();
    budget->root = VectorSourceCacheBudget::sharedCpuRoot();
    return budget;
}

std::vector<std::uint64_t> VulkanRuntimeRenderer::visibleVectorChunks(
    const VectorDrawChunks& chunks, const GlobeVectorMesh& mesh) const
{
    const double ratio = m_window != nullptr ? m_window->devicePixelRatio() : 1.0;
    const int height = m_window != nullptr ? m_window->swapChainImageSize().height() : 1;
    std::array<VectorDrawChunks::Plane, 6> planes{};
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const FrustumPlane& plane = m_frustumPlanes[i];
        planes[i] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.offset};
    }
    return chunks.visibleChunks(planes, m_eye, mesh.style.lineWidth, mesh.style.pointSize, ratio, height);
}

bool VulkanRuntimeRenderer::evictVectorCache()
{
    struct Candidate {
        std::vector<OverlayStorage>* records = nullptr;
        std::size_t record = 0;
        std::size_t buffer = 0;
        std::uint64_t lastUsed = 0;
    };
    std::optional<Candidate> best;
    const auto scan = [&](std::vector<OverlayStorage>& records,
                          const std::vector<std::shared_ptr<const GlobeVectorMesh>>& meshes,
                          const std::vector<std::shared_ptr<VectorDrawChunks>>& chunkLists, bool resident) {
        for (std::size_t r = 0; r < records.size(); ++r) {
            const GlobeVectorMesh* mesh = r < meshes.size() ? meshes[r].get() : nullptr;
            if (mesh == nullptr) {
                continue;
            }
            const std::vector<Buffer>& buffers = records[r].buffers;
            std::vector<bool> protectedBuffers(buffers.size(), false);
            if (mesh->style.opacity > 0.0f) {
                const VectorDrawChunks* chunks = r < chunkLists.size() ? chunkLists[r].get() : nullptr;
                if (chunks == nullptr || !m_options.overlayVisibilityTest) {
                    protectedBuffers.assign(buffers.size(), true);
                } else {
                    for (std::uint64_t visible : visibleVectorChunks(*chunks, *mesh)) {
                        if (visible < protectedBuffers.size()) {
                            protectedBuffers[static_cast<std::size_t>(visible)] = true;
                        }
                    }
                }
            }
            for (std::size_t b = 0; b < buffers.size(); ++b) {
                if (protectedBuffers[b] || buffers[b].buffer == VK_NULL_HANDLE
                    || (resident && m_pinnedOverlayBuffers.count({r, b}) != 0)) {
                    continue;
                }
                if (!best || buffers[b].lastUsedFrame < best->lastUsed) {
                    best = Candidate{&records, r, b, buffers[b].lastUsedFrame};
                }
            }
        }
    };
    scan(m_overlays, m_overlayMeshes, m_overlayChunks, true);
    scan(m_layerRecords, m_vectorLayers, m_layerChunks, false);
    if (!best) {
        return false;
    }
    Buffer& slot = (*best->records)[best->record].buffers[best->buffer];
    if (best->records == &m_overlays) {
        // Frames in flight may still draw it.
        RetiredResource retired;
        retired.buffer = slot;
        retired.retiredFrame = m_frameCount;
        m_retired.push_back(std::move(retired));
        slot = Buffer{};
    } else {
        destroyBuffer(slot);
    }
    ++m_vectorEvictions;
    return true;
}

void VulkanRuntimeRenderer::releaseVectorCache()
{
    for (std::vector<OverlayStorage>* records : {&m_overlays, &m_layerRecords}) {
        for (OverlayStorage& record : *records) {
            for (Buffer& buffer : record.buffers) {
                destroyBuffer(buffer);
            }
        }
    }
    for (RetiredResource& retired : m_retired) {
        destroyRetired(retired);
    }
    m_retired.clear();
}

} // namespace Vantrel3D::GlobeRuntime
