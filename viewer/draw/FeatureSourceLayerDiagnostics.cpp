#include "viewer/draw/FeatureSourceLayerDiagnostics.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/draw/FeatureSourceLayerPass.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderBackendKind.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"
#include "viewer/render/RenderDiagnosticNames.h"

#include <QStringList>

#include <algorithm>
#include <atomic>

namespace Vantrel::Viewer::FeatureSourceLayerDiagnostics {

namespace {

using Core::Common::Logger;

std::atomic<bool> g_writersOn{true};

// Records are read by tools: keys, order and number formats are fixed.
class Detail {
public:
    explicit Detail(QChar separator = QLatin1Char(';'))
        : m_separator(separator)
    {
    }
    Detail& text(const QString& value)
    {
        m_parts.append(value);
        return *this;
    }
    Detail& add(const char* key, const QString& value)
    {
        m_parts.append(QLatin1String(key) + QLatin1Char('=') + value);
        return *this;
    }
    Detail& add(const char* key, qint64 value) { return add(key, QString::number(value)); }
    Detail& add(const char* key, int value) { return add(key, QString::number(value)); }
    Detail& add(const char* key, bool value) { return add(key, QString::number(value ? 1 : 0)); }
    QString str() const { return m_parts.join(m_separator); }

private:
    QChar m_separator;
    QStringList m_parts;
};

QString ms(std::int64_t ns)
{
    return QString::number(double(ns) / 1000000.0, 'f', 3);
}

QString one(double value)
{
    return QString::number(value, 'f', 1);
}

QString percent(double part, double whole)
{
    return one(whole < 1.0 ? 0.0 : part * 100.0 / whole);
}

QString timePercent(double part, double whole)
{
    return one(whole > 0.0 ? part * 100.0 / whole : 0.0);
}

QString g17(double value)
{
    return GisViewer::diagnosticNumber(value);
}

void stepLog(const FeatureSourceLayerPass& pass, const char* step, qint64 elapsed, const QString& detail)
{
    pass.viewer->writeRenderStepLog(pass.context->generation, QString::fromLatin1(step), elapsed, detail);
}

void recorder(const FeatureSourceLayerPass& pass, const char* step, const QString& detail)
{
    if (pass.steps)
        pass.steps->log(QString::fromLatin1(step), detail, pass.layerTimer.elapsed());
}

QString name(const FeatureSourceLayerPass& pass)
{
    return pass.layer->name();
}

QString backendName(const FeatureSourceLayerPass& pass)
{
    return pass.backend->capabilities().name;
}

// The source fields shared by the start and query records.
struct SourceFields {
    QString source = QStringLiteral("unknown");
    int shapeType = -1;
    int features = -1;
    bool locator = false;
    bool indexReady = false;
    QString indexState = QStringLiteral("none");
};

SourceFields sourceFields(const FeatureSourceLayerPass& pass)
{
    SourceFields fields;
    const auto* gdal =
        dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(pass.entry->featureSource.get());
    if (!gdal)
        return fields;
    fields.source = QStringLiteral("gdal");
    fields.shapeType = int(gdal->shapeType());
    fields.features = gdal->featureCount();
    fields.locator = gdal->usesFeatureLocatorTable();
    fields.indexReady = gdal->isSpatialIndexReady();
    fields.indexState = Rendering::spatialIndexPreparationStateName(int(gdal->spatialIndexState()));
    return fields;
}

void addQueryKeys(Detail& d, const SourceFields& f, const QString& mode, int records)
{
    d.add("source", f.source)
        .add("queryMode", mode)
        .add("indexState", f.indexState)
        .add("locator", f.locator)
        .add("indexReady", f.indexReady)
        .add("records", records);
}

QString queryMode(const FeatureSourceLayerPass& pass)
{
    return featureSourceQueryModeText(pass.entry->featureSource.get());
}

qint64 counterDelta(unsigned long long now, unsigned long long start)
{
    return now < start ? 0 : qint64(now - start);
}

qint64 chunkAverage(qint64 total, int divisor)
{
    return divisor < 1 ? 0 : total / divisor;
}

Detail chunkExecuteHead(const FeatureSourceLayerPass& pass, int completed)
{
    const FeatureSourceChunkPlan& plan = *pass.plan;
    const Rendering::PolygonBatchState& batch = pass.polygonBatch;
    Detail d;
    d.add("layer", name(pass))
        .add("enabled", 1)
        .add("parallelEnabled", 0)
        .add("mode", QStringLiteral("sequential"))
        .add("eligible", plan.eligible)
        .add("reason", plan.reason)
        .add("attemptedChunks", pass.attemptedChunks)
        .add("completedChunks", completed)
        .add("plannedRecords", qint64(pass.plannedRecords))
        .add("chunkTotalMs", qint64(pass.chunkTotalMs))
        .add("chunkAvgMs", chunkAverage(pass.chunkTotalMs, completed))
        .add("chunkMaxMs", qint64(pass.chunkMaxMs))
        .add("chunkMaxRecords", pass.chunkMaxRecords)
        .add("polygonBatchVertices", batch.totalBatchVertices)
        .add("polygonBatchMaxVertices", batch.largestBatchVertices)
        .add("polygonFlushMs", qint64(batch.flushMs))
        .add("polygonFlushMaxMs", qint64(batch.flushMaxMs));
    return d;
}

void addBatchCounters(Detail& d, const FeatureSourceLayerPass& pass)
{
    d.add("polylineBatchFeatures", pass.polylineFeatures)
        .add("polylineBatchParts", pass.polylineParts)
        .add("polylineBatchVertices", pass.polylineVertices)
        .add("polylineBatchDrawMs", ms(pass.polylineBatch.drawNs))
        .add("pointBatchFeatures", pass.pointFeatures)
        .add("pointBatchVertices", pass.pointVertices)
        .add("pointBatchDrawMs", ms(pass.pointBatch.drawNs));
}

} // namespace

void writeLayerQueryStart(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    stepLog(pass, "layer.query.start", -1, name(pass));
}

void writeLayerQuerySkip(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    stepLog(pass, "layer.query.skip", pass.layerTimer.elapsed(), QStringLiteral("%1 empty query extent").arg(name(pass)));
}

void writeLayerStart(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    if (!pass.steps)
        return;
    const SourceFields f = sourceFields(pass);
    const Rendering::RenderContext& c = *pass.context;
    Detail d;
    d.add("source", f.source)
        .add("queryExtent", GisViewer::diagnosticExtent(pass.queryExtent))
        .add("contextExtent", GisViewer::diagnosticExtent(c.extent))
        .add("targetRect", GisViewer::diagnosticRect(c.target))
        .add("scale", g17(c.scale))
        .add("backend", backendName(pass))
        .add("sourceShapeType", f.shapeType)
        .add("sourceFeatures", f.features)
        .add("locator", f.locator)
        .add("indexReady", f.indexReady)
        .add("indexState", f.indexState);
    recorder(pass, "layer.start", d.str());
}

void writeQueryEnd(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const SourceFields f = sourceFields(pass);
    const QString mode = queryMode(pass);
    Detail log(QLatin1Char(' '));
    log.text(name(pass));
    addQueryKeys(log, f, mode, pass.records);
    log.add("providerQueryMs", ms(pass.providerQueryNs));
    stepLog(pass, "layer.query.end", pass.layerTimer.elapsed(), log.str());
    if (!pass.steps)
        return;
    Detail d;
    addQueryKeys(d, f, mode, pass.records);
    recorder(pass, "query.end", d.str());
}

void writeChunkPlan(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const FeatureSourceChunkPlan& plan = *pass.plan;
    Detail d;
    d.add("layer", name(pass))
        .add("enabled", 1)
        .add("eligible", plan.eligible)
        .add("reason", plan.reason)
        .add("records", pass.records)
        .add("chunks", int(plan.ranges.size()))
        .add("workers", plan.workers)
        .add("targetRecords", plan.targetRecords)
        .add("ranges", formatRecordRanges(plan.ranges))
        .add("proposedEligible", plan.proposedEligible)
        .add("proposedReason", plan.proposedReason)
        .add("proposedChunks", int(plan.proposedRanges.size()))
        .add("proposedWorkers", plan.proposedWorkers)
        .add("proposedRanges", formatRecordRanges(plan.proposedRanges))
        .add("backend", backendName(pass))
        .add("labels", pass.labelsOn);
    stepLog(pass, "vector.chunk.plan", pass.layerTimer.elapsed(), d.str());
}

void writeClipPolicy(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const QRect clip = pass.clipRect.toRect();
    Detail d;
    d.add("layer", name(pass))
        .add("backend", backendName(pass))
        .add("tightClip", pass.backend->kind() == Rendering::RenderBackendKind::SkiaCpu)
        .add("padding", pass.clipPadding)
        .add("baseClip", GisViewer::diagnosticRect(pass.targetRect))
        .add("clip", GisViewer::diagnosticRect(clip));
    stepLog(pass, "vector.clip.policy", pass.layerTimer.elapsed(), d.str());
}

void writeChunkExecuteEnd(const FeatureSourceLayerPass& pass, FeatureSourceChunkOutcome outcome)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const bool inChunk = outcome == FeatureSourceChunkOutcome::CancelledInChunk;
    Detail d = chunkExecuteHead(pass, inChunk ? pass.completedChunks : pass.attemptedChunks);
    switch (outcome) {
    case FeatureSourceChunkOutcome::CancelledInChunk:
        d.add("cancelledChunkMs", qint64(pass.cancelledChunkMs)).add("cancelled", 1);
        break;
    case FeatureSourceChunkOutcome::CancelledBeforeFinalFlush:
        d.add("cancelled", 1).add("cancelledStage", QStringLiteral("before-final-flush"));
        break;
    case FeatureSourceChunkOutcome::Completed:
        addBatchCounters(d, pass);
        d.add("cancelled", 0);
        break;
    }
    stepLog(pass, "vector.chunk.execute.end", pass.layerTimer.elapsed(), d.str());
}

