#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/Logger.h"
#include "formats/web/common/UrlRedaction.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/draw/XyzTileZoom.h"
#include "viewer/render/DrawingCallbacks.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderPlanning.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace Vantrel::Viewer {

namespace {

using Core::Common::Logger;
using Formats::Raster::Xyz::XyzTileProvider;
using Rendering::IRenderBackend;
using Rendering::RenderContext;
using Rendering::XyzTileRange;
using Rendering::XyzVisibleTile;

constexpr double HalfSpan = Rendering::XyzTileZoom::WorldSpan / 2.0;

// What one call did, for the event and the metrics.
struct XyzCounts {
    int zoom = 0;
    XyzTileRange range;
    std::int64_t requested = 0;
    int visible = 0;
    int drawn = 0;
    int missing = 0;
    int queued = 0;
    int prefetchQueued = 0;
    quint64 epoch = 0;
    bool smooth = false;
};

GisExtent tileExtent(int column, int row, int n)
{
    const double span = Rendering::XyzTileZoom::WorldSpan;
    return GisExtent(double(column) / n * span - HalfSpan, HalfSpan - double(row + 1) / n * span,
                     double(column + 1) / n * span - HalfSpan, HalfSpan - double(row) / n * span);
}

QRectF screenRect(const GisViewer& viewer, const GisExtent& extent, const RenderContext& context)
{
    return QRectF(viewer.worldToScreen(GisShapePoint(extent.xMin(), extent.yMax()), context),
                  viewer.worldToScreen(GisShapePoint(extent.xMax(), extent.yMin()), context))
        .normalized();
}

// One tile into the frame; a reprojected tile goes in strips that follow
// its curvature in the view.
void drawTile(const GisViewer& viewer, IRenderBackend& backend, const XyzVisibleTile& tile, const QImage& image,
              const GisViewer::CoordinateTransformer* transformer, const RenderContext& context)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return;
    if (!transformer) {
        QRectF target = tile.screenRect.normalized();
        if (!target.isEmpty())
            target.adjust(-0.5, -0.5, 0.5, 0.5);
        backend.drawImage(target, image);
        return;
    }
    const GisExtent& e = tile.extent;
    const double width = e.width();
    const double height = e.height();
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0) || !(height > 0.0))
        return;
    const int columns = std::clamp(static_cast<int>(std::ceil(tile.screenRect.width() / 32.0)), 4, 32);
    const int rows = std::clamp(static_cast<int>(std::ceil(tile.screenRect.height() / 32.0)), 4, 32);
    const int iw = image.width();
    const int ih = image.height();
    const QRectF target(context.target);
    for (int j = 0; j < rows; ++j) {
        const int top = j * ih / rows;
        const int bottom = (j + 1) * ih / rows;
        if (bottom <= top)
            continue;
        for (int i = 0; i < columns; ++i) {
            const int left = i * iw / columns;
            const int right = (i + 1) * iw / columns;
            if (right <= left)
                continue;
            const GisExtent piece(e.xMin() + double(left) / iw * width, e.yMax() - double(bottom) / ih * height,
                                  e.xMin() + double(right) / iw * width, e.yMax() - double(top) / ih * height);
            const GisExtent projected = viewer.transformExtent(piece, *transformer, 2);
            if (projected.isEmpty())
                continue;
            const QRectF screen = screenRect(viewer, projected, context);
            if (screen.isEmpty() || !screen.intersects(target))
                continue;
            backend.drawImage(screen.adjusted(-0.5, -0.5, 0.5, 0.5), image,
                              QRectF(left, top, right - left, bottom - top));
        }
    }
}

// The layer's name for the log; one derived from the URL template loses
// its secrets first.
QString loggedLayerName(const Formats::Raster::Xyz::GisLayerXYZ& layer)
{
    const QString name = GisViewer::layerDisplayName(layer);
    return layer.name().isEmpty() ? Formats::Web::redactedUrl(name) : name;
}

