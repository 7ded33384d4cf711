// The render diagnostic writers of the map widget: step, worker, renderer,
// metrics, feature continuity and view continuity events on the core log.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/render/DrawingCallbacks.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderWorkerLog.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

namespace {

using Core::Common::Logger;
using Rendering::RenderLayerMetrics;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString noTabs(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Layer names and sources go into '|'-separated texts.
QString keyPart(const QString& text)
{
    QString out = noTabs(text);
    out.replace(QLatin1Char('|'), QLatin1Char('/'));
    return out;
}

QString layersText(const QList<RenderLayerMetrics>& layers)
{
    QStringList parts;
    for (const RenderLayerMetrics& layer : layers) {
        if (layer.drawCallCount == 0 && layer.featureCount == 0 && layer.elapsedMs == 0)
            continue;
        parts.append(QStringLiteral("%1|%2ms|%3features|%4drawn|%5skipped|%6calls")
                         .arg(keyPart(layer.name), QString::number(layer.elapsedMs),
                              QString::number(layer.featureCount), QString::number(layer.drawnCount),
                              QString::number(layer.skippedCount), QString::number(layer.drawCallCount)));
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace

void GisViewer::writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs,
                                   const QString& detail) const
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("viewer.render.step"),
                     {QStringLiteral("generation"), QStringLiteral("step"), QStringLiteral("elapsed_ms"),
                      QStringLiteral("detail")},
                     {QString::number(generation), noTabs(step), QString::number(elapsedMs), Logger::tsvSafe(detail)});
}

void GisViewer::writeRenderWorkerLog(const QString& action, int worker, const QString& backend,
                                     const QString& detail)
{
    Rendering::writeRenderWorkerLog(action, worker, backend, detail);
}

void GisViewer::writeRendererStateLog(const QString& action, const QString& reason, const QString& backend,
                                      bool hardware, bool fallback) const
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("viewer.renderer"),
                     {QStringLiteral("action"), QStringLiteral("reason"), QStringLiteral("backend_preference"),
                      QStringLiteral("use_hardware"), QStringLiteral("backend"), QStringLiteral("backend_hardware"),
                      QStringLiteral("backend_fallback")},
                     {action, noTabs(reason), renderBackendPreferenceText(m_renderBackendPreference),
                      flag(m_useHardwareAcceleration), backend.isEmpty() ? QStringLiteral("pending") : noTabs(backend),
                      flag(hardware), flag(fallback)});
}

