#include "viewer/render/QtPainterRenderBackend.h"

#include "viewer/render/RenderOpacity.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Vantrel::Viewer::Rendering {

namespace {

// Drawing calls that set a pen or brush leave the painter's own unchanged.
template <typename Draw>
void strokeWith(QPainter* painter, const QPen& pen, Draw&& draw)
{
    if (!painter)
        return;
    painter->save();
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    draw(*painter);
    painter->restore();
}

template <typename Draw>
void fillWith(QPainter* painter, const QColor& fill, const QPen& outline, Draw&& draw)
{
    if (!painter)
        return;
    painter->save();
    painter->setBrush(QBrush(fill));
    painter->setPen(outline);
    draw(*painter);
    painter->restore();
}

} // namespace

QtPainterRenderBackend::QtPainterRenderBackend() = default;

QtPainterRenderBackend::QtPainterRenderBackend(QPainter& painter)
    : m_externalPainter(&painter)
{
}

QtPainterRenderBackend::~QtPainterRenderBackend()
{
    finish();
}

RenderBackendKind QtPainterRenderBackend::kind() const
{
    return RenderBackendKind::QtPainter;
}

RenderBackendCapabilities QtPainterRenderBackend::capabilities() const
{
    RenderBackendCapabilities caps;
    caps.name = QStringLiteral("Qt QPainter");
    caps.hardwareAccelerated = false;
    caps.supportsImageTargets = true;
    caps.maxPolygonBatchParts = 512;
    caps.maxPolygonBatchVertices = 65536;
    return caps;
}

QPainter* QtPainterRenderBackend::activePainter() const
{
    return m_externalPainter ? m_externalPainter : m_ownedPainter.get();
}

void QtPainterRenderBackend::closeBatch()
{
    if (m_batchActive) {
        if (QPainter* painter = activePainter())
            painter->restore();
    }
    m_batchActive = false;
}

void QtPainterRenderBackend::finish()
{
    closeBatch();
    if (m_ownedPainter) {
        if (m_ownedPainter->isActive())
            m_ownedPainter->end();
        m_ownedPainter.reset();
    }
}

bool QtPainterRenderBackend::begin(QImage& target)
{
    cancel();
    m_externalPainter = nullptr;
    m_ownedPainter = std::make_unique<QPainter>(&target);
    if (m_ownedPainter->isActive())
        return true;
    // An inactive painter would only turn every later call into a Qt warning.
    m_ownedPainter.reset();
    return false;
}

void QtPainterRenderBackend::end()
{
    finish();
}

void QtPainterRenderBackend::cancel()
{
    finish();
}

void QtPainterRenderBackend::save()
{
    if (QPainter* painter = activePainter())
        painter->save();
}

void QtPainterRenderBackend::restore()
{
    if (QPainter* painter = activePainter())
        painter->restore();
}

void QtPainterRenderBackend::setAntialiasing(bool on)
{
    if (QPainter* painter = activePainter())
        painter->setRenderHint(QPainter::Antialiasing, on);
}

void QtPainterRenderBackend::setSmoothImageTransform(bool on)
{
    if (QPainter* painter = activePainter())
        painter->setRenderHint(QPainter::SmoothPixmapTransform, on);
}

void QtPainterRenderBackend::setOpacity(double opacity)
{
    QPainter* painter = activePainter();
    if (!painter)
        return;
    painter->setOpacity(clampedOpacity(opacity));
}

void QtPainterRenderBackend::translate(double dx, double dy)
{
    if (QPainter* painter = activePainter())
        painter->translate(dx, dy);
}

void QtPainterRenderBackend::setClipRect(const QRect& rect)
{
    if (QPainter* painter = activePainter())
        painter->setClipRect(rect, Qt::ReplaceClip);
}

void QtPainterRenderBackend::fillRect(const QRect& rect, const QColor& colour)
{
    if (QPainter* painter = activePainter())
        painter->fillRect(rect, colour);
}

void QtPainterRenderBackend::drawImage(const QRectF& target, const QImage& image, const QRectF& source)
{
    if (QPainter* painter = activePainter())
        painter->drawImage(target.normalized(), image, source.normalized());
}

void QtPainterRenderBackend::drawImage(const QRectF& target, const QImage& image)
{
    if (QPainter* painter = activePainter())
        painter->drawImage(target.normalized(), image);
}

void QtPainterRenderBackend::drawPoints(const QPointF* points, int count, const QPen& pen)
{
    if (points && count > 0)
        strokeWith(activePainter(), pen, [&](QPainter& p) { p.drawPoints(points, count); });
}

void QtPainterRenderBackend::drawPoint(const QPointF& point, const QPen& pen)
{
    strokeWith(activePainter(), pen, [&](QPainter& p) { p.drawPoint(point); });
}

void QtPainterRenderBackend::drawLine(const QPointF& from, const QPointF& to, const QPen& pen)
{
    strokeWith(activePainter(), pen, [&](QPainter& p) { p.drawLine(from, to); });
}

