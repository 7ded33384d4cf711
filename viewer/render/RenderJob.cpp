#include "viewer/render/RenderJob.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/render/FramePainting.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderJobHost.h"
#include "viewer/render/RenderLayerTileScheduler.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/render/RenderPlanning.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace Vantrel::Viewer::Rendering {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void writeJobFailure(int generation, const QString& error)
{
    Core::Common::Logger::writeEvent(QStringLiteral("viewer.render"), QStringLiteral("job.failed"),
                                     Core::Common::LogLevel::Warning, -1,
                                     {{QStringLiteral("generation"), QString::number(generation)},
                                      {QStringLiteral("error"), error}});
}

// Steps 1 to 15 of a job; exceptions go to the caller.
void runJob(const RenderJobStart& start, QElapsedTimer& jobTimer)
{
    RenderJobHost& host = *start.host;
    RenderContext context = start.context;
    const int g = context.generation;
    QString budgetError;
    if (!frameFitsRenderBudget(context.size, &budgetError))
        throw std::length_error(budgetError.toStdString());
    QElapsedTimer cacheTimer;
    cacheTimer.start();

    host.writeRenderStepLog(g, QStringLiteral("cache.prepare.start"), -1, QString());
    host.prepareRenderCaches(context);
    host.writeRenderStepLog(g, QStringLiteral("cache.prepare.end"), cacheTimer.elapsed(), QString());

    if (start.hasVisibleLayers)
        host.postDrawingProgress(g, 20);
    if (host.isRenderCancelled(context)) {
        host.postEarlyCancel(context, jobTimer.elapsed(), start.hasVisibleLayers);
        return;
    }

    const unsigned hardwareThreads = std::max(1u, std::thread::hardware_concurrency());
    const QList<QRect> tiles = host.createRenderTiles(context);
    host.writeRenderStepLog(g, QStringLiteral("tiles.created"), -1,
                            QStringLiteral("count=%1;tileSize=%2;gpuSingleCanvas=0")
                                .arg(tiles.size())
                                .arg(host.renderTileSize(context)));

    const QList<RenderLayerPlanEntry> entries = buildRenderLayerPlanEntries(host, context);
    bool needsOverlay = !context.shapes.isEmpty();
    for (const LayerEntry& entry : context.layers) {
        if (needsOverlay)
            break;
        if (entry.layer && entry.layer->isVisibleAtScale(context.scale)
            && host.layerLabelsVisible(*entry.layer, context.scale))
            needsOverlay = true;
    }
    const bool progressivePreview = usesProgressivePreview(entries);

    RenderLayerTilePlan plan = buildRenderLayerTilePlan(entries, tiles, needsOverlay);
    const QList<RenderComposeResult> composeSlots = createComposeResultSlots(plan);
    QList<RenderLayerTileResult> resultSlots = makeLayerTileResultSlots(plan);
    const RenderLayerTileSchedulerState initial = makeInitialLayerTileSchedulerState(plan);
    host.writeRenderStepLog(g, QStringLiteral("layer.tile.plan"), -1, layerTilePlanText(plan));
    host.writeRenderStepLog(
        g, QStringLiteral("layer.tile.compose.plan"), -1,
        QStringLiteral("mode=result-slots;layerTileJobs=%1;layerTileResultSlots=%2;composeJobs=%3;"
                       "composeResultSlots=%4;overlayJobs=%5")
            .arg(plan.layerTileJobs)
            .arg(resultSlots.size())
            .arg(plan.composeJobs)
            .arg(composeSlots.size())
            .arg(plan.overlayJobs));
    host.writeRenderStepLog(g, QStringLiteral("layer.tile.scheduler.plan"), -1, layerTileSchedulerStateText(initial));

    QString reason;
    const bool layerParallel = host.shouldUseLayerParallelRendering(context, plan, &reason);
    host.writeRenderStepLog(g, QStringLiteral("layer.parallel.decision"), -1,
                            QStringLiteral("enabled=%1;reason=%2;visibleLayers=%3;tiles=%4;layerTileJobs=%5;"
                                           "composeJobs=%6;overlayJobs=%7")
                                .arg(flag(layerParallel), reason)
                                .arg(plan.visibleLayers)
                                .arg(plan.tiles)
                                .arg(plan.layerTileJobs)
                                .arg(plan.composeJobs)
                                .arg(plan.overlayJobs));
    host.writeRenderStepLog(g, QStringLiteral("layer.tile.smoke.plan"), -1,
                            QStringLiteral("enabled=0;reason=%1;jobIndex=-1")
                                .arg(QStringLiteral("disabled-by-feature-flag")));
    host.writeRenderStepLog(g, QStringLiteral("layer.tile.execute.passive.plan"), -1,
                            QStringLiteral("enabled=%1;reason=%2;tileIndex=%3;selectedJobs=%4;resultSlots=%5;"
                                           "visibleLayers=%6;tiles=%7")
                                .arg(0)
                                .arg(QStringLiteral("disabled-by-feature-flag"))
                                .arg(-1)
                                .arg(0)
                                .arg(resultSlots.size())
                                .arg(plan.visibleLayers)
                                .arg(plan.tiles));

    const RenderWorkerPlan workerPlan = planRenderWorkers(context, entries, static_cast<std::int32_t>(tiles.size()),
                                                          plan.visibleLayers, hardwareThreads);
    host.writeRenderStepLog(g, QStringLiteral("render.worker.plan"), -1, renderWorkerPlanText(context, workerPlan));
    context.workers = workerPlan.workers;
    if (context.metrics) {
        std::lock_guard<std::mutex> lock(context.metrics->mutex);
        context.metrics->tileCount = static_cast<std::int32_t>(tiles.size());
        context.metrics->workerCount = workerPlan.workers;
        context.metrics->layerCount = plan.layers;
        context.metrics->visibleLayerCount = plan.visibleLayers;
        context.metrics->layerTileJobCount = plan.layerTileJobs;
        context.metrics->composeJobCount = plan.composeJobs;
        context.metrics->overlayJobCount = plan.overlayJobs;
    }

    QList<RenderTile> results;
    results.reserve(tiles.size());
    std::mutex resultsMutex;
    std::atomic<std::int32_t> nextTile{0};
    RenderJobShared shared;
    shared.host = &host;
    shared.context = context;
    shared.tiles = tiles;
    shared.layerParallel = layerParallel;
    shared.plan = std::move(plan);
    shared.schedulerResults = std::move(resultSlots);
    shared.progressivePreview = progressivePreview;
    shared.nextTile = &nextTile;
    shared.results = &results;
    shared.resultsMutex = &resultsMutex;
    shared.progress.host = &host;
    shared.progress.generation = g;
    shared.progress.expectedTiles = static_cast<std::int32_t>(tiles.size());
    shared.progress.enabled = start.hasVisibleLayers;

    if (RenderWorkerPool* pool = host.workerPool()) {
        pool->run(workerPlan.workers, [&shared](std::int32_t worker, RenderWorkerPool::BackendSlot& backend) {
            renderTileStep(shared, worker, backend);
        });
    }
    host.afterWorkerRun(context);

    RenderJobOutcome outcome;
    outcome.host = &host;
    outcome.context = context;
    outcome.elapsedMs = jobTimer.elapsed();
    outcome.expectedTiles = static_cast<std::int32_t>(tiles.size());
    {
        std::lock_guard<std::mutex> lock(resultsMutex);
        outcome.results = std::move(results);
    }
    outcome.tilesComplete = shared.tilesComplete;
    outcome.hasVisibleLayers = start.hasVisibleLayers;
    host.postOutcome(std::move(outcome));
}

} // namespace

