#include "RenderJobTestSupport.h"

#include "TestPattern.h"

#include "core/layers/layers/GisLayer.h"

#include <QPainter>

#include <stdexcept>

namespace Vantrel::Viewer::Rendering::Tests {

FakeRenderJobHost::FakeRenderJobHost(int poolThreads)
    : pool(poolThreads > 0 ? std::make_unique<RenderWorkerPool>(poolThreads) : nullptr)
{
}

FakeRenderJobHost::~FakeRenderJobHost() = default;

RenderContext FakeRenderJobHost::context(int width, int height) const
{
    RenderContext context;
    context.size = QSize(width, height);
    context.target = QRect(0, 0, width, height);
    context.scale = 1.0;
    context.generation = generation.load();
    context.externalComplete = std::make_shared<bool>(true);
    context.hardwareRequested = false;
    context.backendPreference = 1;
    return context;
}

QStringList FakeRenderJobHost::stepsNamed(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList out;
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i] == name)
            out.append(details[i]);
    }
    return out;
}

bool FakeRenderJobHost::isRenderCancelled(const RenderContext& context) const
{
    return generation.load() != context.generation;
}

void FakeRenderJobHost::prepareRenderCaches(const RenderContext&)
{
    if (onPrepare)
        onPrepare();
}

QList<QRect> FakeRenderJobHost::createRenderTiles(const RenderContext&) const
{
    if (throwOnCreateTiles)
        throw std::runtime_error("no tiles today");
    return tiles;
}

int FakeRenderJobHost::renderTileSize(const RenderContext&) const
{
    return 512;
}

RenderContext FakeRenderJobHost::createTileRenderContext(const RenderContext& frame, const QRect& tile) const
{
    RenderContext context = frame;
    context.target = tile;
    context.externalComplete = std::make_shared<bool>(true);
    return context;
}

QString FakeRenderJobHost::layerDisplayName(const Core::Layers::GisLayer& layer) const
{
    return layer.name();
}

bool FakeRenderJobHost::layerLabelsVisible(const Core::Layers::GisLayer&, double) const
{
    return false;
}

bool FakeRenderJobHost::shouldUseLayerParallelRendering(const RenderContext&, const RenderLayerTilePlan&,
                                                        QString* reason) const
{
    if (reason)
        *reason = layerParallel ? QStringLiteral("enabled") : QStringLiteral("requires-multiple-visible-layers");
    return layerParallel;
}

QString FakeRenderJobHost::renderTileCacheKey(const RenderContext&, const QRect& tile) const
{
    return QStringLiteral("%1,%2,%3,%4").arg(tile.x()).arg(tile.y()).arg(tile.width()).arg(tile.height());
}

bool FakeRenderJobHost::tryGetCachedRenderTile(const QString& key, int generation, bool, RenderTile& out)
{
    if (onCacheLookup)
        onCacheLookup(key.section(QLatin1Char(','), 0, 0).toInt());
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.constFind(key);
    if (it == cache.constEnd())
        return false;
    out = it.value();
    out.generation = generation;
    return true;
}

void FakeRenderJobHost::storeCachedRenderTile(const QString& key, const RenderTile& tile)
{
    std::lock_guard<std::mutex> lock(mutex);
    cache.insert(key, tile);
    ++cacheStores;
}

void FakeRenderJobHost::renderMap(IRenderBackend& backend, const RenderContext& context)
{
    drawTestPattern(backend);
    if (onRenderMap)
        onRenderMap(context);
}

RenderComposeResult FakeRenderJobHost::renderLayerTileComposeSequential(IRenderBackend&, const RenderComposeJob& job,
                                                                        const RenderLayerTilePlan&,
                                                                        const RenderContext&)
{
    if (compose)
        return compose(job);
    return RenderComposeResult();
}

QColor FakeRenderJobHost::backgroundColor() const
{
    return QColor(228, 228, 228);
}

RenderWorkerPool* FakeRenderJobHost::workerPool()
{
    return pool.get();
}

void FakeRenderJobHost::writeRenderStepLog(int, const QString& step, qint64, const QString& detail) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const_cast<FakeRenderJobHost*>(this)->steps.append(step);
    const_cast<FakeRenderJobHost*>(this)->details.append(detail);
}

void FakeRenderJobHost::postDrawingProgress(int, int percent)
{
    std::lock_guard<std::mutex> lock(mutex);
    progress.append(percent);
}

void FakeRenderJobHost::postProgressiveTile(const RenderContext&, const RenderTile& tile)
{
    std::lock_guard<std::mutex> lock(mutex);
    progressiveTiles.append(tile);
}

void FakeRenderJobHost::postBackendReport(const RenderBackendReport& report)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.append(report);
    }
    if (onBackendReport)
        onBackendReport();
}

void FakeRenderJobHost::postEarlyCancel(const RenderContext&, qint64, bool)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++earlyCancels;
}

void FakeRenderJobHost::postOutcome(RenderJobOutcome outcome)
{
    std::lock_guard<std::mutex> lock(mutex);
    outcomes.append(std::move(outcome));
}

void FakeRenderJobHost::postFailure(const RenderContext&, qint64, bool)
{
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
}

QImage stitch(const QList<RenderTile>& tiles, const QSize& size, const QColor& background)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(background);
    QPainter painter(&frame);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const RenderTile& tile : tiles)
        painter.drawImage(tile.rect.topLeft(), tile.image);
    return frame;
}

} // namespace Vantrel::Viewer::Rendering::Tests
