#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/OsmRenderDiagnostic.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderComposeCounters.h"
#include "viewer/render/RenderComposeJob.h"
#include "viewer/render/RenderComposeResult.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTileDispatch.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerTileResult.h"
#include "viewer/render/RenderLayerTileScheduler.h"
#include "viewer/render/RenderLayerTileStatus.h"
#include "viewer/render/RenderDiagnosticNames.h"

#include <QElapsedTimer>

#include <exception>
#include <limits>
#include <memory>

namespace Vantrel::Viewer {

using Rendering::RenderComposeCounters;
using Rendering::RenderComposeJob;
using Rendering::RenderComposeResult;
using Rendering::RenderLayerTileJob;
using Rendering::RenderLayerTilePlan;
using Rendering::RenderLayerTileResult;

namespace {

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

QString countersText(const RenderComposeCounters& c, qint64 elapsed)
{
    return QStringLiteral("renderedLayers=%1;skippedLayers=%2;cancelledLayers=%3;failedLayers=%4;"
                          "cacheEligibleLayers=%5;cacheHitLayers=%6;cacheStoreLayers=%7;"
                          "offscreenRenderedLayers=%8;externalIncompleteLayers=%9;")
               .arg(c.renderedLayers)
               .arg(c.skippedLayers)
               .arg(c.cancelledLayers)
               .arg(c.failedLayers)
               .arg(c.cacheEligibleLayers)
               .arg(c.cacheHitLayers)
               .arg(c.cacheStoreLayers)
               .arg(c.offscreenRenderedLayers)
               .arg(c.externalIncompleteLayers)
        + QStringLiteral("parallelDispatches=%1;parallelLayerTileJobs=%2;parallelBackendFallbacks=%3;elapsed=%4")
              .arg(c.parallelDispatches)
              .arg(c.parallelLayerTileJobs)
              .arg(c.parallelBackendFallbacks)
              .arg(elapsed);
}

} // namespace

QString Rendering::layerTileStateText(int state)
{
    switch (state) {
    case LayerTilePending:
        return QStringLiteral("pending");
    case LayerTileRendered:
        return QStringLiteral("rendered");
    case LayerTileSkipped:
        return QStringLiteral("skipped");
    case LayerTileCancelled:
        return QStringLiteral("cancelled");
    default:
        return QStringLiteral("failed");
    }
}

bool GisViewer::shouldUseLayerParallelRendering(const RenderContext& context, const RenderLayerTilePlan& plan,
                                                bool singleGpuWorker, QString* reason) const
{
    for (const LayerEntry& entry : context.layers) {
        if (entry.layer && entry.layer->isVisibleAtScale(context.scale) && entry.featureSource
            && FeatureSources::Paths::isRemotePmTilesPath(entry.featureSource->path())) {
            setReason(reason, QStringLiteral("remote-pmtiles-shared-archive"));
            return false;
        }
    }
    const auto preference = static_cast<RenderBackendPreference>(context.backendPreference);
    switch (preference) {
    case RenderBackendPreference::Auto:
    case RenderBackendPreference::QtPainter:
    case RenderBackendPreference::SkiaCpu:
        if (singleGpuWorker) {
            setReason(reason, QStringLiteral("single-gpu-worker"));
            return false;
        }
        if (plan.visibleLayers < 2) {
            setReason(reason, QStringLiteral("requires-multiple-visible-layers"));
            return false;
        }
        if (plan.tiles < 1 || plan.layerTileJobs < 1 || plan.composeJobs < 1) {
            setReason(reason, QStringLiteral("empty-plan"));
            return false;
        }
        if (plan.overlayJobs >= 1) {
            setReason(reason, QStringLiteral("overlay-pass-not-supported-yet"));
            return false;
        }
        setReason(reason, preference == RenderBackendPreference::Auto ? QStringLiteral("enabled-deferred-backend")
                                                                       : QStringLiteral("enabled"));
        return true;
    case RenderBackendPreference::SkiaGpu:
        setReason(reason, QStringLiteral("gpu-backend-disabled-by-feature-flag"));
        return false;
    }
    setReason(reason, QStringLiteral("backend-not-eligible"));
    return false;
}

RenderComposeResult GisViewer::renderLayerTileComposeSequential(IRenderBackend& backend, const RenderComposeJob& job,
                                                                const RenderLayerTilePlan& plan,
                                                                const RenderContext& context) const
{
    QElapsedTimer timer;
    timer.start();
    QList<RenderLayerTileResult> resultSlots = Rendering::makeLayerTileResultSlots(plan);
    RenderComposeCounters c;
    const auto headText = [&] {
        return Rendering::composeJobDependencyText(job, resultSlots) + QLatin1Char(';')
            + Rendering::layerTileSchedulerStateText(Rendering::buildLayerTileSchedulerState(plan, resultSlots));
    };
    const auto step = [&](const QString& name, const QString& detail) {
        writeRenderStepLog(context.generation, name, timer.elapsed(), detail);
    };
    step(QStringLiteral("layer.tile.scheduler.execute.start"), headText());

    while (true) {
        if (isRenderCancelled(context))
            break;
        if (Rendering::composeJobInputsReady(job, resultSlots))
            break;
        const QList<std::int32_t> ready = Rendering::pendingComposeInputs(job, resultSlots);
        if (ready.isEmpty()) {
            step(QStringLiteral("layer.tile.scheduler.execute.blocked"), headText());
            break;
        }
        const Rendering::LayerTileParallelDecision decision = Rendering::decideLayerTileParallelism(
            context, backend.capabilities(), static_cast<std::int32_t>(ready.size()));
        step(QStringLiteral("layer.tile.scheduler.dispatch"),
             QStringLiteral("tileIndex=%1;readyJobs=%2;nextJob=%3;mode=%4;parallelReason=%5;")
                     .arg(job.tileIndex)
                     .arg(ready.size())
                     .arg(ready.first())
                     .arg(decision.enabled ? QStringLiteral("parallel") : QStringLiteral("sequential"),
                          decision.reason)
                 + QStringLiteral("parallelWorkers=%1;outerWorkers=%2;hardwareThreads=%3;perTileWorkerBudget=%4;%5")
                       .arg(decision.workers)
                       .arg(decision.outerWorkers)
                       .arg(decision.hardwareThreads)
                       .arg(decision.perTileWorkerBudget)
                       .arg(Rendering::layerTileSchedulerStateText(
                           Rendering::buildLayerTileSchedulerState(plan, resultSlots))));
        ++c.schedulerDispatches;
        if (decision.enabled) {
            Rendering::RenderLayerTileParallelDispatch dispatch;
            dispatch.readyJobs = ready;
            dispatch.decision = decision;
            dispatch.tileIndex = job.tileIndex;
            dispatch.composeBackend = &backend;
            dispatch.plan = &plan;
            dispatch.tileContext = &context;
            dispatch.results = &resultSlots;
            dispatch.counters = &c;
            dispatch.composeTimer = &timer;
            dispatch.renderLayerTileOffscreen = [this](IRenderBackend& b, const RenderLayerTileJob& j,
                                                       const RenderContext& ctx) {
                return renderLayerTileOffscreen(b, j, ctx);
            };
            dispatch.isRenderCancelled = [this](const RenderContext& ctx) { return isRenderCancelled(ctx); };
            dispatch.writeStep = [this](int generation, const QString& name, qint64 elapsed, const QString& detail) {
                writeRenderStepLog(generation, name, elapsed, detail);
            };
            Rendering::dispatchParallelLayerTiles(dispatch);
        } else {
            for (const std::int32_t index : ready) {
                RenderLayerTileResult result;
                bool offscreen = false;
                const bool valid = index >= 0 && index < plan.jobs.size() && index < resultSlots.size();
                if (valid) {
                    try {
                        result = renderLayerTileOffscreen(backend, plan.jobs.at(index), context);
                        offscreen = true;
                    } catch (...) {
                        // A layer that throws fails alone; the pool worker must not see it.
                        result = Rendering::layerTileResultForJob(plan.jobs.at(index));
                        result.state = Rendering::LayerTileFailed;
                        result.elapsedMs = 0;
                        result.diagnostic = QStringLiteral("state=failed;reason=layer-tile-exception");
                    }
                } else {
                    result.state = Rendering::LayerTileFailed;
                    result.elapsedMs = 0;
                    result.diagnostic = QStringLiteral("state=failed;reason=invalid-result-index");
                }
                ++c.executedJobs;
                if (offscreen) {
                    ++c.offscreenRenderedLayers;
                    if (!result.externalComplete)
                        ++c.externalIncompleteLayers;
                }
                c.allExternalComplete = c.allExternalComplete && result.externalComplete;
                Rendering::countLayerTileState(c, result.state);
                if (valid)
                    resultSlots[index] = std::move(result);
                if (c.cancelledLayers > 0 || isRenderCancelled(context))
                    break;
            }
        }
        if (c.cancelledLayers > 0)
            break;
    }

    step(QStringLiteral("layer.tile.scheduler.compose.ready"), headText());
    const bool ready = Rendering::composeJobInputsReady(job, resultSlots);
    const bool cancelled = isRenderCancelled(context);
    RenderComposeResult out;
    if (ready && !cancelled) {
        ++c.composes;
        Rendering::ComposeBackground background;
        background.color = QColor::fromRgba(m_mapBackgroundRgb.load());
        out = Rendering::composeLayerTileResults(job, resultSlots, background);
        out.externalComplete = out.externalComplete && c.allExternalComplete;
        const QString mode = c.parallelLayerTileJobs >= 1 ? QStringLiteral("scheduler-controlled-parallel-compose")
                                                          : QStringLiteral("scheduler-controlled-sequential-compose");
        out.diagnostic += QStringLiteral(";mode=%1;").arg(mode) + countersText(c, timer.elapsed());
    } else {
        out.tileIndex = job.tileIndex;
        out.tileRect = job.tileRect;
        out.elapsedMs = timer.elapsed();
        out.externalComplete = c.allExternalComplete;
        out.composed = false;
        const bool current = context.generation == renderGeneration();
        out.diagnostic = QStringLiteral("state=%1;mode=scheduler-controlled;reason=%2;")
                             .arg(current ? QStringLiteral("blocked") : QStringLiteral("cancelled"),
                                  ready ? QStringLiteral("render-cancelled")
                                        : QStringLiteral("compose-dependencies-not-ready"))
            + headText() + QLatin1Char(';') + countersText(c, out.elapsedMs);
    }
    Rendering::addComposeMetrics(context.metrics.get(), c);
    return out;
}

RenderLayerTileResult GisViewer::renderLayerTileOffscreen(IRenderBackend& backend, const RenderLayerTileJob& job,
                                                          const RenderContext& context) const
{
    QElapsedTimer timer;
    timer.start();
    RenderLayerTileResult result = Rendering::layerTileResultForJob(job);
    const auto finish = [&](int state, const QString& diagnostic) {
        result.state = state;
        result.diagnostic = diagnostic;
        result.elapsedMs = timer.elapsed();
        return result;
    };
    if (job.tileRect.isEmpty())
        return finish(Rendering::LayerTileSkipped, QStringLiteral("state=skipped;reason=empty-tile"));
    if (job.layerIndex < 0 || job.layerIndex >= context.layers.size())
        return finish(Rendering::LayerTileFailed, QStringLiteral("state=failed;reason=invalid-layer-index"));
    const LayerEntry& entry = context.layers.at(job.layerIndex);
    if (!entry.layer || !entry.layer->isVisibleAtScale(context.scale))
        return finish(Rendering::LayerTileSkipped, QStringLiteral("state=skipped;reason=hidden-or-null-layer"));
    const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
    const bool osm = vector && FeatureSources::Paths::isOsmDataPath(vector->path());
    const QRect& r = job.tileRect;
    const QString osmPath = vector ? vector->path() : QString();
    if (osm) {
        Rendering::writeOsmRenderDiagnostic(
            QStringLiteral("layer.tile.start"), context.generation, job.layerName, osmPath,
            QStringLiteral("layerIndex=%1;tileIndex=%2;tile=%3,%4,%5,%6;layerKind=%7;scale=%8;backend=%9")
                .arg(job.layerIndex)
                .arg(job.tileIndex)
                .arg(r.left())
                .arg(r.top())
                .arg(r.width())
                .arg(r.height())
                .arg(job.layerKind, diagnosticNumber(context.scale), backend.capabilities().name),
            timer.elapsed());
    }
    if (isRenderCancelled(context))
        return finish(Rendering::LayerTileCancelled, QStringLiteral("state=cancelled;stage=before-begin"));

    QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return finish(Rendering::LayerTileFailed, QStringLiteral("state=failed;reason=image-allocation-failed"));
    image.fill(Qt::transparent);
    const bool gmlFallback = backend.kind() == Rendering::RenderBackendKind::SkiaGpu && vector
        && FeatureSources::Paths::isGmlDataPath(vector->path());
    std::unique_ptr<IRenderBackend> own;
    if (gmlFallback)
        own = std::make_unique<Rendering::QtPainterRenderBackend>();
    IRenderBackend& draw = own ? *own : backend;
    if (!draw.begin(image))
        return finish(Rendering::LayerTileFailed, QStringLiteral("state=failed;reason=backend-begin-failed"));

    const RenderContext tileContext = createTileRenderContext(context, r);
    bool saved = false;
    try {
        draw.setAntialiasing(true);
        draw.translate(-r.left(), -r.top());
        draw.setClipRect(r);
        draw.save();
        saved = true;
        draw.setOpacity(entry.layer->opacity());
        drawLayer(draw, entry, job.layerIndex, tileContext, nullptr);
        saved = false;
        draw.restore();
    } catch (...) {
        // The back end is left balanced and ended before the caller records the failure.
        if (saved)
            draw.restore();
        draw.end();
        throw;
    }
    result.externalComplete = tileContext.externalComplete ? *tileContext.externalComplete : true;
    if (isRenderCancelled(context)) {
        draw.cancel();
        return finish(Rendering::LayerTileCancelled, QStringLiteral("state=cancelled;stage=after-layer-pass"));
    }
    draw.end();
    const std::int64_t opaquePixels = Rendering::countVisiblePixels(image);
    if (osm) {
        Rendering::writeOsmRenderDiagnostic(
            QStringLiteral("layer.tile.end"), context.generation, job.layerName, osmPath,
            QStringLiteral("layerIndex=%1;tileIndex=%2;tile=%3,%4,%5,%6;opaquePixels=%7;externalComplete=%8;"
                           "elapsedMs=%9")
                .arg(job.layerIndex)
                .arg(job.tileIndex)
                .arg(r.left())
                .arg(r.top())
                .arg(r.width())
                .arg(r.height())
                .arg(opaquePixels)
                .arg(result.externalComplete ? 1 : 0)
                .arg(timer.elapsed()),
            timer.elapsed());
    }
    result.image = std::move(image);
    return finish(Rendering::LayerTileRendered,
                  QStringLiteral("state=rendered;backend=%1;labels=0;externalComplete=%2%3")
                      .arg(draw.capabilities().name)
                      .arg(result.externalComplete ? 1 : 0)
                      .arg(gmlFallback ? QStringLiteral(";gmlFallback=qt-painter") : QString()));
}

bool GisViewer::shouldRunLayerTilePassiveExecutionDiagnostic(const RenderContext&, const RenderLayerTilePlan&,
                                                             QString* reason) const
{
    setReason(reason, QStringLiteral("disabled-by-feature-flag"));
    return false;
}

bool GisViewer::shouldRunLayerTileSmokeDiagnostic(const RenderContext&, const RenderLayerTilePlan&,
                                                  QString* reason) const
{
    setReason(reason, QStringLiteral("disabled-by-feature-flag"));
    return false;
}

int GisViewer::selectLayerTileSmokeJobIndex(const RenderLayerTilePlan& plan)
{
    for (const QString kind : {QStringLiteral("xyz"), QStringLiteral("raster"), QStringLiteral("vector")}) {
        int any = -1;
        for (int i = 0; i < plan.jobs.size(); ++i) {
            if (plan.jobs.at(i).layerKind != kind)
                continue;
            if (plan.jobs.at(i).tileIndex == 0)
                return i;
            if (any < 0)
                any = i;
        }
        if (any >= 0)
            return any;
    }
    return plan.jobs.isEmpty() ? -1 : 0;
}

QList<int> GisViewer::selectLayerTilePassiveDiagnosticJobIndexes(const RenderContext& context,
                                                                 const RenderLayerTilePlan& plan) const
{
    if (plan.jobs.isEmpty() || context.size.isEmpty())
        return {};
    const QPoint centre(context.size.width() / 2, context.size.height() / 2);
    int tile = -1;
    qint64 best = std::numeric_limits<qint64>::max();
    // The plan's tiles are the tiles of its compose jobs.
    for (const RenderComposeJob& compose : plan.composes) {
        if (compose.tileRect.isEmpty())
            continue;
        qint64 distance = 0;
        if (!compose.tileRect.contains(centre)) {
            const QPoint c = compose.tileRect.center();
            const qint64 dx = c.x() - centre.x();
            const qint64 dy = c.y() - centre.y();
            distance = dx * dx + dy * dy;
        }
        if (distance < best) {
            best = distance;
            tile = compose.tileIndex;
            if (distance == 0)
                break;
        }
    }
    if (tile < 0)
        tile = plan.jobs.first().tileIndex;
    QList<int> indexes;
    for (int i = 0; i < plan.jobs.size(); ++i) {
        if (plan.jobs.at(i).tileIndex == tile)
            indexes.append(i);
    }
    return indexes;
}

void GisViewer::runLayerTilePassiveExecutionDiagnostic(IRenderBackend& backend, const RenderLayerTilePlan& plan,
                                                       const QList<RenderLayerTileResult>& resultSlots,
                                                       const QList<int>& selected,
                                                       const RenderContext& context) const
{
    if (selected.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    QList<RenderLayerTileResult> copy = resultSlots;
    RenderContext passive = context;
    passive.preview = true;
    passive.diagnosticRender = true;
    passive.metrics.reset();
    RenderComposeCounters c;
    int populated = 0;
    int slowestIndex = -1;
    qint64 slowestMs = -1;
    QString slowestKind;
    QString slowestName;
    const QString backendName = backend.capabilities().name;
    for (const int index : selected) {
        if (index < 0 || index >= plan.jobs.size() || index >= copy.size())
            continue;
        const RenderLayerTileJob& job = plan.jobs.at(index);
        writeRenderStepLog(context.generation, QStringLiteral("layer.tile.execute.passive.start"), timer.elapsed(),
                           QStringLiteral("jobIndex=%1;layerIndex=%2;tileIndex=%3;layerKind=%4;layerName=%5;backend=%6")
                               .arg(index)
                               .arg(job.layerIndex)
                               .arg(job.tileIndex)
                               .arg(job.layerKind, job.layerName, backendName));
        RenderLayerTileResult result = renderLayerTileOffscreen(backend, job, passive);
        ++populated;
        Rendering::countLayerTileState(c, result.state);
        if (result.elapsedMs > slowestMs) {
            slowestMs = result.elapsedMs;
            slowestIndex = index;
            slowestKind = job.layerKind;
            slowestName = job.layerName;
        }
        const int state = result.state;
        writeRenderStepLog(context.generation, QStringLiteral("layer.tile.execute.passive.end"), timer.elapsed(),
                           QStringLiteral("jobIndex=%1;state=%2;elapsed=%3;layerIndex=%4;tileIndex=%5;layerKind=%6;"
                                          "image=%7x%8;diagnostic=%9")
                               .arg(index)
                               .arg(Rendering::layerTileStateText(state))
                               .arg(result.elapsedMs)
                               .arg(result.layerIndex)
                               .arg(result.tileIndex)
                               .arg(result.layerKind)
                               .arg(result.image.width())
                               .arg(result.image.height())
                               .arg(result.diagnostic));
        copy[index] = std::move(result);
        if (state == Rendering::LayerTileCancelled)
            break;
    }
    const int first = selected.first();
    const int tileIndex = first >= 0 && first < plan.jobs.size() ? plan.jobs.at(first).tileIndex : -1;
    writeRenderStepLog(context.generation, QStringLiteral("layer.tile.execute.passive.summary"), timer.elapsed(),
                       QStringLiteral("tileIndex=%1;selectedJobs=%2;resultSlots=%3;populated=%4;rendered=%5;"
                                      "skipped=%6;cancelled=%7;failed=%8;slowestJobIndex=%9;")
                               .arg(tileIndex)
                               .arg(selected.size())
                               .arg(copy.size())
                               .arg(populated)
                               .arg(c.renderedLayers)
                               .arg(c.skippedLayers)
                               .arg(c.cancelledLayers)
                               .arg(c.failedLayers)
                               .arg(slowestIndex)
                           + QStringLiteral("slowestMs=%1;slowestLayerKind=%2;slowestLayerName=%3;backend=%4")
                                 .arg(slowestMs)
                                 .arg(slowestKind, slowestName, backendName));
}

} // namespace Vantrel::Viewer
