#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/render/RasterTilePreviewStats.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

namespace Vantrel::Viewer {

Rendering::RasterTilePreviewStats GisViewer::drawFileRasterTilePreview(QPainter& painter,
                                                                       const RenderContext& context,
                                                                       bool draw) const
{
    QElapsedTimer timer;
    timer.start();
    Rendering::QtPainterRenderBackend backend(painter);
    backend.setAntialiasing(false);
    Rendering::RasterTilePreviewStats stats;
    for (int i = 0; i < context.layers.size(); ++i) {
        const GisLayer* layer = context.layers.at(i).layer;
        if (!layer || !layer->isVisibleAtScale(context.scale))
            continue;
        const auto* raster = dynamic_cast<const Core::Layers::GisLayerRaster*>(layer);
        if (!raster || dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(raster))
            continue;
        RenderContext preview = context;
        preview.preview = true;
        ++stats.layers;
        drawRasterLayer(backend, *raster, i, preview, &stats, draw);
    }
    if (stats.layers > 0) {
        writeRenderStepLog(context.generation,
                           draw ? QStringLiteral("raster.preview.tilegrid.draw")
                                : QStringLiteral("raster.preview.tilegrid.collect"),
                           timer.elapsed(),
                           QStringLiteral("%1;layers=%2;drawnTiles=%3;cacheHits=%4;cacheMisses=%5")
                               .arg(diagnosticContext(context))
                               .arg(stats.layers)
                               .arg(stats.drawnTiles)
                               .arg(stats.cacheHits)
                               .arg(stats.cacheMisses));
    }
    return stats;
}

Rendering::RasterTilePreviewStats GisViewer::collectFileRasterTilePreviewStats(const RenderContext& context) const
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    return drawFileRasterTilePreview(painter, context, false);
}

} // namespace Vantrel::Viewer