void writeLayerCancelled(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    stepLog(pass, "layer.cancelled", pass.layerTimer.elapsed(),
            QStringLiteral("%1 processed=%2").arg(name(pass)).arg(pass.candidates));
}

void writeLayerCancelledBeforeFinalFlush(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    stepLog(pass, "layer.cancelled", pass.layerTimer.elapsed(),
            QStringLiteral("%1 stage=before-final-flush;attemptedChunks=%2;completedChunks=%3;processed=%4")
                .arg(name(pass))
                .arg(pass.attemptedChunks)
                .arg(pass.attemptedChunks)
                .arg(pass.candidates));
}

void writeLayerEnd(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    if (!pass.steps)
        return;
    Detail d;
    d.add("records", pass.records)
        .add("candidate", pass.candidates)
        .add("drawn", pass.drawn)
        .add("skipped", pass.skipped)
        .add("bboxSkipped", pass.bboxSkipped)
        .add("providerSimplified", pass.providerSimplified);
    addBatchCounters(d, pass);
    d.add("polygonFlushMs", qint64(pass.polygonBatch.flushMs))
        .add("chunks", QStringLiteral("%1/%2").arg(pass.attemptedChunks).arg(pass.attemptedChunks));
    recorder(pass, "layer.end", d.str());
}