QString xyzTilesDetail(const Formats::Raster::Xyz::GisLayerXYZ& layer, const XyzCounts& c,
                       const XyzTileProvider& provider, const RenderContext& context)
{
    const auto s = provider.diagnosticsSnapshot();
    const QString flag = c.smooth ? QStringLiteral("1") : QStringLiteral("0");
    QStringList fields{QStringLiteral("layer=") + loggedLayerName(layer),
                       QStringLiteral("zoom=%1").arg(c.zoom),
                       QStringLiteral("range=%1,%2,%3,%4")
                           .arg(c.range.minColumn)
                           .arg(c.range.minRow)
                           .arg(c.range.maxColumn)
                           .arg(c.range.maxRow),
                       QStringLiteral("requested=%1").arg(c.requested),
                       QStringLiteral("visible=%1").arg(c.visible),
                       QStringLiteral("drawn=%1").arg(c.drawn),
                       QStringLiteral("missing=%1").arg(c.missing),
                       QStringLiteral("queued=%1").arg(c.queued),
                       QStringLiteral("prefetchQueued=%1").arg(c.prefetchQueued),
                       QStringLiteral("requestEpoch=%1").arg(c.epoch),
                       QStringLiteral("smooth=") + flag,
                       QStringLiteral("cacheHit=%1").arg(c.drawn),
                       QStringLiteral("memoryHit=%1").arg(c.drawn),
                       QStringLiteral("providerMemoryHits=%1").arg(s.memoryHits),
                       QStringLiteral("providerMemoryMisses=%1").arg(s.memoryMisses),
                       QStringLiteral("diskHit=%1").arg(s.diskHits),
                       QStringLiteral("diskMiss=%1").arg(s.diskMisses),
                       QStringLiteral("downloadsStarted=%1").arg(s.downloadsStarted),
                       QStringLiteral("downloadsSucceeded=%1").arg(s.downloadsSucceeded),
                       QStringLiteral("downloadsFailed=%1").arg(s.downloadsFailed),
                       QStringLiteral("downloadBytes=%1").arg(s.bytesDownloaded),
                       QStringLiteral("download_ms=%1").arg(s.downloadMs),
                       QStringLiteral("diskRead_ms=%1").arg(s.diskReadMs),
                       QStringLiteral("decode_ms=%1").arg(s.decodeMs),
                       QStringLiteral("networkQueueDepth=%1").arg(s.networkQueueDepth),
                       QStringLiteral("maxNetworkQueueDepth=%1").arg(s.maxNetworkQueueDepth),
                       GisViewer::diagnosticContext(context)};
    return fields.join(QLatin1Char(';'));
}

void accountXyzDraw(const RenderContext& context, int layerIndex, qint64 elapsedMs, const XyzCounts& c)
{
    if (!context.metrics || layerIndex < 0)
        return;
    Rendering::RenderMetrics& metrics = *context.metrics;
    std::lock_guard<std::mutex> lock(metrics.mutex);
    metrics.featureCount += static_cast<int>(c.requested);
    metrics.drawnFeatureCount += c.drawn;
    if (layerIndex >= metrics.layers.size())
        return;
    Rendering::RenderLayerMetrics& layer = metrics.layers[layerIndex];
    layer.elapsedMs += elapsedMs;
    layer.featureCount += static_cast<int>(c.requested);
    layer.drawnCount += c.drawn;
    layer.drawCallCount += 1;
}

int requestPriority(quint64 epoch)
{
    return 512 * static_cast<int>(std::min<quint64>(epoch, 1000000));
}

} // namespace

