// One pass over a layer read through its feature source: query, chunk plan,
// record ranges through the chunk worker, final flushes and metrics.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/draw/FeatureSourceChunkWorker.h"
#include "viewer/draw/FeatureSourceLayerDiagnostics.h"
#include "viewer/draw/FeatureSourceLayerPass.h"
#include "viewer/draw/LabelBudgets.h"
#include "viewer/draw/StyleColors.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderBackendKind.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Vantrel::Viewer {

namespace {

namespace Diagnostics = FeatureSourceLayerDiagnostics;

constexpr int ContinuityRecordLimit = 250000;
constexpr int ProviderPointReserveLimit = 250000;

double queryRatio(double layerSide, double viewSide)
{
    return viewSide > 0.0 ? std::abs(layerSide) / std::abs(viewSide) : 0.0;
}

// Map units per pixel in the layer's units: the view's tolerance scaled by
// how much larger the view's window is in the layer's units. The window is
// taken before it is cut to the layer's extent, which would shrink the
// ratio for any layer smaller than the view. `layerWindow` is the frame's
// extent in the layer's units, so it is compared with the frame's extent: a
// tile's query extent is a fraction of the frame and would inflate the
// ratio, collapsing polygons in tiles that the whole frame fills.
double requestUnitsPerPixel(const GisExtent& layerWindow, const Rendering::RenderContext& context)
{
    double unitsPerPixel = context.scale > 0.0 ? 1.0 / context.scale : 0.0;
    const GisExtent& view = context.extent;
    if (!layerWindow.isEmpty() && !view.isEmpty()) {
        const double r = std::max(queryRatio(layerWindow.width(), std::abs(view.width())),
                                  queryRatio(layerWindow.height(), std::abs(view.height())));
        if (std::isfinite(r) && r > 0.0)
            unitsPerPixel *= r;
    }
    return unitsPerPixel;
}

void prefetchLabelValues(FeatureSourceLayerPass& pass)
{
    QList<int> ids;
    if (pass.distributed) {
        ids.reserve(pass.labelLimit);
        for (int i = 0; i < pass.records; ++i) {
            if (isDistributedLabelRecord(i, pass.records, pass.labelLimit))
                ids.append(pass.recordIds[i]);
        }
    } else {
        ids = pass.recordIds;
    }
    QElapsedTimer timer;
    timer.start();
    pass.source->prefetchAttributeValues(ids, pass.labelSettings.fieldName());
    if (!pass.labelSettings.priorityFieldName().trimmed().isEmpty())
        pass.source->prefetchAttributeValues(ids, pass.labelSettings.priorityFieldName());
    pass.labelPrefetchNs = timer.nsecsElapsed();
}

void mergePassMetrics(const FeatureSourceLayerPass& pass)
{
    const Rendering::RenderContext& context = *pass.context;
    if (!context.metrics || pass.layerIndex < 0)
        return;
    Rendering::RenderMetrics& metrics = *context.metrics;
    std::lock_guard<std::mutex> lock(metrics.mutex);
    metrics.featureCount += pass.candidates;
    metrics.drawnFeatureCount += pass.drawn;
    metrics.skippedFeatureCount += pass.skipped;
    if (pass.layerIndex >= metrics.layers.size())
        return;
    Rendering::RenderLayerMetrics& layer = metrics.layers[pass.layerIndex];
    layer.elapsedMs += pass.layerTimer.elapsed();
    layer.featureCount += pass.candidates;
    layer.drawnCount += pass.drawn;
    layer.skippedCount += pass.skipped;
    layer.drawCallCount += 1;
    if (!pass.queryExtent.isEmpty())
        layer.extent = layer.extent.isEmpty() ? pass.queryExtent : layer.extent.expand(pass.queryExtent);
    if (pass.continuityOverflow)
        layer.featureContinuityExcluded = true;
    if (pass.continuityTracking) {
        layer.drawnFeatures.reserve(layer.drawnFeatures.size() + pass.featureSet.size());
        for (auto it = pass.featureSet.cbegin(); it != pass.featureSet.cend(); ++it) {
            if (layer.drawnFeatures.contains(it.key()))
                ++layer.duplicateFeatureHits;
            else
                layer.drawnFeatures.insert(it.key(), it.value());
        }
    }
}

} // namespace