void QtPainterRenderBackend::drawPolyline(const QPolygonF& line, const QPen& pen)
{
    if (line.size() >= 2)
        strokeWith(activePainter(), pen, [&](QPainter& p) { p.drawPolyline(line); });
}

void QtPainterRenderBackend::drawPolylines(const QList<QPolygonF>& lines, const QPen& pen)
{
    if (lines.isEmpty())
        return;
    strokeWith(activePainter(), pen, [&](QPainter& p) {
        for (const QPolygonF& line : lines) {
            if (line.size() >= 2)
                p.drawPolyline(line);
        }
    });
}

void QtPainterRenderBackend::drawPolygon(const QPolygonF& ring, const QColor& fill, const QPen& outline)
{
    if (ring.size() >= 3)
        fillWith(activePainter(), fill, outline, [&](QPainter& p) { p.drawPolygon(ring, Qt::OddEvenFill); });
}

void QtPainterRenderBackend::drawPolygons(const QList<QPolygonF>& rings, const QColor& fill, const QPen& outline)
{
    if (rings.isEmpty())
        return;
    fillWith(activePainter(), fill, outline, [&](QPainter& p) {
        for (const QPolygonF& ring : rings) {
            if (ring.size() >= 3)
                p.drawPolygon(ring, Qt::OddEvenFill);
        }
    });
}

void QtPainterRenderBackend::drawRect(const QRectF& rect, const QColor& fill, const QPen& outline)
{
    if (!rect.isEmpty())
        fillWith(activePainter(), fill, outline, [&](QPainter& p) { p.drawRect(rect.normalized()); });
}

void QtPainterRenderBackend::drawEllipse(const QRectF& rect, const QColor& fill, const QPen& outline)
{
    fillWith(activePainter(), fill, outline, [&](QPainter& p) { p.drawEllipse(rect); });
}

void QtPainterRenderBackend::drawText(const QRectF& rect, const QString& text, const QFont& font,
    const QColor& colour, bool halo, const QColor& haloColour, double haloWidth, double rotation)
{
    QPainter* painter = activePainter();
    if (!painter || text.isEmpty() || !rect.isValid())
        return;
    painter->save();
    painter->setFont(font);
    const QRectF bounds = QFontMetricsF(font).boundingRect(text);
    painter->translate(rect.center());
    if (std::abs(rotation) > 0.001)
        painter->rotate(rotation);
    // The rectangle gives only the centre: the text is neither clipped nor wrapped.
    QPainterPath path;
    path.addText(QPointF(-bounds.width() / 2.0 - bounds.left(), -bounds.height() / 2.0 - bounds.top()),
        font, text);
    if (halo && haloWidth > 0.0)
        painter->strokePath(path, QPen(haloColour, 2.0 * haloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->fillPath(path, QBrush(colour));
    painter->restore();
}

void QtPainterRenderBackend::beginPolygonBatch(const QColor& fill, const QPen& outline)
{
    closeBatch();
    QPainter* painter = activePainter();
    if (!painter)
        return;
    // One saved state for the whole batch: every part shares the pen and brush.
    painter->save();
    painter->setBrush(QBrush(fill));
    painter->setPen(outline);
    m_batchFill = fill;
    m_batchPen = outline;
    m_batchActive = true;
}

void QtPainterRenderBackend::addPolygonBatchPart(const QPolygonF& part)
{
    QPainter* painter = activePainter();
    if (!m_batchActive || !painter || part.size() <= 2)
        return;
    painter->drawPolygon(part, Qt::OddEvenFill);
}

void QtPainterRenderBackend::addPolygonBatchRings(const QList<QPolygonF>& rings)
{
    QPainter* painter = activePainter();
    if (!m_batchActive || !painter)
        return;
    const QPolygonF* single = nullptr;
    qsizetype drawable = 0;
    for (const QPolygonF& ring : rings) {
        if (ring.size() > 2) {
            single = &ring;
            ++drawable;
        }
    }
    if (drawable == 0)
        return;
    if (drawable == 1) {
        painter->drawPolygon(*single, Qt::OddEvenFill);
        return;
    }
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF& ring : rings) {
        if (ring.size() > 2) {
            path.addPolygon(ring);
            path.closeSubpath();
        }
    }
    painter->fillPath(path, QBrush(m_batchFill));
    if (m_batchPen.style() == Qt::NoPen)
        return;
    painter->setBrush(Qt::NoBrush);
    for (const QPolygonF& ring : rings) {
        if (ring.size() > 2)
            painter->drawPolygon(ring);
    }
    painter->setBrush(QBrush(m_batchFill));
}

void QtPainterRenderBackend::endPolygonBatch()
{
    closeBatch();
}

void QtPainterRenderBackend::discardPolygonBatch()
{
    // Parts already drawn stay: a QPainter cannot take them back.
    closeBatch();
}

QPainter* QtPainterRenderBackend::qtPainterBridge()
{
    return activePainter();
}

} // namespace Vantrel::Viewer::Rendering
