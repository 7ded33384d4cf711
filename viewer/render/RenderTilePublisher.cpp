#include "viewer/render/RenderTilePublisher.h"

#include "viewer/render/RenderJobHost.h"
#include "viewer/render/RenderMetrics.h"

namespace Vantrel::Viewer::Rendering {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void RenderTilePublisher::publish(const QImage& image, const QRect& rect, const QString& cacheKey,
                                  std::int32_t tileIndex, qint64 elapsedMs, bool cacheable) const
{
    if (!host || !context)
        return;
    if (context->metrics) {
        std::lock_guard<std::mutex> lock(context->metrics->mutex);
        ++context->metrics->completedTiles;
    }
    if (progress)
        progress->tileDone();
    const int generation = context->generation;
    if (context->hasOsmVectorLayer())
        host->writeOsmRenderDiagnostic(
            QStringLiteral("tile.render.publish"), generation, QString(), QString(),
            QStringLiteral("tileIndex=%1;tile=%2,%3,%4,%5;elapsedMs=%6;cacheable=%7;image=%8x%9")
                .arg(tileIndex)
                .arg(rect.left())
                .arg(rect.top())
                .arg(rect.width())
                .arg(rect.height())
                .arg(elapsedMs)
                .arg(flag(cacheable))
                .arg(image.width())
                .arg(image.height()),
            elapsedMs);
    RenderTile tile;
    tile.rect = rect;
    tile.image = image;
    tile.generation = generation;
    tile.preview = 0;
    if (!cacheable) {
        // A tile that misses web tiles is shown, never cached: withholding it
        // would leave the frame incomplete for as long as the tile stays
        // missing and re-render it again and again.
        if (tilesComplete)
            tilesComplete->store(false);
        if (results && resultsMutex) {
            std::lock_guard<std::mutex> lock(*resultsMutex);
            results->append(tile);
        }
        host->writeRenderStepLog(generation, QStringLiteral("tile.render.end"), elapsedMs,
                                 QStringLiteral("tileIndex=%1;cacheable=0;published=1").arg(tileIndex));
        return;
    }
    if (!host->isRenderCancelled(*context))
        host->storeCachedRenderTile(cacheKey, tile);
    if (results && resultsMutex) {
        std::lock_guard<std::mutex> lock(*resultsMutex);
        results->append(tile);
    }
    if (progressivePreview)
        host->postProgressiveTile(*context, tile);
    host->writeRenderStepLog(generation, QStringLiteral("tile.render.end"), elapsedMs,
                             QStringLiteral("tileIndex=%1;cacheable=%2;progressivePreview=%3")
                                 .arg(tileIndex)
                                 .arg(flag(cacheable), flag(progressivePreview)));
}

} // namespace Vantrel::Viewer::Rendering
