#include "viewer/interop/controls/GisMiniMap.h"

#include "viewer/widget/GisViewer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Controls::Minimap {

namespace {

const QColor ViewRectangleColor(245, 158, 11, 255);
const QColor ViewRectangleFill(245, 158, 11, 38);
constexpr int InnerMargin = 8;

QPointF toMinimap(double x, double y, const Core::Shapes::GisExtent& e, const QRectF& r)
{
    return QPointF((x - e.xMin()) / e.width() * r.width() + r.left(),
                   r.bottom() - (y - e.yMin()) / e.height() * r.height());
}

QRectF extentToRect(const Core::Shapes::GisExtent& extent, const Core::Shapes::GisExtent& e, const QRectF& r)
{
    return QRectF(toMinimap(extent.xMin(), extent.yMax(), e, r), toMinimap(extent.xMax(), extent.yMin(), e, r))
        .normalized();
}

bool fuzzyEqual(double p, double q)
{
    return std::abs(p - q) * 1e12 <= std::min(std::abs(p), std::abs(q));
}

} // namespace

GisMiniMap::GisMiniMap(QWidget* parent)
    : AnchoredControl(parent)
{
    setMinimumSize(140, 90);
    setMouseTracking(true);
    setAutoFillBackground(false);
}

GisMiniMap::~GisMiniMap() = default;

void GisMiniMap::setViewer(GisViewer* viewer)
{
    if (viewer == m_viewer.data())
        return;
    if (m_viewer)
        disconnect(m_viewer.data(), nullptr, this, nullptr);
    m_viewer = viewer;
    if (viewer) {
        connect(viewer, &GisViewer::layersChanged, this, [this] { markDirty(); });
        connect(viewer, &GisViewer::visibleExtentChanged, this, [this] { update(); });
        connect(viewer, &GisViewer::viewChanged, this, [this] { update(); });
        connect(viewer, &GisViewer::layerVisibilityChanged, this, [this] { markDirty(); });
        connect(viewer, &GisViewer::layerEditStateChanged, this, [this] { markDirty(); });
        connect(viewer, &GisViewer::layerOrderChanged, this, [this] { markDirty(); });
    }
    markDirty();
}

void GisMiniMap::markDirty()
{
    m_cacheDirty = true;
    update();
}

void GisMiniMap::setMapBackgroundColor(const QColor& color)
{
    if (color == m_mapBackgroundColor)
        return;
    m_mapBackgroundColor = color;
    markDirty();
}

QSize GisMiniMap::sizeHint() const
{
    return QSize(220, 150);
}

QSize GisMiniMap::minimumSizeHint() const
{
    return QSize(140, 90);
}

GisMiniMap::GisExtent GisMiniMap::overviewExtent() const
{
    const GisViewer* viewer = m_viewer.data();
    if (!viewer)
        return GisExtent::empty();
    GisExtent extent = GisExtent::empty();
    for (int i = 0; i < viewer->layerCount(); ++i) {
        const GisLayer* layer = viewer->mapLayerAt(i);
        if (layer && layer->visible())
            extent = extent.expand(viewer->layerProjectedExtent(i));
    }
    return extent.isEmpty() ? viewer->viewExtent() : extent;
}

GisMiniMap::GisExtent GisMiniMap::adjustedOverviewExtent(const QRectF& rect) const
{
    GisExtent e = overviewExtent();
    if (e.isEmpty() || !(rect.width() > 0.0) || !(rect.height() > 0.0))
        return e;
    if (!(e.width() > 0.0) || !(e.height() > 0.0))
        e = e.inflate(std::max(e.width(), 1.0), std::max(e.height(), 1.0));
    const double aspect = rect.width() / rect.height();
    const double cx = (e.xMin() + e.xMax()) / 2.0;
    const double cy = (e.yMin() + e.yMax()) / 2.0;
    if (aspect > e.width() / e.height()) {
        const double half = aspect * e.height() / 2.0;
        return GisExtent(cx - half, e.yMin(), cx + half, e.yMax());
    }
    const double half = e.width() / aspect / 2.0;
    return GisExtent(e.xMin(), cy - half, e.xMax(), cy + half);
}

