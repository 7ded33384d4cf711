#include "../render/RenderLogReader.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;
using Rendering::RenderLayerMetrics;
using Rendering::RenderMetrics;

using RenderLogs = VerboseLogTest;

QHash<qint64, GisExtent> featureMap(std::initializer_list<std::pair<qint64, GisExtent>> entries)
{
    QHash<qint64, GisExtent> out;
    for (const auto& entry : entries)
        out.insert(entry.first, entry.second);
    return out;
}

RenderLayerMetrics trackedLayer(const QString& name, const GisExtent& extent, QHash<qint64, GisExtent> features)
{
    RenderLayerMetrics layer;
    layer.layerIndex = 2;
    layer.name = name;
    layer.source = QStringLiteral("/data/roads.shp");
    layer.extent = extent;
    layer.featureContinuityEnabled = true;
    layer.drawnFeatures = std::move(features);
    layer.drawCallCount = 1;
    return layer;
}

std::shared_ptr<RenderMetrics> frame(int generation, QList<RenderLayerMetrics> layers, bool preview = false,
                                     bool cancelled = false)
{
    auto metrics = std::make_shared<RenderMetrics>();
    metrics->generation = generation;
    metrics->layers = std::move(layers);
    metrics->preview = preview;
    metrics->cancelled = cancelled;
    return metrics;
}

TEST_F(RenderLogs, StepWorkerAndRendererKeysInOrder)
{
    GisViewer viewer;
    viewer.writeRenderStepLog(7, QStringLiteral("tile\tdraw"), 12, QStringLiteral("a=1;b=x\ty\nz\rw"));
    GisViewer::writeRenderWorkerLog(QStringLiteral("task.start"), 3, QStringLiteral("Qt\tQPainter"),
                                    QStringLiteral("line\none"));
    GisViewer::writeRenderWorkerLog(QStringLiteral("reset.request"), -1, QString(), QString());
    viewer.writeRendererStateLog(QStringLiteral("backend.changed"), QStringLiteral("first\tframe"), QString(), true,
                                 false);
    viewer.writeRendererStateLog(QStringLiteral("backend.changed"), QStringLiteral("x"), QStringLiteral("Qt QPainter"),
                                 false, true);
    const QList<LogRecord> all = records();

    const QList<LogRecord> steps = recordsOf(all, QStringLiteral("viewer.render.step"));
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].event, QStringLiteral("tile draw"));
    EXPECT_EQ(steps[0].elapsedMs, 12);
    EXPECT_EQ(steps[0].keys(), names({"generation", "step", "elapsed_ms", "a", "b"}));
    EXPECT_EQ(steps[0].value("generation"), QStringLiteral("7"));
    EXPECT_EQ(steps[0].value("b"), QStringLiteral("x y z w"));

    const QList<LogRecord> workers = recordsOf(all, QStringLiteral("viewer.render.worker"));
    ASSERT_EQ(workers.size(), 2);
    EXPECT_EQ(workers[0].keys(), names({"action", "worker", "backend", "detail"}));
    EXPECT_EQ(workers[0].event, QStringLiteral("task.start"));
    EXPECT_EQ(workers[0].value("worker"), QStringLiteral("3"));
    EXPECT_EQ(workers[0].value("backend"), QStringLiteral("Qt QPainter"));
    EXPECT_EQ(workers[0].value("detail"), QStringLiteral("line one"));
    EXPECT_EQ(workers[1].value("worker"), QStringLiteral("-1"));
    EXPECT_EQ(workers[1].value("backend"), QStringLiteral("<none>"));

    const QList<LogRecord> renderer = recordsOf(all, QStringLiteral("viewer.renderer"));
    ASSERT_EQ(renderer.size(), 2);
    EXPECT_EQ(renderer[0].keys(), names({"action", "reason", "backend_preference", "use_hardware", "backend",
                                               "backend_hardware", "backend_fallback"}));
    EXPECT_EQ(renderer[0].value("reason"), QStringLiteral("first frame"));
    EXPECT_EQ(renderer[0].value("backend_preference"), QStringLiteral("Auto"));
    EXPECT_EQ(renderer[0].value("use_hardware"), QStringLiteral("1"));
    EXPECT_EQ(renderer[0].value("backend"), QStringLiteral("pending"));
    EXPECT_EQ(renderer[0].value("backend_hardware"), QStringLiteral("1"));
    EXPECT_EQ(renderer[0].value("backend_fallback"), QStringLiteral("0"));
    EXPECT_EQ(renderer[1].value("backend"), QStringLiteral("Qt QPainter"));
    EXPECT_EQ(renderer[1].value("backend_fallback"), QStringLiteral("1"));
}