bool GisViewer::drawFeatureSourceLayer(IRenderBackend& backend, const LayerEntry& entry, int layerIndex,
                                       const RenderContext& context, Labeling::LabelEngine* labels) const
{
    // 1. Admission.
    GisFeatureSource* source = entry.featureSource.get();
    if (!source || !source->isOpen() || !entry.layer)
        return false;
    const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
    if (!vector)
        return false;

    FeatureSourceLayerPass pass;
    pass.viewer = this;
    pass.backend = &backend;
    pass.context = &context;
    pass.entry = &entry;
    pass.layer = vector;
    pass.layerIndex = layerIndex;
    pass.gdalLayer = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(vector);
    pass.providerEdits = pass.gdalLayer && pass.gdalLayer->hasProviderEditChanges();

    // 2. Layer timer and the step recorder of ".gpx" and OSM layers.
    pass.layerTimer.start();
    const QString path = vector->path();
    pass.diagnosticLayer =
        path.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive) || FeatureSources::Paths::isOsmDataPath(path);
    if (pass.diagnosticLayer)
        pass.steps.emplace(vector->name(), path, context.generation);

    // 3. Transformer; without one the worker projects point by point.
    pass.canTransform = canTransform(vector, context);
    if (pass.canTransform) {
        try {
            pass.transformer = std::make_unique<CoordinateTransformer>(*vector->coordinateSystem(),
                                                                       *context.coordinateSystem);
        } catch (...) {
            pass.transformer.reset();
        }
    }

    // 4-5. Query extent.
    Diagnostics::writeLayerQueryStart(pass);
    pass.queryExtent = layerQueryExtent(vector, context);
    if (pass.queryExtent.isEmpty()) {
        Diagnostics::writeLayerQuerySkip(pass);
        return true;
    }

    // 6-8. Request and query.
    pass.request.extent = pass.queryExtent;
    pass.request.detailMode = 1;
    pass.request.unitsPerPixel = requestUnitsPerPixel(layerViewportQueryExtent(vector, context), context);
    pass.request.minimumPixelSize = 1.5;
    Diagnostics::writeLayerStart(pass);
    QElapsedTimer queryTimer;
    queryTimer.start();
    pass.recordIds = source->query(pass.request);
    pass.providerQueryNs = queryTimer.nsecsElapsed();
    pass.records = int(pass.recordIds.size());
    pass.source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(source);
    Diagnostics::writeQueryEnd(pass);
    const bool verbose = Core::Common::Logger::isVerbose();
    pass.continuityOverflow = verbose && !context.preview && pass.records > ContinuityRecordLimit;
    pass.continuityTracking = verbose && !context.preview && pass.records <= ContinuityRecordLimit;

    // 9. Only GDAL-backed sources are drawn here.
    if (!pass.source)
        return false;
    if (pass.continuityTracking)
        pass.featureSet.reserve(pass.records);

    // 10-11. Cache snapshot, style and label settings.
    pass.geometryCacheStart = pass.source->geometryCacheSnapshot();
    pass.style = vector->style();
    pass.featureDependentSymbology = layerUsesFeatureDependentSymbology(*vector);
    pass.labelSettings = labelSettingsFromStyle(pass.style);
    pass.labelsOn = labels && pass.labelSettings.enabled() && pass.labelSettings.isVisibleAtScale(context.scale);
    if (pass.labelsOn)
        pass.labelSettings.setMaxCandidatesPerFeature(
            featureSourceCandidatesPerFeature(pass.records, pass.labelSettings));
    pass.labelEngine = labels;

    // 12. Chunk plan.
    pass.plan.emplace(pass.records, context.preview, pass.labelsOn, backend.capabilities().hardwareAccelerated);
    Diagnostics::writeChunkPlan(pass);

    // 13. Provider simplification and label budgets.
    pass.providerSimplification = !pass.featureDependentSymbology && pass.request.detailMode == 1
        && pass.request.unitsPerPixel > 0.0;
    pass.labelStats = Labeling::LabelCollectStats();
    if (pass.labelsOn) {
        pass.labelLimit = featureSourceLabelLimit(context.size, pass.records, pass.labelSettings);
        pass.obstacleLimit = featureSourceObstacleLimit(context.size);
        pass.labelStats.limit = pass.labelLimit;
        pass.labelStats.obstacleLimit = pass.obstacleLimit;
        pass.distributed = pass.labelLimit > 0 && pass.labelLimit < pass.records;
        prefetchLabelValues(pass);
    }

    // 14-15. Statistics, target and provider points.
    pass.statsOn = pass.labelsOn || pass.records > 5000 || verbose;
    pass.targetRect = context.target.isValid() ? context.target : QRect(QPoint(0, 0), context.size);
    pass.directPoints = pass.providerSimplification;
    if (pass.directPoints)
        pass.providerPoints.reserve(std::min(pass.records, ProviderPointReserveLimit));

    // 16. Save and clip; restored exactly once on every path from here.
    const bool tightClip = backend.kind() == Rendering::RenderBackendKind::SkiaCpu;
    pass.clipPadding = tightClip ? 8 : 1000;
    const QRect clip =
        pass.targetRect.adjusted(-pass.clipPadding, -pass.clipPadding, pass.clipPadding, pass.clipPadding);
    pass.clipRect = QRectF(clip);
    backend.save();
    backend.setClipRect(clip);
    if (verbose)
        Diagnostics::writeClipPolicy(pass);

    // 17-18. Batches and drawing style.
    pass.screenClip = tightClip;
    const Rendering::RenderBackendCapabilities capabilities = backend.capabilities();
    pass.maxBatchParts = capabilities.maxPolygonBatchParts;
    pass.maxBatchVertices = capabilities.maxPolygonBatchVertices;
    pass.fillColor = StyleColors::fill(pass.style);
    pass.linePen = makeLinePen(pass.style);
    pass.denseStroke = tightClip && pass.linePen.style() != Qt::NoPen && pass.records >= 10000;

    Rendering::PolygonBatchState& batch = pass.polygonBatch;
    batch.backend = &backend;
    batch.fillColor = pass.fillColor;
    batch.linePen = pass.linePen;
    batch.maxPolygonBatchParts = pass.maxBatchParts;
    batch.maxPolygonBatchVertices = pass.maxBatchVertices;
    batch.denseStrokePolicy = pass.denseStroke;
    pass.polylineBatch.backend = &backend;
    pass.polylineBatch.style = pass.style;
    pass.polylineBatch.linePen = pass.linePen;
    pass.pointBatch.backend = &backend;
    pass.pointBatch.style = pass.style;

    // 19. Chunk loop: the ranges run one after another on this thread.
    const QList<FeatureSourceRecordRange> ranges = pass.plan->ranges;
    for (int k = 0; k < ranges.size(); ++k) {
        const FeatureSourceRecordRange& range = ranges[k];
        pass.attemptedChunks = k + 1;
        pass.plannedRecords += std::max(range.count, 0);
        QElapsedTimer chunkTimer;
        chunkTimer.start();
        if (!FeatureSourceChunkWorker::drawFeatureSourceChunk(pass, range)) {
            pass.completedChunks = k;
            pass.cancelledChunkMs = chunkTimer.elapsed();
            Diagnostics::writeChunkExecuteEnd(pass, FeatureSourceChunkOutcome::CancelledInChunk);
            return true;
        }
        const qint64 ms = chunkTimer.elapsed();
        pass.completedChunks = k + 1;
        pass.chunkTotalMs += ms;
        if (ms > pass.chunkMaxMs) {
            pass.chunkMaxMs = ms;
            pass.chunkMaxRecords = std::max(range.count, 0);
        }
    }

    FeatureSourceChunkWorker::drawMovedProviderRows(pass);

    // 20. Cancelled after the last chunk: nothing of the final flush is drawn.
    if (!context.preview && isRenderCancelled(context)) {
        backend.discardPolygonBatch();
        backend.restore();
        Diagnostics::writeLayerCancelledBeforeFinalFlush(pass);
        Diagnostics::writeChunkExecuteEnd(pass, FeatureSourceChunkOutcome::CancelledBeforeFinalFlush);
        return true;
    }

    // 21-22. Final flush, provider points, restore.
    FeatureSourceChunkWorker::flushPolygonBatch(pass);
    Rendering::flushPolylineBatch(pass.polylineBatch);
    Rendering::flushPointBatch(pass.pointBatch);
    Diagnostics::writeChunkExecuteEnd(pass, FeatureSourceChunkOutcome::Completed);
    FeatureSourceChunkWorker::drawProviderPoints(pass);
    backend.restore();

    // 23. Diagnostics.
    Diagnostics::writeLayerEnd(pass);
    if (pass.labelsOn)
        Diagnostics::writeLabelCollectEnd(pass);
    Diagnostics::writePipelineTiming(pass);
    Diagnostics::writeGeometryCacheEnd(pass);
    if (pass.statsOn)
        Diagnostics::writeScreenGeometryBuildEnd(pass, &FeatureSourceChunkWorker::screenGeometryCacheState);
    if (verbose) {
        Diagnostics::writePolygonFlushBreakdown(pass);
        Diagnostics::writeDetailGuard(pass);
    }
    Diagnostics::writeLayerRenderEnd(pass);

    // 24. Metrics.
    mergePassMetrics(pass);
    return true;
}

} // namespace Vantrel::Viewer