void writeLabelCollectEnd(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const Labeling::LabelCollectStats& s = pass.labelStats;
    Detail d(QLatin1Char(' '));
    d.add("attempted", s.attempted)
        .add("geometryDecoded", s.geometryDecoded)
        .add("attributesRead", s.attributesRead)
        .add("candidates", s.candidates)
        .add("alternatives", s.alternatives)
        .add("obstacles", s.obstacles)
        .add("obstaclesSkipped", s.obstaclesSkipped)
        .add("obstacleLimit", s.obstacleLimit)
        .add("rejected", s.rejected)
        .add("textRejected", s.textRejected)
        .add("tinyTextRejected", s.tinyTextRejected)
        .add("limitRejected", s.limitRejected)
        .add("limit", s.limit)
        .add("maxPlacements", pass.labelSettings.maxCandidatesPerFeature())
        .add("distributed", pass.distributed)
        .add("prefetchMs", ms(pass.labelPrefetchNs))
        .add("collectMs", ms(s.collectNs))
        .add("attributeMs", ms(s.attributeNs))
        .add("fontMs", ms(s.fontNs))
        .add("placementMs", ms(s.placementNs));
    stepLog(pass, "label.collect.end", s.collectNs / 1000000, d.str());
}

void writePipelineTiming(const FeatureSourceLayerPass& pass)
{
    writePipelineTiming(pass, pass.layerTimer.elapsed());
}

