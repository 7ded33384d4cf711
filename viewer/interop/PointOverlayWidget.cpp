#include "viewer/interop/PointOverlayWidget.h"

#include "viewer/draw/StyleColors.h"
#include "viewer/interop/ViewerEventBridge.h"
#include "viewer/widget/GisViewer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Interop {

PointOverlayWidget::PointOverlayWidget(GisViewer* viewer, const Core::Shapes::GisShapePoint& point,
                                       const Core::Layers::GisLayerStyle& style)
    : QWidget(viewer)
    , m_viewer(viewer)
    , m_point(point)
    , m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    if (viewer)
        connect(viewer, &GisViewer::viewChanged, this, [this] { placeOverlayPoint(*this); });
}

void PointOverlayWidget::setPoint(const Core::Shapes::GisShapePoint& point, const Core::Layers::GisLayerStyle& style)
{
    m_point = point;
    m_style = style;
    placeOverlayPoint(*this);
    update();
}

void PointOverlayWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor fill = StyleColors::parse(m_style.pointColor(), StyleColors::DefaultPointFill);
    QColor outline = QColor::fromString(m_style.lineColor());
    if (!outline.isValid())
        outline = fill.darker(160);
    QPen pen(outline, overlayLineWidth(m_style), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(fill);
    const double radius = std::max(overlayPointSize(m_style) / 2.0, 1.0);
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}

double overlayPointSize(const Core::Layers::GisLayerStyle& style)
{
    // A negative size is kept: the radius rule max(size / 2, 1) takes care of it.
    const double size = style.pointSize();
    return std::isfinite(size) ? size : double(Core::Layers::GisLayerStyle().pointSize());
}

double overlayLineWidth(const Core::Layers::GisLayerStyle& style)
{
    const double width = style.lineWidth();
    return std::isfinite(width) ? std::max(width, 0.0) : double(Core::Layers::GisLayerStyle().lineWidth());
}

void placeOverlayPoint(PointOverlayWidget& marker)
{
    GisViewer* viewer = marker.viewer();
    if (!viewer) {
        marker.hide();
        return;
    }
    const QPointF screen = viewer->worldToScreen(marker.point());
    if (!std::isfinite(screen.x()) || !std::isfinite(screen.y())) {
        marker.hide();
        return;
    }
    const double radius = std::max(overlayPointSize(marker.style()) / 2.0, 1.0);
    // Computed in floating point and bounded by the viewer, so that a huge
    // size never overflows the int geometry.
    const double limit = std::max(3.0, 2.0 * std::max(viewer->width(), viewer->height()));
    const double wanted = std::max(3.0, std::ceil(2.0 * (radius + overlayLineWidth(marker.style()) + 2.0)));
    const int side = int(std::min(wanted, limit));
    marker.setGeometry(roundedPixel(screen.x() - side / 2.0), roundedPixel(screen.y() - side / 2.0), side, side);
    marker.show();
    marker.raise();
}

} // namespace Vantrel::Viewer::Interop