void GisViewer::writeRenderMetricsLog(const std::shared_ptr<Rendering::RenderMetrics>& metrics) const
{
    if (!metrics || !Logger::isVerbose())
        return;
    // One short hold of the metrics' mutex; everything is formatted from the copy.
    QList<RenderLayerMetrics> layers;
    QList<QString> values;
    bool preview = false;
    bool cancelled = false;
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(metrics->mutex);
        const Rendering::RenderMetrics& m = *metrics;
        layers = m.layers;
        preview = m.preview;
        cancelled = m.cancelled;
        generation = m.generation;
        values = {QString(),
                  QString::number(m.generation),
                  QString::number(m.totalMs),
                  QString::number(m.tileCount),
                  QString::number(m.completedTiles),
                  QString::number(m.workerCount),
                  QString::number(m.layerCount),
                  QString::number(m.visibleLayerCount),
                  QString::number(m.layerTileJobCount),
                  QString::number(m.composeJobCount),
                  QString::number(m.overlayJobCount),
                  QString::number(m.layerTileSchedulerDispatchCount),
                  QString::number(m.layerTileSchedulerJobCount),
                  QString::number(m.layerTileSchedulerComposeCount),
                  QString::number(m.layerTileSchedulerCancelledJobCount),
                  QString::number(m.layerTileParallelDispatchCount),
                  QString::number(m.layerTileParallelJobCount),
                  QString::number(m.layerTileParallelBackendFallbackCount),
                  QString::number(m.layerTileParallelCancelledJobCount),
                  QString::number(m.gpuReadbackQueuedCount),
                  QString::number(m.gpuReadbackCompletedCount),
                  QString::number(m.gpuReadbackFailedCount),
                  QString::number(m.gpuReadbackMaxPending),
                  QString::number(m.gpuReadbackReadyDrainCount),
                  QString::number(m.gpuReadbackPendingLimitDrainCount),
                  QString::number(m.gpuReadbackWorkerFinishDrainCount),
                  QString::number(m.gpuReadbackQueueMs),
                  QString::number(m.gpuReadbackWaitMs),
                  QString::number(m.gpuReadbackPendingMs),
                  QString::number(m.gpuReadbackMaxPendingMs),
                  QString::number(m.gpuReadbackPendingSampleCount),
                  m.backendPreference,
                  m.backend,
                  flag(m.backendHardware),
                  flag(m.backendFallback),
                  m.backendDiagnostic,
                  m.backendFallbackReason,
                  flag(m.hardwareRequested),
                  QString::number(m.featureCount),
                  QString::number(m.drawnFeatureCount),
                  QString::number(m.skippedFeatureCount),
                  flag(m.cancelled),
                  QString()};
    }
    values[0] = preview ? QStringLiteral("preview") : QStringLiteral("full");
    values[31] = noTabs(values[31]);
    values[32] = noTabs(values[32]);
    values[35] = Logger::tsvSafe(values[35]);
    values[36] = Logger::tsvSafe(values[36]);
    values[42] = layersText(layers);
    static const QList<QString> keys = {
        QStringLiteral("mode"),
        QStringLiteral("generation"),
        QStringLiteral("total_ms"),
        QStringLiteral("tile_count"),
        QStringLiteral("completed_tiles"),
        QStringLiteral("worker_count"),
        QStringLiteral("layer_count"),
        QStringLiteral("visible_layer_count"),
        QStringLiteral("layer_tile_job_count"),
        QStringLiteral("compose_job_count"),
        QStringLiteral("overlay_job_count"),
        QStringLiteral("layer_tile_scheduler_dispatch_count"),
        QStringLiteral("layer_tile_scheduler_job_count"),
        QStringLiteral("layer_tile_scheduler_compose_count"),
        QStringLiteral("layer_tile_scheduler_cancelled_job_count"),
        QStringLiteral("layer_tile_parallel_dispatch_count"),
        QStringLiteral("layer_tile_parallel_job_count"),
        QStringLiteral("layer_tile_parallel_backend_fallback_count"),
        QStringLiteral("layer_tile_parallel_cancelled_job_count"),
        QStringLiteral("gpu_readback_queued_count"),
        QStringLiteral("gpu_readback_completed_count"),
        QStringLiteral("gpu_readback_failed_count"),
        QStringLiteral("gpu_readback_max_pending"),
        QStringLiteral("gpu_readback_ready_drain_count"),
        QStringLiteral("gpu_readback_pending_limit_drain_count"),
        QStringLiteral("gpu_readback_worker_finish_drain_count"),
        QStringLiteral("gpu_readback_queue_ms"),
        QStringLiteral("gpu_readback_wait_ms"),
        QStringLiteral("gpu_readback_pending_ms"),
        QStringLiteral("gpu_readback_max_pending_ms"),
        QStringLiteral("gpu_readback_pending_sample_count"),
        QStringLiteral("backend_preference"),
        QStringLiteral("backend"),
        QStringLiteral("backend_hardware"),
        QStringLiteral("backend_fallback"),
        QStringLiteral("backend_diagnostic"),
        QStringLiteral("backend_fallback_reason"),
        QStringLiteral("hardware_requested"),
        QStringLiteral("feature_count"),
        QStringLiteral("drawn_feature_count"),
        QStringLiteral("skipped_feature_count"),
        QStringLiteral("cancelled"),
        QStringLiteral("layers"),
    };
    Logger::writeTsv(QStringLiteral("viewer.render.metrics"), keys, values);
    writeFeatureContinuityLog(generation, layers, preview, cancelled);
}

