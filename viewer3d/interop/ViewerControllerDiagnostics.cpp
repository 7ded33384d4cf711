// Render memory limits, preparation hooks and the window's diagnostics.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/LodStorageReport.h"
#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <QVulkanInstance>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t renderLimitMinimum = 1ull << 20;
constexpr std::uint64_t renderLimitMaximum = 1ull << 40;
constexpr std::uint64_t diagnosticVertexBytes = sizeof(TerrainVertex);

std::uint64_t addRetainedBytes(std::uint64_t sum, std::uint64_t term)
{
    std::uint64_t result = 0;
    if (__builtin_add_overflow(sum, term, &result))
        throw std::runtime_error("CPU terrain reservation overflow.");
    return result;
}

bool viewportHoldsImagery(const VulkanViewport& window)
{
    return !window.scene.mesh.imagery.isNull() || !window.imagery.detailImage.isNull()
        || !window.imagery.detailTiles.empty();
}

} // namespace

void ViewerController::setRenderMemoryLimits(const RenderMemoryLimits& limits)
{
    VulkanViewport& window = viewport();
    for (const std::uint64_t value : {limits.combinedGpuBytes, limits.texturePreparationBytes}) {
        if (value < renderLimitMinimum || value > renderLimitMaximum)
            throw std::invalid_argument("Render memory limits must be between 1 MiB and 1 TiB");
    }
    ViewportMemory& memory = window.memory;
    const bool grew = limits.combinedGpuBytes > memory.combinedGpuLimit;
    memory.combinedGpuLimit = limits.combinedGpuBytes;
    memory.texturePreparationLimit = limits.texturePreparationBytes;
    // A new imagery generation makes the next frame admit the imagery again,
    // now under the larger budget.
    if (grew && viewportHoldsImagery(window))
        ++window.imagery.detailRevision;
    window.requestUpdate();
}

RenderMemoryLimits ViewerController::renderMemoryLimits() const
{
    const ViewportMemory& memory = viewport().memory;
    return {memory.combinedGpuLimit, memory.texturePreparationLimit};
}

void ViewerController::setPreparationMemoryHooks(PreparationMemoryHooks hooks)
{
    ViewportMemory& memory = viewport().memory;
    memory.preparationAvailable = std::move(hooks.available);
    memory.preparationReserve = std::move(hooks.reserve);
    memory.sharedPreparationHeld = std::move(hooks.sharedReservationHeld);
}

std::uint64_t ViewerController::retainedLoadGeometryBytes() const
{
    const VulkanViewport& window = viewport();
    std::uint64_t sum = terrainCpuBytes(window.scene.mesh);
    sum = addRetainedBytes(sum, window.imageryCpuReservationBytes());
    sum = addRetainedBytes(sum, window.imagery.retainedGeometryBytes);
    return addRetainedBytes(sum, window.memory.texturePreparationBytes);
}

RenderDiagnostics ViewerController::renderDiagnostics() const
{
    const VulkanViewport& window = viewport();
    return {window.diagnostics.renderError, window.imagery.errorText, window.models.pointCloud.message};
}

RenderMemoryDiagnostics ViewerController::renderMemoryDiagnostics() const
{
    const ViewportMemory& m = viewport().memory;
    RenderMemoryDiagnostics d;
    d.geometryBytes = m.geometryBytes;
    d.geometryLimit = m.geometryLimit;
    d.geometryPeakBytes = m.geometryPeakBytes;
    d.geometryRefusals = m.geometryRefusals;
    d.imageryBytes = m.imageryBytes;
    d.imageryLimit = m.imageryLimit;
    d.imageryPeakBytes = m.imageryPeakBytes;
    d.imageryRefusals = m.imageryRefusals;
    d.texturePreparationBytes = m.texturePreparationBytes;
    d.texturePreparationPeakBytes = m.texturePreparationPeakBytes;
    d.residentTextureBytes = m.residentTextureBytes;
    d.stagingBytes = m.frameTransferBytes;
    d.stagingLimit = m.frameTransferLimit;
    d.stagingPeakBytes = m.frameTransferPeakBytes;
    d.stagingFrames = m.frameTransferFrames;
    d.cpuGeometryRefusals = m.cpuGeometryRefusals;
    d.terrainPacketLimit = m.terrainPacketLimit;
    d.terrainPacketUploadSteps = m.terrainPacketUploadSteps;
    d.uploadBufferVertexCount = m.uploadBufferVertexCount;
    return d;
}

