#include "core/foundation/logging/Logger.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderBackendSelection.h"
#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderJobHost.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderTilePublisher.h"
#include "viewer/render/SkiaGpuContextManager.h"

#include <QElapsedTimer>
#include <QImage>

#include <exception>

namespace Vantrel::Viewer::Rendering {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString nameOf(const IRenderBackend* backend)
{
    return backend ? backend->capabilities().name : QStringLiteral("<null>");
}

void writeTileFailure(int generation, int tileIndex, const QString& error)
{
    Core::Common::Logger::writeEvent(QStringLiteral("viewer.render"), QStringLiteral("tile.render.failed"),
                                     Core::Common::LogLevel::Warning, -1,
                                     {{QStringLiteral("generation"), QString::number(generation)},
                                      {QStringLiteral("tileIndex"), QString::number(tileIndex)},
                                      {QStringLiteral("error"), error}});
}

// Once per job: whichever worker gets here first tells the viewer which
// back end draws the frame.
void reportBackend(RenderJobShared& job, const IRenderBackend& backend, bool fallbackUsed,
                   const QString& fallbackReason)
{
    if (job.backendReported->exchange(true))
        return;
    const RenderBackendCapabilities caps = backend.capabilities();
    const QString diagnostic = caps.hardwareAccelerated ? SkiaGpuContextManager::statusText() : QString();
    if (job.context.metrics) {
        std::lock_guard<std::mutex> lock(job.context.metrics->mutex);
        job.context.metrics->backend = caps.name;
        job.context.metrics->backendDiagnostic = diagnostic;
        job.context.metrics->backendHardware = caps.hardwareAccelerated;
        job.context.metrics->backendFallback = fallbackUsed;
        job.context.metrics->backendFallbackReason = fallbackReason;
        job.context.metrics->hardwareRequested = job.context.hardwareRequested;
    }
    RenderBackendReport report;
    report.context = job.context;
    report.name = caps.name;
    report.hardware = caps.hardwareAccelerated;
    report.fallback = fallbackUsed;
    report.diagnostic = diagnostic;
    report.fallbackReason = fallbackReason;
    job.host->postBackendReport(report);
}

const RenderComposeJob* composeJobFor(const RenderLayerTilePlan& plan, int tileIndex)
{
    for (const RenderComposeJob& compose : plan.composes) {
        if (compose.tileIndex == tileIndex)
            return &compose;
    }
    return nullptr;
}

struct TileWork {
    RenderJobShared& job;
    RenderJobHost& host;
    const RenderTilePublisher& publisher;
    std::unique_ptr<IRenderBackend>& backend;
    QString& fallbackReason;
    bool& fallbackUsed;
    int tileIndex;
    QRect rect;
    const QElapsedTimer& tileTimer;
    const RenderContext& tileContext;
    const QString& cacheKey;
    QImage& image;

    int generation() const { return job.context.generation; }
    void step(const QString& name, qint64 elapsed, const QString& detail) const
    {
        host.writeRenderStepLog(generation(), name, elapsed, detail);
    }
    bool cancelled() const { return host.isRenderCancelled(job.context); }

