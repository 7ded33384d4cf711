// The vector layers a host hands over, the draw ranges of the static globe
// vectors, and the counters and texts the host reads to see whether the
// vector scene is still settling. The getters do no work.

#include "globe/renderer/VectorCpuBudget.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <QVulkanWindow>

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::setVectorLayers(std::vector<std::shared_ptr<const GlobeVectorMesh>> layers)
{
    m_vectorLayers = std::move(layers);
    m_vectorDirty = true;
    if (m_window != nullptr) {
        m_window->requestUpdate();
    }
}

void VulkanRuntimeRenderer::setVectorVisibility(bool firstRange, bool secondRange)
{
    m_options.vectorFirstRangeVisible = firstRange;
    m_options.vectorSecondRangeVisible = secondRange;
    if (m_window != nullptr) {
        m_window->requestUpdate();
    }
}

std::uint64_t VulkanRuntimeRenderer::vectorAllocatedBytes() const { return m_vectorGpuUsage.bytes; }
std::uint64_t VulkanRuntimeRenderer::vectorPeakAllocatedBytes() const { return m_vectorGpuUsage.peakBytes; }
std::uint64_t VulkanRuntimeRenderer::vectorCpuBytes() const { return m_vectorCpuBudget->usedBytes; }
std::uint64_t VulkanRuntimeRenderer::vectorCpuPeakBytes() const { return m_vectorCpuBudget->peakBytes; }
std::uint64_t VulkanRuntimeRenderer::vectorCacheHits() const { return m_vectorCacheHits; }
std::uint64_t VulkanRuntimeRenderer::vectorEvictions() const { return m_vectorEvictions; }
std::uint64_t VulkanRuntimeRenderer::vectorReusedBuffers() const { return m_vectorReusedBuffers; }
std::uint64_t VulkanRuntimeRenderer::vectorUploadedVertices() const { return m_vectorUploadedVertices; }
std::uint64_t VulkanRuntimeRenderer::vectorCpuReusedVertices() const { return m_vectorCpuReusedVertices; }
std::uint64_t VulkanRuntimeRenderer::vectorDrapedVertices() const { return m_vectorDrapedVertices; }
std::uint64_t VulkanRuntimeRenderer::vectorResidentBytes() const { return m_residentBytes; }
std::uint64_t VulkanRuntimeRenderer::vectorGpuUploadPeak() const { return m_vectorUploadPeak; }
std::uint64_t VulkanRuntimeRenderer::vectorChunksDrawn() const { return m_chunksDrawn; }
std::uint64_t VulkanRuntimeRenderer::vectorChunksTotal() const { return m_chunksTotal; }
std::uint64_t VulkanRuntimeRenderer::vectorUploadPeakVertices() const { return m_vectorUploadPeakVertices; }
std::uint64_t VulkanRuntimeRenderer::vectorTerrainCertificateReuses() const
{
    return m_vectorTerrainCertificateReuses;
}
unsigned VulkanRuntimeRenderer::vectorVerticesDrawn() const { return m_vectorVerticesDrawn; }

bool VulkanRuntimeRenderer::vectorUploadPending() const
{
    // A generation that kept work across a camera move still has its
    // catch-up to run.
    return m_vectorBuilding || m_vectorDirty || m_vectorPending || m_vectorCatchUp;
}

QString VulkanRuntimeRenderer::vectorBudgetStatus() const { return m_vectorBudgetStatus; }

QString VulkanRuntimeRenderer::vectorPreparationStatus() const
{
    const auto flag = [](bool value) { return QString::number(value ? 1 : 0); };
    return QStringLiteral("layer=%1/%2 vertex=%3 dirtyRestarts=%4 terrainRestarts=%5 building=%6 gpuPending=%7 "
                          "gpuAllocations=%8/%9")
               .arg(QString::number(m_buildLayer), QString::number(m_vectorLayers.size()),
                   QString::number(m_buildVertex), QString::number(m_vectorDirtyRestarts),
                   QString::number(m_vectorTerrainRestarts), flag(m_vectorBuilding), flag(m_vectorPending),
                   QString::number(m_vectorGpuUsage.count), QString::number(m_options.vectorGpuAllocationLimit))
        + QStringLiteral(" prefixResumes=%1").arg(m_vectorPrefixResumes)
        + QStringLiteral(" prepareAttemptVertices[new/cold/noJournal/changed]=%1/%2/%3/%4")
              .arg(QString::number(m_vectorPrepareAttempts.fresh), QString::number(m_vectorPrepareAttempts.cold),
                  QString::number(m_vectorPrepareAttempts.noJournal),
                  QString::number(m_vectorPrepareAttempts.changed));
}

} // namespace Vantrel3D::GlobeRuntime