QString renderBackendPreferenceText(std::int32_t preference)
{
    switch (preference) {
    case 1:
        return QStringLiteral("QtPainter");
    case 2:
        return QStringLiteral("SkiaCpu");
    case 3:
        return QStringLiteral("SkiaGpu");
    default:
        return QStringLiteral("Auto");
    }
}

QList<RenderLayerPlanEntry> buildRenderLayerPlanEntries(const RenderJobHost& host, const RenderContext& context)
{
    QList<RenderLayerPlanEntry> entries;
    for (int i = 0; i < context.layers.size(); ++i) {
        const Core::Layers::GisLayer* layer = context.layers.at(i).layer;
        if (!layer)
            continue;
        RenderLayerPlanEntry entry;
        entry.layerIndex = i;
        entry.name = host.layerDisplayName(*layer);
        if (dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(layer))
            entry.kind = QStringLiteral("xyz");
        else if (dynamic_cast<const Core::Layers::GisLayerRaster*>(layer))
            entry.kind = QStringLiteral("raster");
        else if (dynamic_cast<const Core::Layers::GisLayerVector*>(layer))
            entry.kind = QStringLiteral("vector");
        else
            entry.kind = QStringLiteral("layer");
        entry.visible = layer->isVisibleAtScale(context.scale);
        entries.append(entry);
    }
    return entries;
}

