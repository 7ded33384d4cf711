#pragma once

#include "viewer/render/LayerTileParallelDecision.h"
#include "viewer/render/RenderComposeCounters.h"
#include "viewer/render/RenderLayerTileJobOutcome.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerTileResult.h"
#include "vantrel.viewer_export.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::Viewer::Rendering {

class IRenderBackend;
struct RenderContext;

// Everything the parallel dispatch of one tile's ready layer tile jobs reads
// and writes. The plan, the tile context and the compose back end are shared
// read-only by the dispatch threads; the result slots and the counters are
// written only by the dispatching thread, after each batch has joined.
struct RenderLayerTileParallelDispatch {
    using RenderOffscreen =
        std::function<RenderLayerTileResult(IRenderBackend&, const RenderLayerTileJob&, const RenderContext&)>;
    using CancelTest = std::function<bool(const RenderContext&)>;
    using StepLog = std::function<void(int generation, const QString& step, qint64 elapsedMs, const QString& detail)>;

    QList<std::int32_t> readyJobs;
    LayerTileParallelDecision decision;
    std::int32_t tileIndex = -1;
    const IRenderBackend* composeBackend = nullptr;
    const RenderLayerTilePlan* plan = nullptr;
    const RenderContext* tileContext = nullptr;
    QList<RenderLayerTileResult>* results = nullptr;
    RenderComposeCounters* counters = nullptr;
    const QElapsedTimer* composeTimer = nullptr;

    // Filled by the viewer's compose scheduler: renders one layer of one tile
    // into its own image, and tells whether the frame was superseded.
    RenderOffscreen renderLayerTileOffscreen;
    CancelTest isRenderCancelled;
    // The viewer's step log; nothing is written when empty.
    StepLog writeStep;
};

// Renders the ready jobs in batches of the decision's worker count, one
// short-lived thread (with a back end of its own) per job, and folds each
// batch into the slots and counters. Stops after a batch that saw a
// cancelled layer or a superseded frame.
VANTREL_VIEWER_EXPORT void dispatchParallelLayerTiles(RenderLayerTileParallelDispatch& dispatch);

// Runs one layer tile job with the given back end (none: a failed outcome).
VANTREL_VIEWER_EXPORT RenderLayerTileJobOutcome executeLayerTileJob(const RenderLayerTileParallelDispatch& dispatch,
                                                                    std::int32_t jobIndex, IRenderBackend* backend);

namespace Detail {
// Called before each dispatch thread is started, with the job's position in
// its batch; a hook that throws stands for a thread the system refused.
using LayerTileThreadStartHook = std::function<void(int position)>;
VANTREL_VIEWER_EXPORT void setLayerTileThreadStartHook(LayerTileThreadStartHook hook);
} // namespace Detail

} // namespace Vantrel::Viewer::Rendering
