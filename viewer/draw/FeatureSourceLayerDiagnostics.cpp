#include "viewer/draw/FeatureSourceLayerDiagnostics.h"

#include "viewer/draw/FeatureSourceLayerPass.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Viewer::FeatureSourceLayerDiagnostics {

void writeLayerQueryStart(const FeatureSourceLayerPass& pass)
{
    pass.viewer->writeRenderStepLog(pass.context->generation, QStringLiteral("layer.query.start"), -1,
                                    pass.layer->name());
}

void writeLayerQuerySkip(const FeatureSourceLayerPass& pass)
{
    pass.viewer->writeRenderStepLog(pass.context->generation, QStringLiteral("layer.query.skip"),
                                    pass.layerTimer.elapsed(),
                                    QStringLiteral("%1 empty query extent").arg(pass.layer->name()));
}

void writeLayerCancelled(const FeatureSourceLayerPass& pass)
{
    pass.viewer->writeRenderStepLog(pass.context->generation, QStringLiteral("layer.cancelled"),
                                    pass.layerTimer.elapsed(),
                                    QStringLiteral("%1 processed=%2").arg(pass.layer->name()).arg(pass.candidates));
}

// The remaining records are filled in by the pass diagnostics.
void writeLayerStart(const FeatureSourceLayerPass&) { }
void writeQueryEnd(const FeatureSourceLayerPass&) { }
void writeChunkPlan(const FeatureSourceLayerPass&) { }
void writeClipPolicy(const FeatureSourceLayerPass&) { }
void writeChunkExecuteEnd(const FeatureSourceLayerPass&, FeatureSourceChunkOutcome) { }
void writeLayerEnd(const FeatureSourceLayerPass&) { }
void writeLabelCollectEnd(const FeatureSourceLayerPass&) { }
void writePipelineTiming(const FeatureSourceLayerPass&) { }
void writeGeometryCacheEnd(const FeatureSourceLayerPass&) { }
void writeScreenGeometryBuildEnd(const FeatureSourceLayerPass&) { }
void writePolygonFlushBreakdown(const FeatureSourceLayerPass&) { }
void writeDetailGuard(const FeatureSourceLayerPass&) { }
void writeLayerRenderEnd(const FeatureSourceLayerPass&) { }

} // namespace Vantrel::Viewer::FeatureSourceLayerDiagnostics
