#include "viewer/interop/PointOverlayWidget.h"

#include "viewer/draw/StyleColors.h"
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
    const double lineWidth = std::max(0.0, double(m_style.lineWidth()));
    const QPen pen = lineWidth > 0.0
        ? QPen(StyleColors::parse(m_style.lineColor(), StyleColors::DefaultOutline), lineWidth)
        : QPen(Qt::NoPen);
    painter.setPen(pen);
    painter.setBrush(StyleColors::parse(m_style.pointColor(), StyleColors::DefaultPointFill));
    const double radius = std::max(double(m_style.pointSize()) / 2.0, 1.0);
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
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
    const double radius = std::max(double(marker.style().pointSize()) / 2.0, 1.0);
    const int side =
        int(std::ceil(2.0 * (radius + std::max(double(marker.style().lineWidth()), 0.0) + 2.0)));
    const int cx = int(std::lround(screen.x()));
    const int cy = int(std::lround(screen.y()));
    marker.setGeometry(cx - side / 2, cy - side / 2, side, side);
    marker.show();
    marker.raise();
}

} // namespace Vantrel::Viewer::Interop
