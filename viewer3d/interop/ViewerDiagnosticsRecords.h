#pragma once

#include "viewer3d/viewport/FrameTimeSamples.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// What a controller reports of its window's memory, workload and timing.
// Most values are copies of the viewport's own counters, in the order the
// viewport keeps them.
namespace Vantrel3D {

struct RenderMemoryLimits {
    std::uint64_t combinedGpuBytes = 768ull * 1024 * 1024;
    // CPU copies made while preparing textures.
    std::uint64_t texturePreparationBytes = 256ull * 1024 * 1024;
};

// The callbacks through which scene preparation reserves memory; each may be
// empty.
struct PreparationMemoryHooks {
    // Bytes still available, empty when unknown.
    std::function<std::optional<std::uint64_t>()> available;
    // Holds `bytes` until the returned lease goes.
    std::function<std::shared_ptr<void>(std::uint64_t)> reserve;
    // A shared preparation reservation is held.
    std::function<bool()> sharedReservationHeld;
};

struct RenderDiagnostics {
    QString renderError;
    QString detailImageryError;
    QString pointCloudMessage;
};

struct RenderMemoryDiagnostics {
    std::uint64_t geometryBytes = 0;
    std::uint64_t geometryLimit = 0;
    std::uint64_t geometryPeakBytes = 0;
    std::uint64_t geometryRefusals = 0;
    std::uint64_t imageryBytes = 0;
    std::uint64_t imageryLimit = 0;
    std::uint64_t imageryPeakBytes = 0;
    std::uint64_t imageryRefusals = 0;
    std::uint64_t texturePreparationBytes = 0;
    std::uint64_t texturePreparationPeakBytes = 0;
    std::uint64_t residentTextureBytes = 0;
    std::uint64_t stagingBytes = 0;
    std::uint64_t stagingLimit = 0;
    std::uint64_t stagingPeakBytes = 0;
    std::uint64_t stagingFrames = 0;
    std::uint64_t cpuGeometryRefusals = 0;
    std::uint32_t terrainPacketLimit = 0;
    std::uint32_t terrainPacketUploadSteps = 0;
    std::uint32_t uploadBufferVertexCount = 0;
};

struct RenderWorkloadDiagnostics {
    std::uint64_t completedFrames = 0;
    std::uint64_t recordedFrames = 0;
    std::uint64_t fencedFrames = 0;
    std::uint64_t fencePolls = 0;
    std::uint64_t drawCalls = 0;
    std::uint64_t drawnVertices = 0;
    std::uint64_t abandonedSceneUploads = 0;
    std::uint64_t abandonedStreamedUploads = 0;
    std::uint64_t culledVertices = 0;
    std::uint64_t coarseNodes = 0;
    std::uint64_t coarseInteriorNodes = 0;
    std::uint64_t blendedNodes = 0;
    std::uint64_t vectorRuns = 0;
    std::uint64_t lodScratchBytes = 0;
    std::uint32_t sceneRevision = 0;
    std::uint32_t uploadedRevision = 0;
};

struct PresentationDiagnostics {
    // Empty until the window has a device.
    QString gpuName;
    QSize swapChainImageSize;
    double devicePixelRatio = 1.0;
    int sampleCount = 1;
    // -1 outside a frame.
    int swapChainImageIndex = -1;
    std::uint64_t swapchainGeneration = 0;
    std::uint64_t layerFilters = 0;
    std::uint64_t detailCpuBytes = 0;
    std::uint64_t baseImageryBytes = 0;
    std::uint64_t detailTiles = 0;
    std::uint32_t imageryGeneration = 0;
    bool frameInProgress = false;
    bool waitingForUploadFence = false;
    bool waitingForUpload = false;
    bool animating = false;
    bool gpuTimingAvailable = false;
    bool imageryUploadInFlight = false;
};

struct StreamingDiagnostics {
    std::uint64_t imageryDeferrals = 0;
    std::uint64_t sceneImagerySteps = 0;
    std::uint64_t sceneImageryBytesStaged = 0;
    std::uint64_t staleImageryAborts = 0;
    bool detailComplete = true;
    bool gpuDetail = true;
    bool tileVariant = false;
    bool imageryStreamAttached = false;
    std::uint64_t cachedTileBytes = 0;
    QRect detailSourceRect;
    std::int64_t presentationElapsedMs = 0;
    bool presentationClockRunning = false;
};

// Byte counts of the displayed terrain mesh.
struct TerrainMemoryDiagnostics {
    std::uint64_t vertexReservedBytes = 0;
    std::uint64_t lodReservedBytes = 0;
    std::uint64_t pagedDiskBytes = 0;
    std::uint64_t storedLodBytes = 0;
    std::uint64_t lodUsedBytes = 0;
    std::uint64_t lodUnusedReserveBytes = 0;
    std::uint64_t vectorSourceBytes = 0;
    std::uint64_t sharedSourceReserveBytes = 0;
    std::uint64_t queryGridBytes = 0;
    std::uint64_t hierarchyBytes = 0;
    std::uint64_t visibilityIndexBytes = 0;
    std::uint64_t geometryBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t lodVertexLimitBytes = 0;
    std::uint64_t imageryBytes = 0;
    std::uint64_t meshRevision = 0;
    std::uint64_t meshCpuLimitBytes = 0;
    std::uint64_t viewportCpuGeometryLimit = 0;
    std::uint64_t cpuGeometryRefusals = 0;
    std::uint64_t completedCompactUploads = 0;
    bool pendingCpuCopyRelease = false;
    bool meshBufferRetired = false;
};

struct SourcePreparationDiagnostics {
    std::uint64_t sharedSourceVertexBytes = 0;
    std::uint64_t vectorSourceHeadroomBytes = 0;
    std::uint64_t vectorSourceBudgetBytes = 0;
    // (road + building vertices) x 72.
    std::uint64_t vectorVertexBytes = 0;
    std::uint64_t queryHeadroomBytes = 0;
    std::uint64_t queryBudgetBytes = 0;
    bool sharedSourceCurrent = false;
    bool vectorSourceCurrent = false;
};

struct TimingDiagnostics {
    FrameTimeSamples cpuFrameTimes;
    FrameTimeSamples gpuFrameTimes;
    bool gpuTimingAvailable = false;
    bool timingCollection = false;
    bool stageAttribution = false;
    bool frameContaminated = false;
    QString gpuTimingError;
    QStringList frameStages;
    std::int64_t sinceGpuSampleMs = 0;
    bool gpuSampleClockRunning = false;
    std::uint64_t contaminatedFrames = 0;
    std::uint64_t timingResets = 0;
    std::uint64_t gpuNotReady = 0;
};

} // namespace Vantrel3D