RenderWorkloadDiagnostics ViewerController::renderWorkloadDiagnostics() const
{
    const VulkanViewport& window = viewport();
    const ViewportDiagnostics& g = window.diagnostics;
    RenderWorkloadDiagnostics d;
    d.completedFrames = g.completedFrames;
    d.recordedFrames = g.recordedFrames;
    d.fencedFrames = g.fencedFrames;
    d.fencePolls = g.fencePolls;
    d.drawCalls = g.frameDrawCalls;
    d.drawnVertices = g.frameDrawnVertices;
    d.abandonedSceneUploads = g.abandonedSceneUploads;
    d.abandonedStreamedUploads = g.abandonedStreamedUploads;
    d.culledVertices = g.culledVertices;
    d.coarseNodes = g.coarseNodes;
    d.coarseInteriorNodes = g.coarseInteriorNodes;
    d.blendedNodes = g.blendedNodes;
    d.vectorRuns = g.vectorRuns;
    d.lodScratchBytes = g.lodScratchBytes;
    d.sceneRevision = window.scene.revision;
    d.uploadedRevision = window.geometryUpload.uploadedRevision;
    return d;
}

PresentationDiagnostics ViewerController::presentationDiagnostics() const
{
    VulkanViewport& window = viewport();
    PresentationDiagnostics d;
    const QVulkanInstance* instance = window.vulkanInstance();
    // isValid: the device, and with it the physical device, exists.
    if (instance && instance->isValid() && window.isValid()) {
        if (const VkPhysicalDeviceProperties* properties = window.physicalDeviceProperties()) {
            const char* name = properties->deviceName;
            d.gpuName = QString::fromUtf8(name, qsizetype(strnlen(name, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE)));
        }
        d.swapChainImageSize = window.swapChainImageSize();
        d.sampleCount = int(window.sampleCountFlagBits());
    }
    d.devicePixelRatio = window.devicePixelRatio();
    if (window.diagnostics.frameInProgress)
        d.swapChainImageIndex = window.currentSwapChainImageIndex();
    d.swapchainGeneration = window.diagnostics.swapchainGeneration;
    d.layerFilters = std::uint64_t(window.presentation.filters.size());
    d.detailCpuBytes = window.detailCpuBytes();
    d.baseImageryBytes = std::uint64_t(window.scene.mesh.imagery.sizeInBytes());
    d.detailTiles = window.imagery.detailTiles.size();
    d.imageryGeneration = window.imagery.detailRevision;
    d.frameInProgress = window.diagnostics.frameInProgress;
    d.waitingForUploadFence = window.diagnostics.waitingForUploadFence;
    d.waitingForUpload = window.diagnostics.waitingForUpload;
    d.animating = window.diagnostics.animating;
    d.gpuTimingAvailable = window.diagnostics.gpuTimingAvailable;
    d.imageryUploadInFlight = window.imagery.uploadInFlight;
    return d;
}

StreamingDiagnostics ViewerController::streamingDiagnostics() const
{
    const VulkanViewport& window = viewport();
    const ViewportImagery& imagery = window.imagery;
    StreamingDiagnostics d;
    d.imageryDeferrals = imagery.imageryDeferrals;
    d.sceneImagerySteps = imagery.sceneImagerySteps;
    d.sceneImageryBytesStaged = imagery.sceneImageryBytesStaged;
    d.staleImageryAborts = imagery.staleImageryAborts;
    d.detailComplete = imagery.detailComplete;
    d.gpuDetail = imagery.gpuDetail;
    d.tileVariant = imagery.tileVariant;
    d.imageryStreamAttached = bool(imagery.reservationCallback);
    d.cachedTileBytes = imagery.cachedTileBytes;
    d.detailSourceRect = imagery.detailSourceRect;
    const QElapsedTimer& clock = window.diagnostics.presentationClock;
    d.presentationClockRunning = clock.isValid();
    d.presentationElapsedMs = clock.isValid() ? clock.elapsed() : 0;
    return d;
}