void writePipelineTiming(const FeatureSourceLayerPass& pass, qint64 elapsed)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const Labeling::LabelCollectStats& s = pass.labelStats;
    const Rendering::PolygonBatchState& batch = pass.polygonBatch;
    const QString providerQuery = ms(pass.providerQueryNs);
    const QString recordLookup = ms(pass.recordLookupNs);
    const QString geometryRead = ms(pass.geometryReadNs);
    const QString screenGeometry = ms(pass.screenNs);
    const QString polygonFlush = ms(batch.flushNs);
    const QString labelPrefetch = ms(pass.labelPrefetchNs);
    const QString labelCollect = ms(s.collectNs);
    const QString labelAttribute = ms(s.attributeNs);
    const QString labelFont = ms(s.fontNs);
    const QString labelPlacement = ms(s.placementNs);
    Detail d;
    d.add("layer", name(pass))
        .add("providerQueryMs", providerQuery)
        .add("recordLookupMs", recordLookup)
        .add("geometryReadMs", geometryRead)
        .add("screenGeometryMs", screenGeometry)
        .add("polygonFlushMs", polygonFlush)
        .add("polygonBackendMs", ms(batch.reportedNs))
        .add("polygonBackendFillMs", ms(batch.fillNs))
        .add("polygonBackendStrokeMs", ms(batch.strokeNs))
        .add("labelPrefetchMs", labelPrefetch)
        .add("labelCollectMs", labelCollect)
        .add("labelAttributeMs", labelAttribute)
        .add("labelFontMs", labelFont)
        .add("labelPlacementMs", labelPlacement)
        .add("records", pass.records)
        .add("candidates", pass.candidates)
        .add("drawn", pass.drawn)
        .add("labels", s.candidates)
        .add("labelLimit", pass.labelLimit)
        .add("distributedLabels", pass.distributed)
        .add("geometryCacheEntries", int(pass.source->geometryCacheSnapshot().entries));
    const QString detail = d.str();
    stepLog(pass, "vector.pipeline_timing.end", elapsed, detail);
    if (elapsed < 2000)
        return;
    Logger::writeEvent(QStringLiteral("viewer.render.performance"), QStringLiteral("slow.vector.pipeline"),
                       Core::Common::LogLevel::Warning, elapsed,
                       {{QStringLiteral("layer"), name(pass)},
                        {QStringLiteral("providerQueryMs"), providerQuery},
                        {QStringLiteral("recordLookupMs"), recordLookup},
                        {QStringLiteral("geometryReadMs"), geometryRead},
                        {QStringLiteral("screenGeometryMs"), screenGeometry},
                        {QStringLiteral("polygonFlushMs"), polygonFlush},
                        {QStringLiteral("labelPrefetchMs"), labelPrefetch},
                        {QStringLiteral("labelCollectMs"), labelCollect},
                        {QStringLiteral("labelAttributeMs"), labelAttribute},
                        {QStringLiteral("labelFontMs"), labelFont},
                        {QStringLiteral("labelPlacementMs"), labelPlacement},
                        {QStringLiteral("records"), QString::number(pass.records)},
                        {QStringLiteral("drawn"), QString::number(pass.drawn)},
                        {QStringLiteral("labels"), QString::number(s.candidates)},
                        {QStringLiteral("labelLimit"), QString::number(pass.labelLimit)},
                        {QStringLiteral("detail"), detail}});
}