    // True when the tile is settled (published or abandoned); false falls
    // through to the classic path.
    bool composePath() const
    {
        const RenderComposeJob* compose = composeJobFor(job.plan, tileIndex);
        if (!compose) {
            step(QStringLiteral("tile.layer.parallel.fallback"), tileTimer.elapsed(),
                 QStringLiteral("tileIndex=%1;reason=compose-job-not-found").arg(tileIndex));
            return false;
        }
        reportBackend(job, *backend, fallbackUsed, fallbackReason);
        step(QStringLiteral("tile.layer.parallel.path"), tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;active=1;mode=sequential-compose;inputs=%2")
                 .arg(tileIndex)
                 .arg(compose->inputs.size()));
        QElapsedTimer composeTimer;
        composeTimer.start();
        const RenderComposeResult result =
            host.renderLayerTileComposeSequential(*backend, *compose, job.plan, tileContext);
        step(QStringLiteral("tile.layer.parallel.compose.end"), tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;elapsed=%2;composed=%3;image=%4x%5;externalComplete=%6;diagnostic=%7")
                 .arg(tileIndex)
                 .arg(composeTimer.elapsed())
                 .arg(flag(result.composed))
                 .arg(result.image.width())
                 .arg(result.image.height())
                 .arg(flag(result.externalComplete), result.diagnostic));
        const bool cancelledNow = cancelled();
        if (result.composed && !result.image.isNull() && !cancelledNow) {
            publisher.publish(result.image, rect, cacheKey, tileIndex, tileTimer.elapsed(), result.externalComplete);
            return true;
        }
        if (cancelledNow) {
            step(QStringLiteral("tile.layer.parallel.cancelled"), tileTimer.elapsed(),
                 QStringLiteral("tileIndex=%1;stage=after-scheduler-compose;diagnostic=%2")
                     .arg(tileIndex)
                     .arg(result.diagnostic));
            return true;
        }
        step(QStringLiteral("tile.layer.parallel.fallback"), tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;reason=compose-not-usable").arg(tileIndex));
        return false;
    }

    void classicPath() const
    {
        QElapsedTimer timer;
        timer.start();
        const bool begun = backend && backend->begin(image);
        step(begun ? QStringLiteral("tile.backend.begin") : QStringLiteral("tile.backend.begin.failed"),
             tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;elapsed=%2;backend=%3").arg(tileIndex).arg(timer.elapsed()).arg(
                 nameOf(backend.get())));
        if (!begun) {
            if (fallbackReason.isEmpty())
                fallbackReason = QStringLiteral("%1 begin() failed").arg(nameOf(backend.get()));
            backend = std::make_unique<QtPainterRenderBackend>();
            timer.restart();
            (void)backend->begin(image);
            fallbackUsed = true;
            step(QStringLiteral("tile.backend.fallback.begin"), tileTimer.elapsed(),
                 QStringLiteral("tileIndex=%1;elapsed=%2;backend=%3").arg(tileIndex).arg(timer.elapsed()).arg(
                     nameOf(backend.get())));
        }
        reportBackend(job, *backend, fallbackUsed, fallbackReason);
        backend->setAntialiasing(true);
        backend->translate(-rect.left(), -rect.top());
        backend->setClipRect(rect);
        step(QStringLiteral("tile.backend.configured"), tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;backend=%2").arg(tileIndex).arg(nameOf(backend.get())));
        if (cancelled()) {
            backend->cancel();
            step(QStringLiteral("tile.render.cancelled"), tileTimer.elapsed(),
                 QStringLiteral("tileIndex=%1;stage=before-map").arg(tileIndex));
            return;
        }
        if (job.layerParallel)
            step(QStringLiteral("tile.layer.parallel.path"), tileTimer.elapsed(),
                 QStringLiteral("tileIndex=%1;active=1;fallback=classic-render-map").arg(tileIndex));
        timer.restart();
        host.renderMap(*backend, tileContext);
        const bool externalComplete = !tileContext.externalComplete || *tileContext.externalComplete;
        step(QStringLiteral("tile.render.map.end"), tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;elapsed=%2;backend=%3;externalComplete=%4")
                 .arg(tileIndex)
                 .arg(timer.elapsed())
                 .arg(nameOf(backend.get()), flag(externalComplete)));
        if (cancelled()) {
            backend->cancel();
            step(QStringLiteral("tile.render.cancelled"), tileTimer.elapsed(),
                 QStringLiteral("tileIndex=%1;stage=after-map").arg(tileIndex));
            return;
        }
        timer.restart();
        backend->end();
        step(QStringLiteral("tile.backend.end"), tileTimer.elapsed(),
             QStringLiteral("tileIndex=%1;elapsed=%2;backend=%3").arg(tileIndex).arg(timer.elapsed()).arg(
                 nameOf(backend.get())));
        publisher.publish(image, rect, cacheKey, tileIndex, tileTimer.elapsed(), externalComplete);
    }
};

} // namespace

void renderTileStep(RenderJobShared& job, std::int32_t, std::unique_ptr<IRenderBackend>& backend)
{
    if (!job.host || !job.nextTile)
        return;
    RenderJobHost& host = *job.host;
    const RenderContext& context = job.context;
    const int g = context.generation;
    QString fallbackReason;
    bool fallbackUsed = false;
    RenderTilePublisher publisher;
    publisher.host = &host;
    publisher.results = job.results;
    publisher.resultsMutex = job.resultsMutex;
    publisher.context = &context;
    publisher.tilesComplete = job.tilesComplete;
    publisher.progressivePreview = job.progressivePreview;
    publisher.progress = &job.progress;

    for (;;) {
        if (host.isRenderCancelled(context))
            break;
        const std::int32_t tileIndex = job.nextTile->fetch_add(1);
        if (tileIndex >= job.tiles.size())
            break;
        const QRect rect = job.tiles.at(tileIndex);
        QElapsedTimer tileTimer;
        tileTimer.start();
        host.writeRenderStepLog(g, QStringLiteral("tile.render.start"), -1,
                                QStringLiteral("tile=%1,%2,%3,%4")
                                    .arg(rect.left())
                                    .arg(rect.top())
                                    .arg(rect.width())
                                    .arg(rect.height()));
        if (context.hasOsmVectorLayer())
            host.writeOsmRenderDiagnostic(
                QStringLiteral("tile.render.start"), g, QString(), QString(),
                QStringLiteral("tileIndex=%1;tile=%2,%3,%4,%5;scale=%6;backend=%7")
                    .arg(tileIndex)
                    .arg(rect.left())
                    .arg(rect.top())
                    .arg(rect.width())
                    .arg(rect.height())
                    .arg(QString::number(context.scale, 'f', 6),
                         backend ? backend->capabilities().name : QStringLiteral("none")),
                tileTimer.elapsed());
        const RenderContext tileContext = host.createTileRenderContext(context, rect);
        const QString cacheKey = host.renderTileCacheKey(context, rect);

        RenderTile cached;
        if (host.tryGetCachedRenderTile(cacheKey, g, false, cached)) {
            if (context.metrics) {
                std::lock_guard<std::mutex> lock(context.metrics->mutex);
                ++context.metrics->completedTiles;
            }
            job.progress.tileDone();
            {
                std::lock_guard<std::mutex> lock(*job.resultsMutex);
                job.results->append(cached);
            }
            if (job.progressivePreview)
                host.postProgressiveTile(context, cached);
            host.writeRenderStepLog(g, QStringLiteral("tile.cache.hit"), tileTimer.elapsed(),
                                    QStringLiteral("tileIndex=%1;progressivePreview=%2")
                                        .arg(tileIndex)
                                        .arg(flag(job.progressivePreview)));
            continue;
        }
        if (host.isRenderCancelled(context)) {
            host.writeRenderStepLog(g, QStringLiteral("tile.render.cancelled"), tileTimer.elapsed(),
                                    QStringLiteral("tileIndex=%1;stage=before-image").arg(tileIndex));
            continue;
        }
        QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            // Not drawn through a null image: the tile is missing, so the
            // frame is not committed.
            writeTileFailure(g, tileIndex,
                             QStringLiteral("tile image of %1 x %2 pixels could not be allocated")
                                 .arg(rect.width())
                                 .arg(rect.height()));
            continue;
        }
        image.fill(host.backgroundColor());

        if (!backend) {
            QElapsedTimer createTimer;
            createTimer.start();
            RenderBackendCreateResult created = createRenderBackendWithDiagnostics(
                static_cast<RenderBackendPreference>(context.backendPreference), context.hardwareRequested);
            backend = std::move(created.backend);
            fallbackReason = created.diagnostic;
            fallbackUsed = created.fallback;
            host.writeRenderStepLog(g, QStringLiteral("tile.backend.create"), tileTimer.elapsed(),
                                    QStringLiteral("tileIndex=%1;elapsed=%2;backend=%3;fallback=%4;reason=%5")
                                        .arg(tileIndex)
                                        .arg(createTimer.elapsed())
                                        .arg(nameOf(backend.get()), flag(fallbackUsed), fallbackReason));
        }

        const TileWork work{job,           host,       publisher, backend,  fallbackReason, fallbackUsed, tileIndex,
                            rect,          tileTimer,  tileContext, cacheKey, image};
        try {
            if (job.layerParallel && backend && work.composePath())
                continue;
            work.classicPath();
        } catch (...) {
            // Drawing code and GDAL may throw: stop the back end's painting,
            // say so, and still show the tile (uncached) so the frame ends.
            QString error = QStringLiteral("unknown exception");
            try {
                throw;
            } catch (const std::exception& failure) {
                error = QString::fromUtf8(failure.what());
            } catch (...) {
            }
            if (backend) {
                try {
                    backend->cancel();
                } catch (...) {
                    backend.reset();
                }
            }
            writeTileFailure(g, tileIndex, error);
            publisher.publish(image, rect, cacheKey, tileIndex, tileTimer.elapsed(), false);
        }
    }
}

} // namespace Vantrel::Viewer::Rendering