void GisViewer::writeFeatureContinuityLog(int generation, const QList<RenderLayerMetrics>& layers, bool preview,
                                          bool cancelled) const
{
    if (!Logger::isVerbose() || preview || cancelled)
        return;
    std::lock_guard<std::mutex> lock(m_featureContinuityMutex);
    for (const RenderLayerMetrics& layer : layers) {
        if (layer.featureContinuityExcluded || layer.drawnFeatures.isEmpty() || !layer.featureContinuityEnabled)
            continue;
        const QString name = keyPart(layer.name);
        const QString source = keyPart(layer.source);
        const QString key = QStringLiteral("%1|%2|%3").arg(QString::number(layer.layerIndex), name, source);
        const auto previous = m_featureContinuityState.constFind(key);
        if (previous != m_featureContinuityState.cend() && previous->generation != generation
            && !previous->extent.isEmpty() && previous->extent.intersects(layer.extent)) {
            const QHash<qint64, GisExtent>& before = previous->features;
            const QHash<qint64, GisExtent>& now = layer.drawnFeatures;
            qint64 expected = 0;
            qint64 retained = 0;
            QStringList samples;
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!it->isEmpty() && !it->intersects(layer.extent))
                    continue;
                ++expected;
                if (now.contains(it.key())) {
                    ++retained;
                } else if (samples.size() < 12) {
                    samples.append(QString::number(it.key()));
                }
            }
            qint64 found = 0;
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                if (before.contains(it.key()))
                    ++found;
            }
            const double pct = expected == 0 ? 100.0 : double(retained) * 100.0 / double(expected);
            const qint64 newRecords = std::max<qint64>(0, qint64(now.size()) - found);
            const QString detail =
                QStringLiteral("layer=%1;layerIndex=%2;source=%3;previousGeneration=%4;previousRecords=%5;"
                               "currentRecords=%6;expectedFromPrevious=%7;retainedFromPrevious=%8;"
                               "missingFromPrevious=%9;retainedPct=%10;newCurrentRecords=%11;"
                               "duplicateFeatureHits=%12;previousExtent=%13;currentExtent=%14;missingSamples=%15")
                    .arg(name, QString::number(layer.layerIndex), source, QString::number(previous->generation),
                         QString::number(before.size()), QString::number(now.size()), QString::number(expected),
                         QString::number(retained), QString::number(expected - retained),
                         QString::number(pct, 'f', 2), QString::number(newRecords),
                         QString::number(layer.duplicateFeatureHits), diagnosticExtent(previous->extent),
                         diagnosticExtent(layer.extent), samples.join(QLatin1Char(',')));
            writeRenderStepLog(generation, QStringLiteral("vector.feature_continuity.end"), -1, detail);
        }
        m_featureContinuityState.insert(key, Rendering::FeatureContinuityState{generation, layer.extent,
                                                                              layer.drawnFeatures});
    }
}

void GisViewer::writeViewContinuityLog(int generation, const QString& reason, const GisExtent& before,
                                       const GisExtent& requested, const GisExtent& after,
                                       const QPointF* screenAnchor, const GisShapePoint* worldAnchor, double factor,
                                       const QString& extra) const
{
    if (!Logger::isVerbose())
        return;
    const auto scaleOf = [this](const GisExtent& extent) {
        return !extent.isEmpty() && extent.width() > 0.0 && width() >= 1 ? double(width()) / extent.width() : 0.0;
    };
    const double beforeScale = scaleOf(before);
    const double afterScale = scaleOf(after);
    const double ratio = beforeScale > 0.0 && afterScale > 0.0 ? afterScale / beforeScale : 0.0;
    double shiftMap = 0.0;
    double shiftPx = 0.0;
    if (!before.isEmpty() && !after.isEmpty()) {
        const GisShapePoint a = before.center();
        const GisShapePoint b = after.center();
        shiftMap = std::hypot(b.x() - a.x(), b.y() - a.y());
        shiftPx = afterScale > 0.0 ? afterScale * shiftMap : 0.0;
    }
    const QString screenText = screenAnchor
        ? QStringLiteral("%1,%2").arg(diagnosticNumber(screenAnchor->x()), diagnosticNumber(screenAnchor->y()))
        : QStringLiteral("none");
    const QString worldText = worldAnchor && !worldAnchor->isEmpty()
        ? QStringLiteral("%1,%2").arg(diagnosticNumber(worldAnchor->x()), diagnosticNumber(worldAnchor->y()))
        : QStringLiteral("none");
    const QString factorText = factor > 0.0 ? diagnosticNumber(factor) : QStringLiteral("none");
    const QString text =
        QStringLiteral("reason=%1;before=%2;requested=%3;after=%4;beforeScale=%5;afterScale=%6;scaleRatio=%7;"
                       "beforeCenter=%8;afterCenter=%9;centerShiftMap=%10;centerShiftPx=%11;screenAnchor=%12;"
                       "worldAnchor=%13;factor=%14;viewSize=%15;%16;%17")
            .arg(reason, diagnosticExtent(before), diagnosticExtent(requested), diagnosticExtent(after),
                 diagnosticNumber(beforeScale), diagnosticNumber(afterScale), diagnosticNumber(ratio),
                 Rendering::continuityExtentText(before), Rendering::continuityExtentText(after),
                 diagnosticNumber(shiftMap), diagnosticNumber(shiftPx), screenText, worldText, factorText,
                 diagnosticSize(size()), extra, diagnosticContext(createRenderContext(generation)));
    writeRenderStepLog(generation, QStringLiteral("view.continuity"), -1, text);
}

} // namespace Vantrel::Viewer
