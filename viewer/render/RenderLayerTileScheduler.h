#pragma once

#include "viewer/render/LayerTileParallelDecision.h"
#include "viewer/render/RenderComposeResult.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerTileResult.h"
#include "viewer/render/RenderLayerTileSchedulerState.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

struct RenderBackendCapabilities;
struct RenderContext;

// Pure functions of the layer-tile scheduler: they read only their
// arguments; the caller owns the plan and the result slots.

// The colour a tile is composed on; transparent wins over the colour.
struct ComposeBackground {
    QColor color;
    bool transparent = false;
};

// A pending result that carries the job's indexes, rectangle, name and kind.
VANTREL_VIEWER_EXPORT RenderLayerTileResult layerTileResultForJob(const RenderLayerTileJob& job);
VANTREL_VIEWER_EXPORT QList<RenderLayerTileResult> makeLayerTileResultSlots(const RenderLayerTilePlan& plan);
VANTREL_VIEWER_EXPORT RenderLayerTileSchedulerState
buildLayerTileSchedulerState(const RenderLayerTilePlan& plan, const QList<RenderLayerTileResult>& results);
VANTREL_VIEWER_EXPORT RenderLayerTileSchedulerState makeInitialLayerTileSchedulerState(const RenderLayerTilePlan& plan);
VANTREL_VIEWER_EXPORT bool composeJobInputsReady(const RenderComposeJob& job,
                                                 const QList<RenderLayerTileResult>& results,
                                                 std::int32_t* pendingOut = nullptr,
                                                 std::int32_t* invalidOut = nullptr);
VANTREL_VIEWER_EXPORT QList<std::int32_t> pendingComposeInputs(const RenderComposeJob& job,
                                                               const QList<RenderLayerTileResult>& results);
VANTREL_VIEWER_EXPORT LayerTileParallelDecision decideLayerTileParallelism(const RenderContext& context,
                                                                          const RenderBackendCapabilities& capabilities,
                                                                          std::int32_t readyJobs);
VANTREL_VIEWER_EXPORT RenderComposeResult composeLayerTileResults(const RenderComposeJob& job,
                                                                 const QList<RenderLayerTileResult>& results,
                                                                 const ComposeBackground& background);
VANTREL_VIEWER_EXPORT QString layerTileSchedulerStateText(const RenderLayerTileSchedulerState& state);
VANTREL_VIEWER_EXPORT QString composeJobDependencyText(const RenderComposeJob& job,
                                                       const QList<RenderLayerTileResult>& results);

namespace Detail {
// The decision with the machine's thread count given (0 or 1 count as 1),
// so that the rules can be checked on any machine.
VANTREL_VIEWER_EXPORT LayerTileParallelDecision decideLayerTileParallelism(const RenderContext& context,
                                                                          const RenderBackendCapabilities& capabilities,
                                                                          std::int32_t readyJobs,
                                                                          unsigned hardwareConcurrency);
} // namespace Detail

} // namespace Vantrel::Viewer::Rendering