void writeGeometryCacheEnd(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const auto now = pass.source->geometryCacheSnapshot();
    const auto& start = pass.geometryCacheStart;
    const qint64 hits = counterDelta(now.hits, start.hits);
    const qint64 misses = counterDelta(now.misses, start.misses);
    const qint64 stores = counterDelta(now.stores, start.stores);
    const qint64 requests = hits + misses;
    Detail d;
    d.add("layer", name(pass))
        .add("hits", hits)
        .add("misses", misses)
        .add("stores", stores)
        .add("requests", requests)
        .add("hitRate", percent(double(hits), double(requests)))
        .add("entries", int(now.entries))
        .add("totalCost", int(now.cost))
        .add("maxCost", int(now.maxCost))
        .add("budgetUse", percent(double(now.cost), double(now.maxCost)))
        .add("layerElapsedMs", qint64(pass.layerTimer.elapsed()));
    stepLog(pass, "vector.geometry.cache.end", -1, d.str());
}

void writeScreenGeometryBuildEnd(const FeatureSourceLayerPass& pass, ScreenGeometryCacheReader readCache)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    int entries = 0;
    int totalCost = 0;
    int maxCost = 0;
    readCache(pass, entries, totalCost, maxCost);
    const qint64 hits = pass.screenCacheHits;
    const qint64 requests = hits + pass.screenCacheMisses;
    const double avgUs = pass.screenCalls < 1 ? 0.0 : double(pass.screenNs) / (double(pass.screenCalls) * 1000.0);
    Detail d;
    d.add("layer", name(pass))
        .add("mode", QStringLiteral("screen"))
        .add("calls", pass.screenCalls)
        .add("emptyParts", pass.screenEmptyParts)
        .add("inputVertices", qint64(pass.screenInputVertices))
        .add("outputVertices", qint64(pass.screenOutputVertices))
        .add("totalMs", ms(pass.screenNs))
        .add("avgUs", one(avgUs))
        .add("maxMs", ms(pass.screenMaxNs))
        .add("cacheMode", QStringLiteral("disabled"))
        .add("cacheEnabled", 0)
        .add("cacheHits", pass.screenCacheHits)
        .add("cacheMisses", pass.screenCacheMisses)
        .add("cacheStores", pass.screenCacheStores)
        .add("cacheRequests", requests)
        .add("cacheHitRate", percent(double(hits), double(requests)))
        .add("cacheHitVertices", qint64(pass.screenCacheHitVertices))
        .add("cacheStoreVertices", qint64(pass.screenCacheStoreVertices))
        .add("cacheEntries", entries)
        .add("cacheTotalCost", totalCost)
        .add("cacheMaxCost", maxCost)
        .add("cacheMinPartVertices", 32);
    stepLog(pass, "vector.screen_geometry.build.end", -1, d.str());
}

