#include "viewer/render/FramePainting.h"

#include "viewer/render/RenderContext.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace Vantrel::Viewer::Rendering {

bool frameFitsRenderBudget(const QSize& size, QString* error)
{
    const qint64 pixels = qint64(std::max(0, size.width())) * qint64(std::max(0, size.height()));
    if (pixels <= kRenderFramePixelBudget)
        return true;
    if (error)
        *error = QStringLiteral("The frame of %1 x %2 pixels exceeds the render budget of %3 pixels.")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(kRenderFramePixelBudget);
    return false;
}

QImage createFrameImage(const QSize& size, const QColor& background)
{
    if (!frameFitsRenderBudget(size))
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(background);
    return image;
}

RenderSnapshot renderSnapshotForContext(QImage image, const RenderContext& context)
{
    RenderSnapshot snapshot;
    snapshot.image = std::move(image);
    snapshot.extent = context.extent;
    snapshot.size = context.size;
    snapshot.generation = context.generation;
    snapshot.scale = context.scale;
    snapshot.horizontalPadding = context.horizontalPadding;
    snapshot.verticalPadding = context.verticalPadding;
    snapshot.layerCacheSignature = context.layerCacheSignature;
    return snapshot;
}

void drawFrameTiles(QPainter& painter, const QList<RenderTile>& tiles, int generation)
{
    for (const RenderTile& tile : tiles) {
        if (!tile.image.isNull() && tile.generation == generation && tile.preview == 0)
            painter.drawImage(tile.rect.topLeft(), tile.image);
    }
}

void storeTileByRect(QList<RenderTile>& tiles, RenderTile tile)
{
    for (RenderTile& stored : tiles) {
        if (stored.rect == tile.rect) {
            stored = std::move(tile);
            return;
        }
    }
    tiles.append(std::move(tile));
}

bool snapshotMatchesFrame(const RenderSnapshot& snapshot, int generation, const QSize& widgetSize)
{
    return !snapshot.image.isNull() && snapshot.generation == generation && snapshot.size == widgetSize;
}

double snapshotScaleDrift(const RenderSnapshot& snapshot, const RenderContext& context)
{
    if (snapshot.image.isNull() || snapshot.extent.isEmpty() || !(snapshot.scale > 0.0) || !(context.scale > 0.0))
        return 1e30;
    const double r = context.scale / snapshot.scale;
    if (!(r > 0.0))
        return 1e30;
    return std::max(r, 1.0 / r);
}

bool useInteractionPreview(const RenderSnapshot& preview, const RenderSnapshot& committed,
                           const RenderContext& context)
{
    if (preview.image.isNull() || preview.extent.isEmpty() || !(preview.scale > 0.0) || preview.size != context.size
        || preview.generation <= committed.generation)
        return false;
    const int lag = context.generation - preview.generation;
    if (lag < 0)
        return false;
    if (lag > 3 && !(snapshotScaleDrift(committed, context) > snapshotScaleDrift(preview, context)))
        return false;
    return preview.layerCacheSignature == context.layerCacheSignature;
}

bool interactionPreviewNeedsSeed(const RenderSnapshot& preview, const RenderContext& context)
{
    return preview.image.isNull() || preview.generation != context.generation
        || preview.image.width() != context.size.width() || preview.image.height() != context.size.height()
        || preview.layerCacheSignature != context.layerCacheSignature;
}

void drawInteractionBox(QPainter& painter, const QPoint& from, const QPoint& to, const QColor& fill,
                        const QColor& outline)
{
    // Corner by corner: QRect::normalized() would shrink a box dragged
    // backwards by one pixel on each side.
    const QRect rect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                     QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
    painter.save();
    painter.fillRect(rect, fill);
    QPen pen(outline);
    pen.setWidth(1);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace Vantrel::Viewer::Rendering
