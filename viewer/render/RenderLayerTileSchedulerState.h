#pragma once

#include <QList>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// Which layer tile jobs and compose jobs of a plan are pending, done, ready
// or blocked; recomputed from the plan and the result slots when needed.
struct RenderLayerTileSchedulerState {
    std::int32_t layerTileJobs = 0;
    std::int32_t pendingLayerTileJobs = 0;
    std::int32_t completedLayerTileJobs = 0;
    std::int32_t renderedLayerTileJobs = 0;
    std::int32_t skippedLayerTileJobs = 0;
    std::int32_t cancelledLayerTileJobs = 0;
    std::int32_t failedLayerTileJobs = 0;
    std::int32_t composeJobs = 0;
    std::int32_t readyComposeJobs = 0;
    std::int32_t blockedComposeJobs = 0;
    std::int32_t invalidComposeDependencies = 0;
    QList<std::int32_t> readyJobs;
    QList<std::int32_t> readyComposes;
    QList<std::int32_t> blockedComposes;
};

} // namespace Vantrel::Viewer::Rendering