void writePolygonFlushBreakdown(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const Rendering::PolygonBatchState& b = pass.polygonBatch;
    const qint64 otherNs = std::max<qint64>(0, b.reportedNs - b.detachNs - b.fillNs - b.strokeNs);
    double coverage = 0.0;
    const QRectF view(0.0, 0.0, pass.context->size.width(), pass.context->size.height());
    if (b.pathBoundsSet && b.pathBounds.isValid() && !b.pathBounds.isEmpty() && view.isValid() && !view.isEmpty()) {
        const QRectF covered = b.pathBounds.intersected(view);
        coverage = covered.width() * covered.height() * 100.0 / (view.width() * view.height());
    }
    const double fillDominance = b.reportedNs > 0 ? double(b.fillNs) * 100.0 / double(b.reportedNs) : 0.0;
    const bool gpuFillHot = pass.backend->kind() == Rendering::RenderBackendKind::SkiaGpu
        && double(b.fillNs) / 1000000.0 >= 50.0 && fillDominance >= 80.0;
    Detail d;
    d.add("layer", name(pass))
        .add("flushes", b.polygonBatches)
        .add("totalMs", ms(b.flushNs))
        .add("maxMs", ms(b.flushMaxNs))
        .add("backendFlushes", b.backendFlushes)
        .add("backendMs", ms(b.backendFlushNs))
        .add("backendMaxMs", ms(b.backendFlushMaxNs))
        .add("backendStatsFlushes", b.backendFlushesWithStats)
        .add("backendReportedMs", ms(b.reportedNs))
        .add("backendDetachMs", ms(b.detachNs))
        .add("backendFillMs", ms(b.fillNs))
        .add("backendStrokeMs", ms(b.strokeNs))
        .add("backendOtherMs", ms(otherNs))
        .add("backendFillFlushes", b.fillFlushes)
        .add("backendStrokeFlushes", b.strokeFlushes)
        .add("backendFillAntiAliasFlushes", pass.fillAntialiasFlushes)
        .add("backendStrokeAntiAliasFlushes", pass.strokeAntialiasFlushes)
        .add("backendSemiTransparentSourceFillFlushes", pass.semiTransparentSourceFillFlushes)
        .add("backendDenseFillAaDisabledFlushes", pass.denseFillAaDisabledFlushes)
        .add("backendPathBounds", b.pathBoundsSet ? GisViewer::diagnosticRectF(b.pathBounds) : QStringLiteral("none"))
        .add("backendPathCoverage", one(coverage))
        .add("lineFallbackDraws", b.fallbackPolylineDraws)
        .add("lineFallbackParts", b.fallbackPolylineCount)
        .add("lineFallbackVertices", qint64(b.fallbackPolylineVertices))
        .add("lineFallbackMs", ms(b.fallbackPolylineNs))
        .add("lineFallbackMaxMs", ms(b.fallbackPolylineMaxNs))
        .add("pointFallbackDraws", b.fallbackPointDraws)
        .add("pointFallbackPoints", b.fallbackPointCount)
        .add("pointFallbackMs", ms(b.fallbackPointNs))
        .add("pointFallbackMaxMs", ms(b.fallbackPointMaxNs))
        .add("rectFastPathDraws", pass.rectangleDraws)
        .add("rectFastPathVertices", pass.rectangleVertices)
        .add("rectFastPathMs", ms(pass.rectangleNs))
        .add("rectFastPathMaxMs", ms(pass.rectangleMaxNs))
        .add("screenClipEnabled", pass.screenClip)
        .add("screenClipParts", pass.clipParts)
        .add("screenClipCulled", pass.clipCulled)
        .add("screenClipInputVertices", qint64(pass.clipInputVertices))
        .add("screenClipOutputVertices", qint64(pass.clipOutputVertices))
        .add("screenClipMs", ms(pass.clipNs))
        .add("screenClipMaxMs", ms(pass.clipMaxNs))
        .add("denseStrokePolicy", pass.denseStroke)
        .add("denseStrokeMaxPx", one(Rendering::kDenseStrokeMinimumSidePixels))
        .add("denseStrokeCandidates", b.denseStrokeCandidates)
        .add("denseStrokeSkippedParts", b.denseStrokeSkippedParts)
        .add("denseStrokeSkippedVertices", qint64(b.denseStrokeSkippedVertices))
        .add("denseStrokeKeptParts", b.denseStrokeKeptParts)
        .add("denseStrokeKeptVertices", qint64(b.denseStrokeKeptVertices))
        .add("gpuDenseFillPolicy", 0)
        .add("gpuDenseFillMinArea", one(pass.denseFillMinimumArea))
        .add("gpuDenseFillCulledParts", pass.denseFillCulledParts)
        .add("gpuDenseFillCulledVertices", qint64(pass.denseFillCulledVertices))
        .add("gpuDenseFillBboxCulled", pass.denseFillBoundingBoxCulled)
        .add("gpuFillHotPath", gpuFillHot)
        .add("gpuFillHotThresholdMs", one(50.0))
        .add("gpuFillDominancePct", one(fillDominance))
        .add("polygonBatchParts", b.totalBatchParts)
        .add("polygonBatchVertices", b.totalBatchVertices)
        .add("polygonBatchMaxVertices", b.largestBatchVertices)
        .add("polygonFillAlpha", pass.fillColor.alpha())
        .add("cacheMode", QStringLiteral("passive"));
    stepLog(pass, "vector.polygon_flush.breakdown.end", -1, d.str());
}

