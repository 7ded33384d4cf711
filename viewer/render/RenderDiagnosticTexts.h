#pragma once

#include "viewer/render/RenderGraph.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Viewer::Rendering {

// Summary of a layer tile plan for the step log.
VANTREL_VIEWER_EXPORT QString layerTilePlanText(const RenderLayerTilePlan& plan);
// The "render.graph" step detail of one decision.
VANTREL_VIEWER_EXPORT QString renderGraphDecisionText(const QString& event, const RenderGraphDecision& decision,
                                                      const RenderGraphInput& input);

} // namespace Vantrel::Viewer::Rendering
