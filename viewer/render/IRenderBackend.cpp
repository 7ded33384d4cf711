#include "viewer/render/IRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

IRenderBackend::~IRenderBackend() = default;

void IRenderBackend::cancel()
{
    discardPolygonBatch();
    end();
}

void IRenderBackend::drawImage(const QRectF& target, const QImage& image, const QRectF& source)
{
    if (image.isNull() || target.isEmpty())
        return;
    const QRect bounds = image.rect();
    const QRect part = (source.normalized() & QRectF(bounds)).toAlignedRect() & bounds;
    if (part.isEmpty())
        return;
    drawImage(target, image.copy(part));
}

void IRenderBackend::drawPolylines(const QList<QPolygonF>& lines, const QPen& pen)
{
    for (const QPolygonF& line : lines)
        drawPolyline(line, pen);
}

void IRenderBackend::beginPolygonBatch(const QColor&, const QPen&) { }

void IRenderBackend::addPolygonBatchPart(const QPolygonF&) { }

void IRenderBackend::addPolygonBatchRings(const QList<QPolygonF>& rings)
{
    for (const QPolygonF& ring : rings)
        addPolygonBatchPart(ring);
}

void IRenderBackend::endPolygonBatch() { }

void IRenderBackend::discardPolygonBatch()
{
    endPolygonBatch();
}

void IRenderBackend::drawPolygons(const QList<QPolygonF>& rings, const QColor& fill, const QPen& outline)
{
    for (const QPolygonF& ring : rings)
        drawPolygon(ring, fill, outline);
}

bool IRenderBackend::drawTextOnPath(const QPolygonF&, const QString&, const QFont&, const QColor&,
    bool, const QColor&, double)
{
    return false;
}

RenderBackendPolygonBatchStats IRenderBackend::lastPolygonBatchStats() const
{
    return {};
}

} // namespace Vantrel::Viewer::Rendering
