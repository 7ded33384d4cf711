#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerTileResult.h"
#include "viewer/render/RenderTile.h"
#include "viewer/render/RenderTileProgress.h"

#include <QList>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Vantrel::Viewer::Rendering {

class RenderJobHost;

// What a job is started with; owned by the job thread.
struct RenderJobStart {
    RenderJobHost* host = nullptr;
    RenderContext context;
    bool hasVisibleLayers = false;
};

// State of one job shared by all its tile workers. Lives on the job thread's
// stack while the pool runs the workers.
struct RenderJobShared {
    RenderJobHost* host = nullptr;
    RenderContext context;
    QList<QRect> tiles;
    bool layerParallel = false;
    RenderLayerTilePlan plan;
    QList<RenderLayerTileResult> schedulerResults;
    bool progressivePreview = false;
    std::atomic<std::int32_t>* nextTile = nullptr;
    QList<RenderTile>* results = nullptr;
    std::mutex* resultsMutex = nullptr;
    std::shared_ptr<std::atomic<bool>> backendReported = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> tilesComplete = std::make_shared<std::atomic<bool>>(true);
    RenderTileProgress progress;
};

// What the GUI thread receives when the pool run has returned.
struct RenderJobOutcome {
    RenderJobHost* host = nullptr;
    RenderContext context;
    std::int64_t elapsedMs = 0;
    std::int32_t expectedTiles = 0;
    QList<RenderTile> results;
    std::shared_ptr<std::atomic<bool>> tilesComplete;
    bool hasVisibleLayers = false;
};

} // namespace Vantrel::Viewer::Rendering
