#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerRaster.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/draw/RasterPixelWindow.h"
#include "viewer/render/RasterTilePreviewStats.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Vantrel::Viewer {

namespace {

namespace Pixels = RasterPixelWindow;
using Core::Common::Logger;
using Core::Layers::Defs::GisRasterWorldTransform;
using Formats::Common::Gdal::GdalRasterProvider;
using Formats::Common::Gdal::GdalRasterTileCacheStats;
using Formats::Common::Gdal::GdalRasterWindowRequest;
using Formats::Common::Gdal::GisLayerGdalRaster;
using Rendering::IRenderBackend;
using Rendering::RenderContext;

// Step M of a raster draw: one feature drawn; the image roads also count a call.
void accountRasterDraw(const RenderContext& context, int layerIndex, qint64 elapsedMs, bool countCall)
{
    if (!context.metrics || layerIndex < 0)
        return;
    Rendering::RenderMetrics& metrics = *context.metrics;
    std::lock_guard<std::mutex> lock(metrics.mutex);
    metrics.featureCount += 1;
    metrics.drawnFeatureCount += 1;
    if (layerIndex >= metrics.layers.size())
        return;
    Rendering::RenderLayerMetrics& layer = metrics.layers[layerIndex];
    layer.elapsedMs += elapsedMs;
    layer.featureCount += 1;
    layer.drawnCount += 1;
    if (countCall)
        layer.drawCallCount += 1;
}

// The overlap of two extents when it has an area; empty otherwise.
GisExtent overlapWithArea(const GisExtent& a, const GisExtent& b)
{
    if (a.isEmpty() || b.isEmpty())
        return GisExtent::empty();
    const double xMin = std::max(a.xMin(), b.xMin());
    const double yMin = std::max(a.yMin(), b.yMin());
    const double xMax = std::min(a.xMax(), b.xMax());
    const double yMax = std::min(a.yMax(), b.yMax());
    if (!(xMax - xMin > 0.0) || !(yMax - yMin > 0.0))
        return GisExtent::empty();
    return GisExtent(xMin, yMin, xMax, yMax);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

QStringList providerCacheFields(const GdalRasterTileCacheStats& cache)
{
    return {QStringLiteral("providerCacheItems=%1").arg(cache.itemCount),
            QStringLiteral("providerCachePixels=%1").arg(cache.usedPixelCost),
            QStringLiteral("providerCacheBudget=%1").arg(cache.maxPixelCost),
            QStringLiteral("providerCacheEnabled=") + flag(cache.enabled),
            QStringLiteral("providerCacheMaxItemPixels=%1").arg(cache.maxItemPixelCost)};
}

QString sourceField(const GdalRasterWindowRequest& r)
{
    return QStringLiteral("source=%1,%2,%3,%4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
}

// Everything one GDAL-backed raster draw works from, filled by drawRasterLayer.
struct GdalDraw {
    const GisLayerGdalRaster* layer = nullptr;
    int layerIndex = -1;
    GisExtent drawExtent; // G
    GisExtent layerDrawExtent; // L
    QRectF targetF;
    QRect targetPixel;
    QRectF drawRect; // R
    GisRasterWorldTransform transform;
    Pixels::PixelBounds bounds;
    GdalRasterWindowRequest request;
    double sourcePerTarget = 0.0;
    QElapsedTimer timer;
};

// The per-layer prefix of every raster event: the layer and the context.
QStringList layerFields(const GdalDraw& d, const RenderContext& context)
{
    return {QStringLiteral("layer=") + GisViewer::layerDisplayName(*d.layer), GisViewer::diagnosticContext(context)};
}

QPointF edgeToScreen(const GisViewer& viewer, const GdalDraw& d, const RenderContext& context, double c, double r,
                     bool project)
{
    const QPointF world = Pixels::edgeToWorld(d.transform, c, r);
    GisShapePoint point(world.x(), world.y());
    if (project)
        point = viewer.projectPoint(point, d.layer, context, nullptr);
    return viewer.worldToScreen(point, context);
}

// Screen bounds of the pixel edges (x0, y0)..(x1, y1).
QRectF edgeRectToScreen(const GisViewer& viewer, const GdalDraw& d, const RenderContext& context, double x0,
                        double y0, double x1, double y1, bool project)
{
    const QPointF p[4] = {edgeToScreen(viewer, d, context, x0, y0, project),
                          edgeToScreen(viewer, d, context, x1, y0, project),
                          edgeToScreen(viewer, d, context, x0, y1, project),
                          edgeToScreen(viewer, d, context, x1, y1, project)};
    double left = p[0].x();
    double top = p[0].y();
    double right = left;
    double bottom = top;
    for (const QPointF& q : p) {
        left = std::min(left, q.x());
        top = std::min(top, q.y());
        right = std::max(right, q.x());
        bottom = std::max(bottom, q.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

// One window image into R, counted as a drawing call; a null image is left out.
void drawWindowImage(IRenderBackend& backend, const GdalDraw& d, const RenderContext& context, const QImage& image,
                     bool smooth)
{
    if (image.isNull())
        return;
    backend.save();
    backend.setSmoothImageTransform(smooth);
    backend.drawImage(d.drawRect, image);
    backend.restore();
    accountRasterDraw(context, d.layerIndex, d.timer.elapsed(), true);
}

void drawReprojectedRasterWindow(IRenderBackend& backend, const GdalDraw& d, const RenderContext& context,
                                 bool draw)
{
    if (!draw && context.preview)
        return;
    QString target;
    if (const auto* system = context.coordinateSystem.get()) {
        target = system->definition().trimmed();
        if (target.isEmpty() && system->epsgCode() > 0)
            target = QStringLiteral("EPSG:%1").arg(system->epsgCode());
    }
    const int width = std::max(1, static_cast<int>(std::round(d.drawRect.width())));
    const int height = std::max(1, static_cast<int>(std::round(d.drawRect.height())));
    const GdalRasterProvider& provider = d.layer->provider();
    QString error;
    const QImage image = provider.readReprojectedWindow(d.layerDrawExtent, target, width, height, &error);
    // A damaged raster of which nothing read says so, as its tile reads do.
    if (image.isNull() && error.startsWith(QStringLiteral("GDAL warped RasterIO failed.")))
        provider.noteDamage(error);
    if (draw)
        drawWindowImage(backend, d, context, image, true);
}

// A rotated or sheared raster: one window read at the size it takes on screen.
void drawRasterWindow(const GisViewer& viewer, IRenderBackend& backend, GdalDraw d, const RenderContext& context,
                      bool draw)
{
    if (!draw && context.preview)
        return;
    GdalRasterWindowRequest& r = d.request;
    const bool smooth = d.sourcePerTarget >= Pixels::SmoothThreshold;
    if (!smooth) {
        // Magnified: native pixels, drawn onto the screen box of their edges.
        r.outputWidth = r.width;
        r.outputHeight = r.height;
        r.x0 = r.x;
        r.y0 = r.y;
        r.x1 = r.x + r.width;
        r.y1 = r.y + r.height;
        d.drawRect = edgeRectToScreen(viewer, d, context, r.x, r.y, r.x + r.width, r.y + r.height, true);
    }
    if (r.width <= 0 || r.height <= 0)
        return;
    const GdalRasterProvider& provider = d.layer->provider();
    const bool verbose = Logger::isVerbose();
    if (verbose) {
        QStringList fields = layerFields(d, context);
        fields << QStringLiteral("drawExtent=") + GisViewer::diagnosticExtent(d.drawExtent)
               << QStringLiteral("layerDrawExtent=") + GisViewer::diagnosticExtent(d.layerDrawExtent)
               << QStringLiteral("targetF=") + GisViewer::diagnosticRectF(d.targetF)
               << QStringLiteral("targetPixel=") + GisViewer::diagnosticRect(d.targetPixel)
               << QStringLiteral("gdalDrawF=") + GisViewer::diagnosticRectF(d.drawRect) << sourceField(r)
               << QStringLiteral("targetSize=%1x%2").arg(r.outputWidth).arg(r.outputHeight)
               << QStringLiteral("pixelBounds=%1,%2,%3,%4")
                      .arg(number(d.bounds.uMin), number(d.bounds.vMin), number(d.bounds.uMax),
                           number(d.bounds.vMax));
        viewer.writeRenderStepLog(context.generation, QStringLiteral("raster.window"), d.timer.elapsed(),
                                  fields.join(QLatin1Char(';')));
    }
    bool cacheHit = false;
    int level = -1;
    const QImage image = provider.readWindow(r, nullptr, &cacheHit, &level);
    const GdalRasterTileCacheStats cache = provider.memoryTileCacheStats();
    if (verbose) {
        QStringList fields{QStringLiteral("layer=") + GisViewer::layerDisplayName(*d.layer),
                           QStringLiteral("cacheHit=") + flag(cacheHit), QStringLiteral("overview=%1").arg(level),
                           QStringLiteral("targetSize=%1x%2").arg(r.outputWidth).arg(r.outputHeight),
                           sourceField(r)};
        fields << providerCacheFields(cache);
        viewer.writeRenderStepLog(context.generation, QStringLiteral("raster.read.end"), d.timer.elapsed(),
                                  fields.join(QLatin1Char(';')));
    }
    if (draw)
        drawWindowImage(backend, d, context, image, smooth);
}

// A north-up raster: 512-pixel source tiles through the provider's memory
// cache, from the overview that suits the reduction.
void drawRasterTileGrid(const GisViewer& viewer, IRenderBackend& backend, const GdalDraw& d,
                        const RenderContext& context, Rendering::RasterTilePreviewStats* stats, bool draw)
{
    const GdalRasterProvider& provider = d.layer->provider();
    const auto& metadata = provider.metadata();
    const GdalRasterWindowRequest& r = d.request;
    const bool smooth = d.sourcePerTarget >= Pixels::SmoothThreshold;
    int level = -1;
    double fx = 1.0;
    double fy = 1.0;
    if (smooth) {
        level = provider.suggestedOverviewLevel(d.sourcePerTarget);
        if (level >= 0 && level < metadata.overviews.size()) {
            const QSize overview = metadata.overviews.at(level);
            if (overview.width() > 0 && overview.height() > 0) {
                fx = static_cast<double>(std::max(1, metadata.width)) / overview.width();
                fy = static_cast<double>(std::max(1, metadata.height)) / overview.height();
            }
        }
    }
    const Pixels::TileRange range = Pixels::tileRange(r);
    const auto cancelled = [&viewer, &context] { return !context.preview && viewer.isRenderCancelled(context); };

    if (draw) {
        backend.save();
        backend.setSmoothImageTransform(smooth);
    }
    int drawn = 0;
    int hits = 0;
    int misses = 0;
    bool stopped = false;
    for (int row = range.firstRow; row <= range.lastRow && !stopped; ++row) {
        for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
            if (cancelled()) {
                stopped = true;
                break;
            }
            const int x = column * Pixels::TileEdge;
            const int y = row * Pixels::TileEdge;
            const int xe = std::min(x + Pixels::TileEdge, metadata.width);
            const int ye = std::min(y + Pixels::TileEdge, metadata.height);
            if (xe <= x || ye <= y)
                continue;
            const QRectF tileRect = edgeRectToScreen(viewer, d, context, x, y, xe, ye, false);
            if (!tileRect.intersects(QRectF(context.target)))
                continue;
            const auto key = Pixels::tileKey(column, row, metadata.width, metadata.height, fx, fy, level);
            if (cancelled()) {
                stopped = true;
                break;
            }
            bool hit = false;
            int readLevel = -1;
            const QImage image = context.preview ? provider.tryReadCachedTile(key, &hit, &readLevel)
                                                 : provider.readTile(key, nullptr, &hit, &readLevel);
            // A read that finished after the render was cancelled is thrown away.
            if (cancelled()) {
                stopped = true;
                break;
            }
            if (image.isNull()) {
                if (context.preview)
                    ++misses;
                continue;
            }
            ++drawn;
            if (hit)
                ++hits;
            if (draw) {
                // Half a pixel wider on every side, so neighbouring tiles
                // overlap and no seam shows between them.
                QRectF targetRect = tileRect.normalized();
                if (!targetRect.isEmpty())
                    targetRect.adjust(-0.5, -0.5, 0.5, 0.5);
                backend.drawImage(targetRect, image);
            }
        }
    }
    if (draw)
        backend.restore();
    if (stats && context.preview) {
        stats->drawnTiles += drawn;
        stats->cacheHits += hits;
        stats->cacheMisses += misses;
    }
    const GdalRasterTileCacheStats cache = provider.memoryTileCacheStats();
    const auto detail = [&] {
        QStringList fields = layerFields(d, context);
        fields << QStringLiteral("tiles=%1").arg(drawn) << QStringLiteral("cacheHits=%1").arg(hits)
               << QStringLiteral("cacheMisses=%1").arg(misses) << QStringLiteral("overview=%1").arg(level)
               << sourceField(r) << QStringLiteral("sourcePerTarget=") + number(d.sourcePerTarget)
               << QStringLiteral("smooth=") + flag(smooth) << QStringLiteral("preview=") + flag(context.preview);
        fields << providerCacheFields(cache);
        return fields.join(QLatin1Char(';'));
    };
    if (stopped) {
        if (Logger::isVerbose())
            viewer.writeRenderStepLog(context.generation, QStringLiteral("raster.tilegrid.cancelled"),
                                      d.timer.elapsed(), detail());
        return;
    }
    if ((draw || !context.preview) && Logger::isVerbose())
        viewer.writeRenderStepLog(context.generation, QStringLiteral("raster.tilegrid.end"), d.timer.elapsed(),
                                  detail());
    accountRasterDraw(context, d.layerIndex, d.timer.elapsed(), false);
}

} // namespace

void GisViewer::drawRasterLayer(IRenderBackend& backend, const Core::Layers::GisLayerRaster& layer, int layerIndex,
                                const RenderContext& context, Rendering::RasterTilePreviewStats* stats,
                                bool draw) const
{
    if (layer.extent().isEmpty())
        return;
    if (const auto* xyz = dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(&layer)) {
        drawXyzLayer(backend, *xyz, layerIndex, context);
        return;
    }
    GdalDraw d;
    d.timer.start();
    d.layerIndex = layerIndex;

    const GisExtent projected = projectedExtent(layer);
    if (!projected.intersects(context.queryExtent))
        return;
    d.drawExtent = overlapWithArea(context.queryExtent, projected);
    if (d.drawExtent.isEmpty())
        return;
    const QRectF target(context.target);
    d.targetF = QRectF(worldToScreen(GisShapePoint(d.drawExtent.xMin(), d.drawExtent.yMax()), context),
                       worldToScreen(GisShapePoint(d.drawExtent.xMax(), d.drawExtent.yMin()), context))
                    .normalized();
    d.targetPixel = d.targetF.toAlignedRect() & context.target;
    if (d.targetPixel.width() < 1 || d.targetPixel.height() < 1)
        return;
    d.drawRect = d.targetF & target;

    d.layer = dynamic_cast<const GisLayerGdalRaster*>(&layer);
    if (!d.layer) {
        const QImage& image = layer.image();
        if (image.isNull() || !draw)
            return;
        // The image covers the layer's whole screen rectangle; only the part
        // of it that falls inside R is drawn, at the layer's own scale.
        const QRectF layerF = QRectF(worldToScreen(GisShapePoint(projected.xMin(), projected.yMax()), context),
                                     worldToScreen(GisShapePoint(projected.xMax(), projected.yMin()), context))
                                  .normalized();
        if (!(layerF.width() > 0.0) || !(layerF.height() > 0.0))
            return;
        const double sx = image.width() / layerF.width();
        const double sy = image.height() / layerF.height();
        const QRectF source((d.drawRect.left() - layerF.left()) * sx, (d.drawRect.top() - layerF.top()) * sy,
                            d.drawRect.width() * sx, d.drawRect.height() * sy);
        backend.save();
        backend.setSmoothImageTransform(true);
        backend.drawImage(d.drawRect, image, source);
        backend.restore();
        accountRasterDraw(context, layerIndex, d.timer.elapsed(), true);
        return;
    }

    // R back to world coordinates, clipped to the layer: the part to read.
    const auto toWorldX = [&context](double x) {
        return context.extent.xMin() + (x - context.horizontalPadding) / context.scale;
    };
    const auto toWorldY = [&context](double y) {
        return context.extent.yMax() - (y - context.verticalPadding) / context.scale;
    };
    const GisExtent drawWorld(toWorldX(d.drawRect.left()), toWorldY(d.drawRect.bottom()),
                              toWorldX(d.drawRect.right()), toWorldY(d.drawRect.top()));
    d.layerDrawExtent = overlapWithArea(drawWorld, projected);
    if (d.layerDrawExtent.isEmpty())
        return;
    const GisExtent& l = d.layerDrawExtent;
    d.drawRect = QRectF(worldToScreen(GisShapePoint(l.xMin(), l.yMax()), context),
                        worldToScreen(GisShapePoint(l.xMax(), l.yMin()), context))
                     .normalized();

    if (canTransform(&layer, context)) {
        drawReprojectedRasterWindow(backend, d, context, draw);
        return;
    }

    d.transform = layer.worldTransform();
    if (Pixels::isSingular(d.transform))
        return;
    const auto& metadata = d.layer->metadata();
    d.bounds = Pixels::pixelBounds(d.transform, l);
    d.request = Pixels::windowRequest(d.bounds, metadata.width, metadata.height, d.drawRect.size());
    d.sourcePerTarget = Pixels::sourcePerTarget(d.request);
    if (Pixels::isRotated(d.transform))
        drawRasterWindow(*this, backend, d, context, draw);
    else
        drawRasterTileGrid(*this, backend, d, context, stats, draw);
}

} // namespace Vantrel::Viewer
