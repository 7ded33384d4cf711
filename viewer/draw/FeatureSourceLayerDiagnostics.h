#pragma once

#include "vantrel.viewer_export.h"

#include <QtGlobal>

// Library-internal: the diagnostic records of a feature-source layer pass,
// one writer per record, called at the pass's fixed moments. They only read
// the pass and never change what is drawn.
namespace Vantrel::Viewer {

struct FeatureSourceLayerPass;

enum class FeatureSourceChunkOutcome {
    Completed,
    CancelledInChunk,
    CancelledBeforeFinalFlush,
};

namespace FeatureSourceLayerDiagnostics {

void writeLayerQueryStart(const FeatureSourceLayerPass& pass);
void writeLayerQuerySkip(const FeatureSourceLayerPass& pass);
void writeLayerStart(const FeatureSourceLayerPass& pass);
void writeQueryEnd(const FeatureSourceLayerPass& pass);
void writeChunkPlan(const FeatureSourceLayerPass& pass);
void writeClipPolicy(const FeatureSourceLayerPass& pass);
void writeChunkExecuteEnd(const FeatureSourceLayerPass& pass, FeatureSourceChunkOutcome outcome);
// The worker's stop inside a chunk, and the pass's stop before the final flush.
void writeLayerCancelled(const FeatureSourceLayerPass& pass);
void writeLayerCancelledBeforeFinalFlush(const FeatureSourceLayerPass& pass);
void writeLayerEnd(const FeatureSourceLayerPass& pass);
void writeLabelCollectEnd(const FeatureSourceLayerPass& pass);
void writePipelineTiming(const FeatureSourceLayerPass& pass);
// Takes the layer time as given, so the slow-pass threshold can be checked exactly.
void writePipelineTiming(const FeatureSourceLayerPass& pass, qint64 elapsed);
void writeGeometryCacheEnd(const FeatureSourceLayerPass& pass);
// The cache is read through readCache, and only when the record is written;
// the caller hands in the reader so that these writers need not know the worker.
using ScreenGeometryCacheReader = void (*)(const FeatureSourceLayerPass& pass, int& entries, int& totalCost,
                                           int& maxCost);
void writeScreenGeometryBuildEnd(const FeatureSourceLayerPass& pass, ScreenGeometryCacheReader readCache);
void writePolygonFlushBreakdown(const FeatureSourceLayerPass& pass);
void writeDetailGuard(const FeatureSourceLayerPass& pass);
void writeLayerRenderEnd(const FeatureSourceLayerPass& pass);

// Off only in benchmarks: every writer returns at once, as if the records were
// compiled out, so their share of a pass can be measured in one program.
VANTREL_VIEWER_EXPORT void setWritersEnabled(bool enabled);

} // namespace FeatureSourceLayerDiagnostics
} // namespace Vantrel::Viewer