// Every count of the record gets its own value, so a key bound to the wrong
// field shows up.
TEST_F(RenderLogs, MetricsKeysValuesAndSummary)
{
    auto metrics = std::make_shared<RenderMetrics>();
    RenderMetrics& m = *metrics;
    m.generation = 41;
    m.totalMs = 5000000000LL;
    int next = 100;
    for (std::int32_t* field :
         {&m.tileCount, &m.completedTiles, &m.workerCount, &m.layerCount, &m.visibleLayerCount, &m.layerTileJobCount,
          &m.composeJobCount, &m.overlayJobCount, &m.layerTileSchedulerDispatchCount, &m.layerTileSchedulerJobCount,
          &m.layerTileSchedulerComposeCount, &m.layerTileSchedulerCancelledJobCount,
          &m.layerTileParallelDispatchCount, &m.layerTileParallelJobCount, &m.layerTileParallelBackendFallbackCount,
          &m.layerTileParallelCancelledJobCount, &m.gpuReadbackQueuedCount, &m.gpuReadbackCompletedCount,
          &m.gpuReadbackFailedCount, &m.gpuReadbackMaxPending, &m.gpuReadbackReadyDrainCount,
          &m.gpuReadbackPendingLimitDrainCount, &m.gpuReadbackWorkerFinishDrainCount})
        *field = next++;
    m.gpuReadbackQueueMs = 123;
    m.gpuReadbackWaitMs = 124;
    m.gpuReadbackPendingMs = 125;
    m.gpuReadbackMaxPendingMs = 126;
    m.gpuReadbackPendingSampleCount = 127;
    m.backendPreference = QStringLiteral("Skia\tGpu");
    m.backend = QStringLiteral("Qt QPainter");
    m.backendHardware = false;
    m.backendFallback = true;
    m.backendDiagnostic = QStringLiteral("no\tskia\r\nhere");
    m.backendFallbackReason = QStringLiteral("reason\none");
    m.hardwareRequested = true;
    m.featureCount = 900;
    m.drawnFeatureCount = 800;
    m.skippedFeatureCount = 100;
    RenderLayerMetrics roads;
    roads.name = QStringLiteral("roads|main\troute");
    roads.elapsedMs = 15;
    roads.featureCount = 10;
    roads.drawnCount = 8;
    roads.skippedCount = 2;
    roads.drawCallCount = 3;
    RenderLayerMetrics idle;
    idle.name = QStringLiteral("idle");
    RenderLayerMetrics timed;
    timed.name = QStringLiteral("timed");
    timed.elapsedMs = 1;
    m.layers = {roads, idle, timed};

    GisViewer viewer;
    viewer.writeRenderMetricsLog(metrics);
    viewer.writeRenderMetricsLog(nullptr);

    const QList<LogRecord> rows = recordsOf(records(), QStringLiteral("viewer.render.metrics"));
    ASSERT_EQ(rows.size(), 1);
    const LogRecord& row = rows[0];
    EXPECT_EQ(row.event, QStringLiteral("metrics"));
    const QStringList keys = names({"mode",
                              "generation",
                              "total_ms",
                              "tile_count",
                              "completed_tiles",
                              "worker_count",
                              "layer_count",
                              "visible_layer_count",
                              "layer_tile_job_count",
                              "compose_job_count",
                              "overlay_job_count",
                              "layer_tile_scheduler_dispatch_count",
                              "layer_tile_scheduler_job_count",
                              "layer_tile_scheduler_compose_count",
                              "layer_tile_scheduler_cancelled_job_count",
                              "layer_tile_parallel_dispatch_count",
                              "layer_tile_parallel_job_count",
                              "layer_tile_parallel_backend_fallback_count",
                              "layer_tile_parallel_cancelled_job_count",
                              "gpu_readback_queued_count",
                              "gpu_readback_completed_count",
                              "gpu_readback_failed_count",
                              "gpu_readback_max_pending",
                              "gpu_readback_ready_drain_count",
                              "gpu_readback_pending_limit_drain_count",
                              "gpu_readback_worker_finish_drain_count",
                              "gpu_readback_queue_ms",
                              "gpu_readback_wait_ms",
                              "gpu_readback_pending_ms",
                              "gpu_readback_max_pending_ms",
                              "gpu_readback_pending_sample_count",
                              "backend_preference",
                              "backend",
                              "backend_hardware",
                              "backend_fallback",
                              "backend_diagnostic",
                              "backend_fallback_reason",
                              "hardware_requested",
                              "feature_count",
                              "drawn_feature_count",
                              "skipped_feature_count",
                              "cancelled",
                              "layers"});
    ASSERT_EQ(keys.size(), 43);
    EXPECT_EQ(row.keys(), keys);
    EXPECT_EQ(row.value("mode"), QStringLiteral("full"));
    EXPECT_EQ(row.value("generation"), QStringLiteral("41"));
    EXPECT_EQ(row.value("total_ms"), QStringLiteral("5000000000"));
    EXPECT_EQ(row.elapsedMs, 5000000000LL);
    for (int i = 3; i <= 25; ++i)
        EXPECT_EQ(row.value(keys[i]), QString::number(100 + i - 3)) << keys[i].toStdString();
    for (int i = 26; i <= 30; ++i)
        EXPECT_EQ(row.value(keys[i]), QString::number(123 + i - 26)) << keys[i].toStdString();
    EXPECT_EQ(row.value("backend_preference"), QStringLiteral("Skia Gpu"));
    EXPECT_EQ(row.value("backend"), QStringLiteral("Qt QPainter"));
    EXPECT_EQ(row.value("backend_hardware"), QStringLiteral("0"));
    EXPECT_EQ(row.value("backend_fallback"), QStringLiteral("1"));
    EXPECT_EQ(row.value("backend_diagnostic"), QStringLiteral("no skia  here"));
    EXPECT_EQ(row.value("backend_fallback_reason"), QStringLiteral("reason one"));
    EXPECT_EQ(row.value("hardware_requested"), QStringLiteral("1"));
    EXPECT_EQ(row.value("feature_count"), QStringLiteral("900"));
    EXPECT_EQ(row.value("drawn_feature_count"), QStringLiteral("800"));
    EXPECT_EQ(row.value("skipped_feature_count"), QStringLiteral("100"));
    EXPECT_EQ(row.value("cancelled"), QStringLiteral("0"));
    EXPECT_EQ(row.value("layers"),
              QStringLiteral("roads/main route|15ms|10features|8drawn|2skipped|3calls;timed|1ms|0features|0drawn|"
                             "0skipped|0calls"));

    const Core::Common::LogSummary summary = Logger::summarizeLogFile(m_path, QString(), QString());
    EXPECT_TRUE(summary.valid) << summary.error.toStdString();
    EXPECT_EQ(summary.metricRows, 1);
    EXPECT_EQ(summary.fullFrames, 1);
    EXPECT_EQ(summary.previewFrames, 0);
    EXPECT_EQ(summary.cancelledFrames, 0);
    EXPECT_EQ(summary.maxRenderMs, 5000000000LL);
    EXPECT_EQ(summary.maxDrawnFeatures, 800);
    EXPECT_EQ(summary.backend, QStringLiteral("Qt QPainter"));
    EXPECT_EQ(summary.maxGpuReadbackQueueMs, 123);
    EXPECT_EQ(summary.maxGpuReadbackWaitMs, 124);
}

