#include "viewer/render/UnavailableRenderBackend.h"

#include "viewer/render/RenderOpacity.h"

namespace Vantrel::Viewer::Rendering {

bool UnavailableRenderBackend::begin(QImage&)
{
    return false;
}

void UnavailableRenderBackend::end() { }
void UnavailableRenderBackend::cancel() { }
void UnavailableRenderBackend::save() { }
void UnavailableRenderBackend::restore() { }

void UnavailableRenderBackend::setAntialiasing(bool on)
{
    m_antialiasing = on;
}

void UnavailableRenderBackend::setSmoothImageTransform(bool on)
{
    m_smoothImageTransform = on;
}

void UnavailableRenderBackend::setOpacity(double opacity)
{
    m_opacity = clampedOpacity(opacity);
}

void UnavailableRenderBackend::translate(double, double) { }
void UnavailableRenderBackend::setClipRect(const QRect&) { }
void UnavailableRenderBackend::fillRect(const QRect&, const QColor&) { }
void UnavailableRenderBackend::drawImage(const QRectF&, const QImage&, const QRectF&) { }
void UnavailableRenderBackend::drawImage(const QRectF&, const QImage&) { }
void UnavailableRenderBackend::drawPoints(const QPointF*, int, const QPen&) { }
void UnavailableRenderBackend::drawEllipse(const QRectF&, const QColor&, const QPen&) { }
void UnavailableRenderBackend::drawRect(const QRectF&, const QColor&, const QPen&) { }
void UnavailableRenderBackend::drawPolylines(const QList<QPolygonF>&, const QPen&) { }
void UnavailableRenderBackend::drawPolyline(const QPolygonF&, const QPen&) { }
void UnavailableRenderBackend::beginPolygonBatch(const QColor&, const QPen&) { }
void UnavailableRenderBackend::addPolygonBatchPart(const QPolygonF&) { }
void UnavailableRenderBackend::addPolygonBatchRings(const QList<QPolygonF>&) { }
void UnavailableRenderBackend::endPolygonBatch() { }
void UnavailableRenderBackend::discardPolygonBatch() { }
void UnavailableRenderBackend::drawPolygons(const QList<QPolygonF>&, const QColor&, const QPen&) { }
void UnavailableRenderBackend::drawPolygon(const QPolygonF&, const QColor&, const QPen&) { }
void UnavailableRenderBackend::drawLine(const QPointF&, const QPointF&, const QPen&) { }
void UnavailableRenderBackend::drawPoint(const QPointF&, const QPen&) { }

void UnavailableRenderBackend::drawText(const QRectF&, const QString&, const QFont&, const QColor&, bool,
    const QColor&, double, double)
{
}

bool UnavailableRenderBackend::drawTextOnPath(const QPolygonF&, const QString&, const QFont&,
    const QColor&, bool, const QColor&, double)
{
    return false;
}

RenderBackendPolygonBatchStats UnavailableRenderBackend::lastPolygonBatchStats() const
{
    return m_lastBatchStats;
}

QPainter* UnavailableRenderBackend::qtPainterBridge()
{
    return nullptr;
}

} // namespace Vantrel::Viewer::Rendering