TerrainMemoryDiagnostics ViewerController::terrainMemoryDiagnostics() const
{
    const VulkanViewport& window = viewport();
    const TerrainMesh& mesh = window.scene.mesh;
    TerrainMemoryDiagnostics d;
    d.vertexReservedBytes = mesh.vertices.capacity() * diagnosticVertexBytes;
    d.lodReservedBytes = mesh.lodVertices.capacity() * diagnosticVertexBytes;
    d.pagedDiskBytes = mesh.lodSourceVertexBytes;
    d.storedLodBytes = mesh.lodSourceVertexBytes != 0
        ? mesh.lodSourceVertexBytes
        : std::uint64_t(mesh.lodResidentCount ? *mesh.lodResidentCount : mesh.lodVertices.size())
            * diagnosticVertexBytes;
    d.lodUsedBytes = mesh.lodVertices.size() * diagnosticVertexBytes;
    d.lodUnusedReserveBytes = d.lodReservedBytes - d.lodUsedBytes;
    d.vectorSourceBytes = mesh.vectorSource ? mesh.vectorSource->vertices.capacity() * diagnosticVertexBytes : 0;
    d.sharedSourceReserveBytes = mesh.fallbackVertices ? mesh.fallbackVertices->capacity() * diagnosticVertexBytes : 0;
    d.queryGridBytes = mesh.clearance ? mesh.clearance->cpuBytes() : 0;
    d.hierarchyBytes = terrainHierarchyCpuBytes(mesh);
    d.visibilityIndexBytes = mesh.visibilityIndex ? mesh.visibilityIndex->cpuBytes() : 0;
    d.geometryBytes = terrainGeometryCpuBytes(mesh);
    d.totalBytes = terrainCpuBytes(mesh);
    d.lodVertexLimitBytes = mesh.lodVertexLimitBytes;
    d.imageryBytes = std::uint64_t(mesh.imagery.sizeInBytes());
    d.meshRevision = mesh.revision;
    d.meshCpuLimitBytes = mesh.cpuBudgetBytes;
    d.viewportCpuGeometryLimit = window.memory.cpuGeometryLimit;
    d.cpuGeometryRefusals = window.memory.cpuGeometryRefusals;
    d.completedCompactUploads = window.geometryUpload.completedCompactUploads;
    d.pendingCpuCopyRelease = window.scene.pendingCpuCopyRelease;
    d.meshBufferRetired = window.geometryUpload.meshBufferRetired;
    return d;
}

SourcePreparationDiagnostics ViewerController::sourcePreparationDiagnostics() const
{
    const TerrainMesh& mesh = viewport().scene.mesh;
    SourcePreparationDiagnostics d;
    d.sharedSourceVertexBytes = mesh.fallbackVertices ? mesh.fallbackVertices->size() * diagnosticVertexBytes : 0;
    d.vectorSourceHeadroomBytes = mesh.vectorSourceHeadroomBytes;
    d.vectorSourceBudgetBytes = mesh.vectorSourceBudgetBytes;
    d.vectorVertexBytes = (std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount) * diagnosticVertexBytes;
    d.queryHeadroomBytes = mesh.queryHeadroomBytes;
    d.queryBudgetBytes = mesh.queryBudgetBytes;
    d.sharedSourceCurrent = retainedSourceCurrent(mesh);
    d.vectorSourceCurrent = vectorSourceCurrent(mesh);
    return d;
}

TimingDiagnostics ViewerController::timingDiagnostics() const
{
    const ViewportDiagnostics& g = viewport().diagnostics;
    TimingDiagnostics d;
    d.cpuFrameTimes = g.cpuFrameTimes;
    d.gpuFrameTimes = g.gpuFrameTimes;
    d.gpuTimingAvailable = g.gpuTimingAvailable;
    d.timingCollection = g.timingCollection;
    d.stageAttribution = g.stageAttribution;
    d.frameContaminated = g.frameContaminated;
    d.gpuTimingError = g.gpuTimingError;
    d.frameStages = g.frameStages;
    d.gpuSampleClockRunning = g.lastGpuSampleClock.isValid();
    d.sinceGpuSampleMs = d.gpuSampleClockRunning ? g.lastGpuSampleClock.elapsed() : 0;
    d.contaminatedFrames = g.contaminatedFrames;
    d.timingResets = g.timingResetCount;
    d.gpuNotReady = g.gpuNotReadyCount;
    return d;
}

void ViewerController::setTimingCollection(bool collect, bool attributeStages)
{
    VulkanViewport& window = viewport();
    window.diagnostics.timingCollection = collect;
    window.diagnostics.stageAttribution = attributeStages;
    window.resetTimingSamples();
}

void ViewerController::resetTimingSamples()
{
    viewport().resetTimingSamples();
}

QJsonObject ViewerController::lodStorageDiagnostics() const
{
    return lodStorageReport(viewport().scene.mesh);
}

} // namespace Vantrel3D