TEST_F(RenderLogs, MetricsModeCancelledAndEmptyLayers)
{
    GisViewer viewer;
    RenderLayerMetrics idle;
    idle.name = QStringLiteral("idle");
    viewer.writeRenderMetricsLog(frame(1, {idle}, true, false));
    viewer.writeRenderMetricsLog(frame(2, {}, false, true));
    const QList<LogRecord> rows = recordsOf(records(), QStringLiteral("viewer.render.metrics"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("mode"), QStringLiteral("preview"));
    EXPECT_EQ(rows[0].value("layers"), QString());
    EXPECT_EQ(rows[1].value("mode"), QStringLiteral("full"));
    EXPECT_EQ(rows[1].value("cancelled"), QStringLiteral("1"));
    const Core::Common::LogSummary summary = Logger::summarizeLogFile(m_path, QString(), QString());
    EXPECT_EQ(summary.previewFrames, 1);
    EXPECT_EQ(summary.cancelledFrames, 1);
}

// The viewer's own flag does not open the gate: only the process-wide mode does.
TEST_F(RenderLogs, QuietLoggerWritesNothing)
{
    GisViewer viewer;
    viewer.setVerboseMode(true);
    Logger::setMode(LoggingMode::None);
    ASSERT_TRUE(viewer.verboseMode());
    const GisExtent extent(0, 0, 10, 10);
    viewer.writeRenderStepLog(1, QStringLiteral("step"), -1, QStringLiteral("a=1"));
    GisViewer::writeRenderWorkerLog(QStringLiteral("task"), 0, QString(), QString());
    viewer.writeRendererStateLog(QStringLiteral("a"), QStringLiteral("b"), QString(), false, false);
    viewer.writeRenderMetricsLog(frame(1, {trackedLayer(QStringLiteral("l"), extent, featureMap({{1, extent}}))}));
    viewer.writeFeatureContinuityLog(1, {trackedLayer(QStringLiteral("l"), extent, featureMap({{1, extent}}))}, false,
                                     false);
    viewer.writeViewContinuityLog(1, QStringLiteral("pan"), extent, extent, extent, nullptr, nullptr, 0.0, QString());
    EXPECT_TRUE(records().isEmpty());

    // Nothing was stored while quiet: the first verbose frame only stores.
    Logger::setMode(LoggingMode::Verbose);
    const GisExtent other(5, 5, 15, 15);
    viewer.writeRenderMetricsLog(frame(2, {trackedLayer(QStringLiteral("l"), other, featureMap({{1, other}}))}));
    EXPECT_TRUE(recordsOf(records(), QStringLiteral("viewer.render.step")).isEmpty());
}

TEST_F(RenderLogs, FeatureContinuityAgainstHandCount)
{
    GisViewer viewer;
    const QString name = QStringLiteral("roads|main");
    // First full frame: stored only.
    viewer.writeRenderMetricsLog(frame(5, {trackedLayer(name, GisExtent(0, 0, 10, 10),
                                                        featureMap({{1, GisExtent(0, 0, 1, 1)},
                                                                    {2, GisExtent(5, 5, 6, 6)},
                                                                    {4, GisExtent(50, 50, 51, 51)}}))}));
    // Same generation: replaced silently (the later comparison sees five records).
    viewer.writeRenderMetricsLog(frame(5, {trackedLayer(name, GisExtent(0, 0, 10, 10),
                                                        featureMap({{1, GisExtent(0, 0, 1, 1)},
                                                                    {2, GisExtent(5, 5, 6, 6)},
                                                                    {3, GisExtent::empty()},
                                                                    {4, GisExtent(50, 50, 51, 51)},
                                                                    {5, GisExtent(2, 2, 3, 3)}}))}));
    EXPECT_TRUE(recordsOf(records(), QStringLiteral("viewer.render.step")).isEmpty());

    // Current extent (4,4)-(20,20): of the previous five, 2 (inside) and 3 (no
    // extent) are expected; 2 is retained, 3 is missing. Current 2, 7 and 8:
    // one found in the previous map, two new.
    RenderLayerMetrics current = trackedLayer(name, GisExtent(4, 4, 20, 20),
                                              featureMap({{2, GisExtent(5, 5, 6, 6)},
                                                          {7, GisExtent(10, 10, 11, 11)},
                                                          {8, GisExtent(12, 12, 13, 13)}}));
    current.duplicateFeatureHits = 4;
    viewer.writeRenderMetricsLog(frame(6, {current}));

    const QList<LogRecord> events =
        recordsOf(records(), QStringLiteral("viewer.render.step"), QStringLiteral("vector.feature_continuity.end"));
    ASSERT_EQ(events.size(), 1);
    const LogRecord& e = events[0];
    EXPECT_EQ(e.value("generation"), QStringLiteral("6"));
    EXPECT_EQ(e.elapsedMs, -1);
    EXPECT_EQ(e.keys().mid(3),
              names({"layer", "layerIndex", "source", "previousGeneration", "previousRecords", "currentRecords",
                           "expectedFromPrevious", "retainedFromPrevious", "missingFromPrevious", "retainedPct",
                           "newCurrentRecords", "duplicateFeatureHits", "previousExtent", "currentExtent",
                           "missingSamples"}));
    EXPECT_EQ(e.value("layer"), QStringLiteral("roads/main"));
    EXPECT_EQ(e.value("layerIndex"), QStringLiteral("2"));
    EXPECT_EQ(e.value("source"), QStringLiteral("/data/roads.shp"));
    EXPECT_EQ(e.value("previousGeneration"), QStringLiteral("5"));
    EXPECT_EQ(e.value("previousRecords"), QStringLiteral("5"));
    EXPECT_EQ(e.value("currentRecords"), QStringLiteral("3"));
    EXPECT_EQ(e.value("expectedFromPrevious"), QStringLiteral("2"));
    EXPECT_EQ(e.value("retainedFromPrevious"), QStringLiteral("1"));
    EXPECT_EQ(e.value("missingFromPrevious"), QStringLiteral("1"));
    EXPECT_EQ(e.value("retainedPct"), QStringLiteral("50.00"));
    EXPECT_EQ(e.value("newCurrentRecords"), QStringLiteral("2"));
    EXPECT_EQ(e.value("duplicateFeatureHits"), QStringLiteral("4"));
    EXPECT_EQ(e.value("previousExtent"), QStringLiteral("0,0,10,10"));
    EXPECT_EQ(e.value("currentExtent"), QStringLiteral("4,4,20,20"));
    EXPECT_EQ(e.value("missingSamples"), QStringLiteral("3"));
}

TEST_F(RenderLogs, FeatureContinuityEdgeCases)
{
    GisViewer viewer;
    const QString name = QStringLiteral("parcels");
    const GisExtent area(0, 0, 100, 100);
    QHash<qint64, GisExtent> twenty;
    for (int id = 1; id <= 20; ++id)
        twenty.insert(id, GisExtent(id, id, id + 0.5, id + 0.5));
    viewer.writeRenderMetricsLog(frame(1, {trackedLayer(name, area, twenty)}));
    // Preview and cancelled frames: metrics written, map left alone.
    viewer.writeRenderMetricsLog(frame(2, {trackedLayer(name, area, featureMap({{99, area}}))}, true, false));
    viewer.writeRenderMetricsLog(frame(3, {trackedLayer(name, area, featureMap({{99, area}}))}, false, true));
    // Untracked records are never compared nor stored.
    RenderLayerMetrics skipped = trackedLayer(name, area, featureMap({{99, area}}));
    skipped.featureContinuityExcluded = true;
    RenderLayerMetrics noExtent = trackedLayer(name, area, featureMap({{99, area}}));
    noExtent.featureContinuityEnabled = false;
    RenderLayerMetrics empty = trackedLayer(name, area, {});
    viewer.writeRenderMetricsLog(frame(4, {skipped, noExtent, empty}));
    // None of the twenty is drawn now: twenty missing, at most twelve samples.
    viewer.writeRenderMetricsLog(frame(5, {trackedLayer(name, GisExtent(0, 0, 65, 65), featureMap({{99, GisExtent(1, 1, 2, 2)}}))}));
    // Nothing of the previous frame lies in this extent: 100.00.
    viewer.writeRenderMetricsLog(
        frame(6, {trackedLayer(name, GisExtent(60, 60, 70, 70), featureMap({{50, GisExtent(61, 61, 62, 62)}}))}));
    // A later frame whose extent misses the stored one: stored, not compared.
    viewer.writeRenderMetricsLog(
        frame(7, {trackedLayer(name, GisExtent(500, 500, 510, 510), featureMap({{51, GisExtent(501, 501, 502, 502)}}))}));

    const QList<LogRecord> all = records();
    EXPECT_EQ(recordsOf(all, QStringLiteral("viewer.render.metrics")).size(), 7);
    const QList<LogRecord> events =
        recordsOf(all, QStringLiteral("viewer.render.step"), QStringLiteral("vector.feature_continuity.end"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value("previousGeneration"), QStringLiteral("1"));
    EXPECT_EQ(events[0].value("expectedFromPrevious"), QStringLiteral("20"));
    EXPECT_EQ(events[0].value("missingFromPrevious"), QStringLiteral("20"));
    EXPECT_EQ(events[0].value("retainedPct"), QStringLiteral("0.00"));
    const QStringList samples = events[0].value("missingSamples").split(QLatin1Char(','));
    EXPECT_EQ(samples.size(), 12);
    for (const QString& sample : samples)
        EXPECT_TRUE(twenty.contains(sample.toLongLong())) << sample.toStdString();
    EXPECT_EQ(events[1].value("previousGeneration"), QStringLiteral("5"));
    EXPECT_EQ(events[1].value("expectedFromPrevious"), QStringLiteral("0"));
    EXPECT_EQ(events[1].value("retainedPct"), QStringLiteral("100.00"));
    EXPECT_EQ(events[1].value("missingSamples"), QString());
}

TEST_F(RenderLogs, ViewContinuityPanAndZoom)
{
    GisViewer viewer;
    viewer.resize(400, 200);
    const GisExtent before(0, 0, 100, 50);
    viewer.writeViewContinuityLog(3, QStringLiteral("pan"), before, GisExtent(10, 0, 110, 50),
                                  GisExtent(10, 0, 110, 50), nullptr, nullptr, 0.0, QStringLiteral("dx=40"));
    const QPointF screen(200, 100);
    const GisShapePoint world(50, 25);
    viewer.writeViewContinuityLog(4, QStringLiteral("zoomAtPoint"), before, GisExtent(25, 12.5, 75, 37.5),
                                  GisExtent(25, 12.5, 75, 37.5), &screen, &world, 2.0, QStringLiteral("k=v"));
    const GisShapePoint nowhere;
    viewer.writeViewContinuityLog(5, QStringLiteral("resize"), GisExtent::empty(), GisExtent::empty(), before, &screen,
                                  &nowhere, -1.0, QString());

    const QList<LogRecord> events =
        recordsOf(records(), QStringLiteral("viewer.render.step"), QStringLiteral("view.continuity"));
    ASSERT_EQ(events.size(), 3);
    const LogRecord& pan = events[0];
    EXPECT_EQ(pan.value("reason"), QStringLiteral("pan"));
    EXPECT_EQ(pan.value("before"), QStringLiteral("0,0,100,50"));
    EXPECT_EQ(pan.value("requested"), QStringLiteral("10,0,110,50"));
    EXPECT_EQ(pan.value("beforeScale"), QStringLiteral("4"));
    EXPECT_EQ(pan.value("afterScale"), QStringLiteral("4"));
    EXPECT_EQ(pan.value("scaleRatio"), QStringLiteral("1"));
    EXPECT_EQ(pan.value("beforeCenter"), QStringLiteral("50,25"));
    EXPECT_EQ(pan.value("afterCenter"), QStringLiteral("60,25"));
    EXPECT_EQ(pan.value("centerShiftMap"), QStringLiteral("10"));
    EXPECT_EQ(pan.value("centerShiftPx"), QStringLiteral("40"));
    EXPECT_EQ(pan.value("screenAnchor"), QStringLiteral("none"));
    EXPECT_EQ(pan.value("worldAnchor"), QStringLiteral("none"));
    EXPECT_EQ(pan.value("factor"), QStringLiteral("none"));
    EXPECT_EQ(pan.value("viewSize"), QStringLiteral("400x200"));
    EXPECT_EQ(pan.value("dx"), QStringLiteral("40"));
    EXPECT_EQ(pan.value("size"), QStringLiteral("400x200"));
    EXPECT_EQ(pan.keys().indexOf(QStringLiteral("dx")) + 1, pan.keys().indexOf(QStringLiteral("extent")));

    const LogRecord& zoom = events[1];
    EXPECT_EQ(zoom.value("afterScale"), QStringLiteral("8"));
    EXPECT_EQ(zoom.value("scaleRatio"), QStringLiteral("2"));
    EXPECT_EQ(zoom.value("afterCenter"), QStringLiteral("50,25"));
    EXPECT_EQ(zoom.value("centerShiftMap"), QStringLiteral("0"));
    EXPECT_EQ(zoom.value("centerShiftPx"), QStringLiteral("0"));
    EXPECT_EQ(zoom.value("screenAnchor"), QStringLiteral("200,100"));
    EXPECT_EQ(zoom.value("worldAnchor"), QStringLiteral("50,25"));
    EXPECT_EQ(zoom.value("factor"), QStringLiteral("2"));

    const LogRecord& resize = events[2];
    EXPECT_EQ(resize.value("before"), QStringLiteral("empty"));
    EXPECT_EQ(resize.value("beforeScale"), QStringLiteral("0"));
    EXPECT_EQ(resize.value("scaleRatio"), QStringLiteral("0"));
    EXPECT_EQ(resize.value("beforeCenter"), QStringLiteral("empty"));
    EXPECT_EQ(resize.value("centerShiftMap"), QStringLiteral("0"));
    EXPECT_EQ(resize.value("worldAnchor"), QStringLiteral("none"));
    EXPECT_EQ(resize.value("factor"), QStringLiteral("none"));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
