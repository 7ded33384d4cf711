#pragma once

#include "viewer/render/RenderLayerMetrics.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>

namespace Vantrel::Viewer::Rendering {

// Per-job metrics shared by the job, its workers, the commit and the metrics
// overlay. Every field is read and written only while holding `mutex`.
struct RenderMetrics {
    std::mutex mutex;
    QList<RenderLayerMetrics> layers;
    std::int64_t totalMs = 0;
    std::int32_t generation = 0;
    std::int32_t tileCount = 0;
    std::int32_t completedTiles = 0;
    std::int32_t workerCount = 0;
    std::int32_t layerCount = 0;
    std::int32_t visibleLayerCount = 0;
    std::int32_t layerTileJobCount = 0;
    std::int32_t composeJobCount = 0;
    std::int32_t overlayJobCount = 0;
    std::int32_t layerTileSchedulerDispatchCount = 0;
    std::int32_t layerTileSchedulerJobCount = 0;
    std::int32_t layerTileSchedulerComposeCount = 0;
    std::int32_t layerTileSchedulerCancelledJobCount = 0;
    std::int32_t layerTileParallelDispatchCount = 0;
    std::int32_t layerTileParallelJobCount = 0;
    std::int32_t layerTileParallelBackendFallbackCount = 0;
    std::int32_t layerTileParallelCancelledJobCount = 0;
    std::int32_t gpuReadbackQueuedCount = 0;
    std::int32_t gpuReadbackCompletedCount = 0;
    std::int32_t gpuReadbackFailedCount = 0;
    std::int32_t gpuReadbackMaxPending = 0;
    std::int32_t gpuReadbackReadyDrainCount = 0;
    std::int32_t gpuReadbackPendingLimitDrainCount = 0;
    std::int32_t gpuReadbackWorkerFinishDrainCount = 0;
    std::int64_t gpuReadbackQueueMs = 0;
    std::int64_t gpuReadbackWaitMs = 0;
    std::int64_t gpuReadbackPendingMs = 0;
    std::int64_t gpuReadbackMaxPendingMs = 0;
    std::int32_t gpuReadbackPendingSampleCount = 0;
    std::int32_t featureCount = 0;
    std::int32_t drawnFeatureCount = 0;
    std::int32_t skippedFeatureCount = 0;
    QString backendPreference;
    QString backend;
    QString backendDiagnostic;
    QString backendFallbackReason;
    bool backendHardware = false;
    bool backendFallback = false;
    bool hardwareRequested = false;
    bool preview = false;
    bool cancelled = false;
};

} // namespace Vantrel::Viewer::Rendering