bool GisMiniMap::sameExtent(const GisExtent& a, const GisExtent& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return fuzzyEqual(a.xMin(), b.xMin()) && fuzzyEqual(a.yMin(), b.yMin()) && fuzzyEqual(a.xMax(), b.xMax())
        && fuzzyEqual(a.yMax(), b.yMax());
}

void GisMiniMap::ensureOverviewCache(const QRectF& rect, const GisExtent& extent)
{
    if (!m_viewer || !(rect.width() > 0.0) || !(rect.height() > 0.0) || extent.isEmpty())
        return;
    const QSize logical(std::max(1, int(std::ceil(rect.width()))), std::max(1, int(std::ceil(rect.height()))));
    const double ratio = devicePixelRatioF();
    if (!m_cacheDirty && !m_overviewImage.isNull() && m_cachedSize == logical
        && qFuzzyCompare(m_cachedPixelRatio, ratio) && sameExtent(m_cachedExtent, extent))
        return;
    QImage image(std::max(1, int(std::ceil(logical.width() * ratio))),
                 std::max(1, int(std::ceil(logical.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(m_mapBackgroundColor);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        m_viewer->drawOverview(painter, QRectF(QPointF(0, 0), QSizeF(logical)), extent);
    }
    m_overviewImage = image;
    m_cachedExtent = extent;
    m_cachedSize = logical;
    m_cachedPixelRatio = ratio;
    m_cacheDirty = false;
    ++m_overviewRenderCount;
}

void GisMiniMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame = QRectF(rect().adjusted(0, 0, -1, -1));
    painter.fillRect(frame, m_mapBackgroundColor);
    painter.setPen(QPen(QColor(111, 131, 128, 170), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    if (!m_viewer)
        return;
    const QRectF inner = frame.adjusted(InnerMargin, InnerMargin, -InnerMargin, -InnerMargin);
    const GisExtent extent = adjustedOverviewExtent(inner);
    if (extent.isEmpty())
        return;
    painter.setClipRect(inner);
    ensureOverviewCache(inner, extent);
    if (!m_overviewImage.isNull())
        painter.drawImage(inner, m_overviewImage);
    const GisExtent view = m_viewer->viewExtent();
    if (!view.isEmpty()) {
        QPen pen(ViewRectangleColor, 2);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(ViewRectangleFill);
        painter.drawRect(extentToRect(view, extent, inner));
    }
    painter.setClipping(false);
}

void GisMiniMap::recenterViewerAt(const QPointF& point)
{
    if (!m_viewer)
        return;
    const QRectF inner = QRectF(rect()).adjusted(InnerMargin, InnerMargin, -InnerMargin, -InnerMargin);
    if (!inner.contains(point))
        return;
    const GisExtent e = adjustedOverviewExtent(inner);
    const GisExtent view = m_viewer->viewExtent();
    if (e.isEmpty() || view.isEmpty())
        return;
    const double x = (point.x() - inner.left()) / inner.width() * e.width() + e.xMin();
    const double y = (inner.bottom() - point.y()) / inner.height() * e.height() + e.yMin();
    const double halfWidth = view.width() / 2.0;
    const double halfHeight = view.height() / 2.0;
    m_viewer->setViewExtent(GisExtent(x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight));
}

void GisMiniMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_viewer) {
        recenterViewerAt(event->position());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void GisMiniMap::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_viewer) {
        recenterViewerAt(event->position());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void GisMiniMap::resizeEvent(QResizeEvent* event)
{
    m_cacheDirty = true;
    AnchoredControl::resizeEvent(event);
}

} // namespace Vantrel::Viewer::Controls::Minimap
