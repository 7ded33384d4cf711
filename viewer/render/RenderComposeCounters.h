#pragma once

#include "vantrel.viewer_export.h"

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

struct RenderMetrics;

// Counters of the compose scheduler of one tile. Written only by the thread
// that runs the scheduler (dispatched jobs report through their outcomes).
struct RenderComposeCounters {
    std::int32_t schedulerDispatches = 0;
    std::int32_t executedJobs = 0;
    std::int32_t composes = 0;
    std::int32_t parallelDispatches = 0;
    std::int32_t parallelLayerTileJobs = 0;
    std::int32_t cacheEligibleLayers = 0;
    std::int32_t cacheHitLayers = 0;
    std::int32_t cacheStoreLayers = 0;
    std::int32_t offscreenRenderedLayers = 0;
    std::int32_t externalIncompleteLayers = 0;
    std::int32_t parallelBackendFallbacks = 0;
    bool allExternalComplete = true;
    std::int32_t renderedLayers = 0;
    std::int32_t skippedLayers = 0;
    std::int32_t cancelledLayers = 0;
    std::int32_t failedLayers = 0;
};

// Counts one executed layer tile job by its terminal state (1 rendered,
// 2 skipped, 3 cancelled, 4 failed; any other state is not counted).
VANTREL_VIEWER_EXPORT void countLayerTileState(RenderComposeCounters& counters, std::int32_t state);

// Adds a finished tile's compose counters to the frame metrics, under the
// metrics' mutex; the parallel figures only when the tile dispatched at all.
VANTREL_VIEWER_EXPORT void addComposeMetrics(RenderMetrics* metrics, const RenderComposeCounters& counters);

} // namespace Vantrel::Viewer::Rendering