bool usesProgressivePreview(const QList<RenderLayerPlanEntry>& entries)
{
    int rasterOrXyz = 0;
    bool anyVector = false;
    for (const RenderLayerPlanEntry& entry : entries) {
        if (!entry.visible)
            continue;
        rasterOrXyz += entry.kind == QLatin1String("raster") || entry.kind == QLatin1String("xyz") ? 1 : 0;
        anyVector = anyVector || entry.kind == QLatin1String("vector");
    }
    return rasterOrXyz == 1 || anyVector;
}

RenderWorkerPlan planRenderWorkers(const RenderContext& context, const QList<RenderLayerPlanEntry>& entries,
                                   std::int32_t tileCount, std::int32_t visibleLayers, unsigned hardwareThreads)
{
    const std::int32_t h = static_cast<std::int32_t>(std::max(1u, hardwareThreads));
    RenderWorkerPlan plan;
    plan.gpuCandidate = context.hardwareRequested && (context.backendPreference == 0 || context.backendPreference == 3);
    bool allVector = true;
    for (const RenderLayerPlanEntry& entry : entries) {
        if (entry.visible && entry.kind != QLatin1String("vector"))
            allVector = false;
    }
    plan.gpuVectorOnlyWorkers = plan.gpuCandidate && visibleLayers >= 1 && allVector;
    plan.gpuVectorWorkerLimit = std::clamp(h / 2, 1, 3);
    if (plan.gpuCandidate && !plan.gpuVectorOnlyWorkers && tileCount > 2) {
        plan.gpuReadbackPipelineWorkers = true;
        plan.workers = 2;
        return plan;
    }
    if (plan.gpuVectorOnlyWorkers)
        plan.workers = tileCount <= 0 ? 0 : std::min(tileCount, plan.gpuVectorWorkerLimit);
    else
        plan.workers = std::max(1, std::min(tileCount, std::min(4, std::max(1, h / 3))));
    return plan;
}

QString renderWorkerPlanText(const RenderContext& context, const RenderWorkerPlan& plan)
{
    return QStringLiteral("workers=%1;singleGpuWorker=0;preference=%2;hardwareRequested=%3;gpuVectorOnlyWorkers=%4;"
                          "gpuVectorWorkerLimit=%5;gpuReadbackPipelineWorkers=%6;pipelineWorkerLimit=2")
        .arg(plan.workers)
        .arg(renderBackendPreferenceText(context.backendPreference), flag(context.hardwareRequested),
             flag(plan.gpuVectorOnlyWorkers))
        .arg(plan.gpuVectorWorkerLimit)
        .arg(flag(plan.gpuReadbackPipelineWorkers));
}

void renderJobBody(const RenderJobStart& start)
{
    if (!start.host)
        return;
    QElapsedTimer jobTimer;
    jobTimer.start();
    // Drawing code and GDAL may throw; the viewer must still learn that the
    // job is over, or it would stay busy for good.
    QString error;
    try {
        runJob(start, jobTimer);
        return;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    } catch (...) {
        error = QStringLiteral("unknown exception");
    }
    writeJobFailure(start.context.generation, error);
    start.host->postFailure(start.context, jobTimer.elapsed(), start.hasVisibleLayers);
}

} // namespace Vantrel::Viewer::Rendering
