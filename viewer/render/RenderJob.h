#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderLayerPlanEntry.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel::Viewer::Rendering {

class IRenderBackend;
class RenderJobHost;

// How many pool threads draw a job's tiles, and why.
struct RenderWorkerPlan {
    std::int32_t workers = 1;
    bool gpuCandidate = false;
    bool gpuVectorOnlyWorkers = false;
    std::int32_t gpuVectorWorkerLimit = 1;
    bool gpuReadbackPipelineWorkers = false;
};

// The planning entry of every non-null layer of the context, in layer order.
VANTREL_VIEWER_EXPORT QList<RenderLayerPlanEntry> buildRenderLayerPlanEntries(const RenderJobHost& host,
                                                                              const RenderContext& context);
// Finished tiles are shown before the commit: exactly one visible raster or
// web layer, or any visible vector layer.
VANTREL_VIEWER_EXPORT bool usesProgressivePreview(const QList<RenderLayerPlanEntry>& entries);
// The worker plan for tileCount tiles, given the hardware thread count
// (0 or 1 count as 1).
VANTREL_VIEWER_EXPORT RenderWorkerPlan planRenderWorkers(const RenderContext& context,
                                                         const QList<RenderLayerPlanEntry>& entries,
                                                         std::int32_t tileCount, std::int32_t visibleLayers,
                                                         unsigned hardwareThreads);
// The "render.worker.plan" step detail.
VANTREL_VIEWER_EXPORT QString renderWorkerPlanText(const RenderContext& context, const RenderWorkerPlan& plan);
// "QtPainter", "SkiaCpu", "SkiaGpu" or "Auto".
VANTREL_VIEWER_EXPORT QString renderBackendPreferenceText(std::int32_t preference);

// The body of a render job thread: prepares, plans, runs the tile workers
// on the host's pool and posts the outcome. Never throws: a failure is
// logged and posted as a failure completion.
VANTREL_VIEWER_EXPORT void renderJobBody(const RenderJobStart& start);

// The tile worker one pool thread runs for a job.
VANTREL_VIEWER_EXPORT void renderTileStep(RenderJobShared& job, std::int32_t worker,
                                          std::unique_ptr<IRenderBackend>& backend);

} // namespace Vantrel::Viewer::Rendering