void writeDetailGuard(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const Rendering::RenderContext& c = *pass.context;
    const int fullGeometry = std::max(0, pass.drawn - pass.bboxAreaCulled - pass.providerSimplified);
    const int readCandidates =
        std::max(0, pass.candidates - pass.bboxAreaCulled - pass.providerSimplified - pass.bboxSkipped);
    Detail d;
    d.add("layer", name(pass))
        .add("backend", backendName(pass))
        .add("preview", c.preview)
        .add("scale", g17(c.scale))
        .add("mapUnitsPerPixel", g17(pass.request.unitsPerPixel))
        .add("providerMinPx", g17(pass.request.minimumPixelSize))
        .add("screenTol", g17(pass.screenTolerance))
        .add("queryRecords", pass.records)
        .add("candidates", pass.candidates)
        .add("drawn", pass.drawn)
        .add("drawnPct", percent(pass.drawn, pass.records))
        .add("fullGeometry", fullGeometry)
        .add("fullGeometryPct", percent(fullGeometry, pass.candidates))
        .add("geometryReadCandidates", readCandidates)
        .add("providerSimplified", pass.providerSimplified)
        .add("providerSimplifiedPct", percent(pass.providerSimplified, pass.candidates))
        .add("providerDrawPoints", pass.providerDrawPoints)
        .add("providerDirectPoints", pass.directPoints)
        .add("bboxSkipped", pass.bboxSkipped)
        .add("bboxAreaCulled", pass.bboxAreaCulled)
        .add("areaCulled", pass.areaCulled)
        .add("queryExtent", GisViewer::diagnosticExtent(pass.queryExtent))
        .add("renderExtent", GisViewer::diagnosticExtent(c.extent))
        .add("targetRect", GisViewer::diagnosticRect(c.target));
    stepLog(pass, "vector.detail.guard", -1, d.str());
}

void writeLayerRenderEnd(const FeatureSourceLayerPass& pass)
{
    if (!g_writersOn.load(std::memory_order_relaxed))
        return;
    const Rendering::PolygonBatchState& b = pass.polygonBatch;
    Detail d(QLatin1Char(' '));
    d.text(name(pass))
        .add("candidates", pass.candidates)
        .add("drawn", pass.drawn)
        .add("skipped", pass.skipped)
        .add("bboxSkipped", pass.bboxSkipped)
        .add("providerSimplified", pass.providerSimplified)
        .add("providerDrawPoints", pass.providerDrawPoints)
        .add("providerPointDedup", pass.providerSimplification && !pass.directPoints)
        .add("polygonBatches", b.polygonBatches)
        .add("polygonBatchParts", b.totalBatchParts)
        .add("polygonBatchVertices", b.totalBatchVertices)
        .add("polygonBatchMaxVertices", b.largestBatchVertices)
        .add("polygonFlushMs", qint64(b.flushMs))
        .add("polygonFlushMaxMs", qint64(b.flushMaxMs))
        .add("areaCulled", pass.areaCulled)
        .add("bboxAreaCulled", pass.bboxAreaCulled)
        .add("screenTol", QString::number(pass.screenTolerance))
        .add("providerMinPx", QString::number(pass.request.minimumPixelSize))
        .add("rectFastPath", pass.rectangleDraws)
        .add("rectFastPathMs", ms(pass.rectangleNs))
        .add("screenClip", pass.screenClip)
        .add("screenClipParts", pass.clipParts)
        .add("screenClipMs", ms(pass.clipNs))
        .add("denseStrokePolicy", pass.denseStroke)
        .add("denseStrokeSkippedParts", b.denseStrokeSkippedParts)
        .add("denseStrokeSkippedVertices", qint64(b.denseStrokeSkippedVertices))
        .add("gpuDenseFillPolicy", 0)
        .add("gpuDenseFillCulledParts", pass.denseFillCulledParts)
        .add("gpuDenseFillCulledVertices", qint64(pass.denseFillCulledVertices))
        .add("gpuDenseFillBboxCulled", pass.denseFillBoundingBoxCulled);
    stepLog(pass, "layer.render.end", pass.layerTimer.elapsed(), d.str());
}

void setWritersEnabled(bool enabled)
{
    g_writersOn.store(enabled);
}

} // namespace Vantrel::Viewer::FeatureSourceLayerDiagnostics