void GisViewer::drawXyzLayer(IRenderBackend& backend, const Formats::Raster::Xyz::GisLayerXYZ& layer,
                             int layerIndex, const RenderContext& context) const
{
    QElapsedTimer timer;
    timer.start();
    GisExtent query = layerQueryExtent(&layer, context);
    if (query.isEmpty() || !(query.width() > 0.0) || !(query.height() > 0.0))
        return;
    query = intersectExtents(query, layer.extent());
    if (query.isEmpty())
        return;
    const double unitsPerPixel = std::max(query.height() / std::max(1, context.target.height()),
                                          query.width() / std::max(1, context.target.width()));
    if (!std::isfinite(unitsPerPixel) || !(unitsPerPixel > 0.0))
        return;

    XyzCounts c;
    const int minZoom = layer.minZoom();
    c.zoom = Rendering::XyzTileZoom::zoomForUnitsPerPixel(unitsPerPixel, layer.tileSize(), minZoom, layer.maxZoom());
    c.range = Rendering::xyzTileRangeForExtent(query, c.zoom);
    while (c.zoom > minZoom) {
        if (c.range.maxColumn < c.range.minColumn)
            return;
        if (c.range.maxRow < c.range.minRow
            || Rendering::XyzTileZoom::tileCount(c.range) <= Rendering::XyzTileZoom::MaximumTiles)
            break;
        --c.zoom;
        c.range = Rendering::xyzTileRangeForExtent(query, c.zoom);
    }
    c.requested = Rendering::XyzTileZoom::tileCount(c.range);
    if (c.requested <= 0)
        return;
    const int n = c.range.tilesPerAxis;
    const XyzTileProvider& provider = layer.provider();
    const bool passive = context.preview || context.diagnosticRender;

    // A high minimum zoom seen from far away would need millions of tiles:
    // the layer is left out of this frame instead.
    if (c.requested > Rendering::XyzTileZoom::MaximumTilesAtMinimumZoom) {
        c.epoch = passive ? provider.currentRequestEpoch() : provider.beginRequestEpoch();
        if (Logger::isVerbose())
            writeRenderStepLog(context.generation, QStringLiteral("xyz.tiles"), timer.elapsed(),
                               xyzTilesDetail(layer, c, provider, context));
        return;
    }

    std::unique_ptr<CoordinateTransformer> transformer;
    if (canTransform(&layer, context)) {
        try {
            transformer = std::make_unique<CoordinateTransformer>(*layer.coordinateSystem(),
                                                                  *context.coordinateSystem);
        } catch (...) {
            // Tiles placed without their reprojection would be drawn in the wrong place.
            return;
        }
    }

    backend.save();
    c.smooth = backend.kind() != Rendering::RenderBackendKind::SkiaCpu;
    backend.setSmoothImageTransform(c.smooth);
    c.epoch = passive ? provider.currentRequestEpoch() : provider.beginRequestEpoch();

    QList<XyzVisibleTile> tiles;
    tiles.reserve(static_cast<qsizetype>(c.requested));
    for (int row = c.range.minRow; row <= c.range.maxRow; ++row) {
        for (int column = c.range.minColumn; column <= c.range.maxColumn; ++column) {
            XyzVisibleTile tile;
            tile.column = column;
            tile.row = row;
            tile.extent = tileExtent(column, row, n);
            const GisExtent projected = transformer ? transformExtent(tile.extent, *transformer, 4) : tile.extent;
            if (projected.isEmpty())
                continue;
            tile.screenRect = screenRect(*this, projected, context);
            tiles.append(tile);
        }
    }
    // Keeps the tiles that meet the target, nearest to its centre first.
    tiles = Rendering::orderVisibleXyzTiles(std::move(tiles), QRectF(context.target));
    c.visible = static_cast<int>(tiles.size());

    const std::function<void()> tileReady = context.diagnosticRender ? std::function<void()>() : tileReadyCallback();
    for (int i = 0; i < c.visible; ++i) {
        const XyzVisibleTile& tile = tiles.at(i);
        QImage image = provider.readMemoryTile(c.zoom, tile.column, tile.row);
        if (!image.isNull()) {
            drawTile(*this, backend, tile, image, transformer.get(), context);
            ++c.drawn;
            continue;
        }
        ++c.missing;
        if (context.diagnosticRender)
            continue;
        const int priority = 1000000 + requestPriority(c.epoch) + std::max(0, c.visible - i);
        if (provider.requestTile(c.zoom, tile.column, tile.row, tileReady, priority, c.epoch)) {
            ++c.queued;
            continue;
        }
        // Declined: it may have arrived in the meantime.
        image = provider.readMemoryTile(c.zoom, tile.column, tile.row);
        if (!image.isNull()) {
            drawTile(*this, backend, tile, image, transformer.get(), context);
            ++c.drawn;
            --c.missing;
        }
    }

    if (!passive && c.visible > 0) {
        const auto ring = Rendering::buildXyzPrefetchRing(c.range.minColumn, c.range.maxColumn, c.range.minRow,
                                                          c.range.maxRow, n);
        for (const Rendering::XyzPrefetchTile& tile : ring) {
            if (c.prefetchQueued >= 24)
                break;
            const int priority = -1000000 - requestPriority(c.epoch) - c.prefetchQueued;
            if (provider.requestTile(c.zoom, tile.column, tile.row, std::function<void()>(), priority, c.epoch))
                ++c.prefetchQueued;
        }
    }
    backend.restore();

    if (!passive) {
        int expected = m_expectedExternalMissing.load();
        while (expected < c.missing && !m_expectedExternalMissing.compare_exchange_weak(expected, c.missing)) {
        }
    }
    if (!context.diagnosticRender && c.missing > 0 && context.externalComplete)
        *context.externalComplete = false;
    if (Logger::isVerbose())
        writeRenderStepLog(context.generation, QStringLiteral("xyz.tiles"), timer.elapsed(),
                           xyzTilesDetail(layer, c, provider, context));
    accountXyzDraw(context, layerIndex, timer.elapsed(), c);
}

} // namespace Vantrel::Viewer
