#include "viewer/draw/OverviewGeometry.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/draw/StyleColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::OverviewGeometry {

using Core::Shapes::GisShapePoint;
using FeatureSources::GisFeatureGeometry;

namespace {

bool isPointKind(int type)
{
    return type == 1 || type == 8 || type == 11 || type == 18;
}

QPen overviewLinePen(const Core::Layers::GisLayerStyle& style)
{
    QPen pen(StyleColors::parse(style.lineColor(), StyleColors::DefaultOutline));
    pen.setStyle(Qt::SolidLine);
    pen.setWidthF(std::max(1.0, static_cast<double>(style.lineWidth())));
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QPen overviewPointPen(const Core::Layers::GisLayerStyle& style)
{
    QPen pen(StyleColors::parse(style.lineColor(), StyleColors::DefaultOutline));
    pen.setWidthF(0.8);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    pen.setCosmetic(false);
    return pen;
}

} // namespace

QPointF OverviewMapping::map(double x, double y) const
{
    return QPointF((x - extent.xMin()) / extent.width() * rect.width() + rect.left(),
                   rect.bottom() - (y - extent.yMin()) / extent.height() * rect.height());
}

bool mapPoint(const GisShapePoint& point, const OverviewMapping& mapping,
              const Core::CoordinateSystems::CoordinateTransformer* toView, QPointF& out)
{
    GisShapePoint projected = point;
    if (toView) {
        try {
            projected = toView->transform(point);
        } catch (...) {
            return false;
        }
    }
    if (projected.isEmpty())
        return false;
    out = mapping.map(projected.x(), projected.y());
    return true;
}

QPolygonF overviewPart(const GisFeatureGeometry& geometry, int start, int end, bool closed,
                       const OverviewMapping& mapping, const Core::CoordinateSystems::CoordinateTransformer* toView)
{
    QPolygonF part;
    part.reserve(std::max(0, end - start) + 1);
    for (int i = start; i < end; ++i) {
        QPointF mapped;
        if (mapPoint(geometry.points.at(i), mapping, toView, mapped) && std::isfinite(mapped.x())
            && std::isfinite(mapped.y()))
            part.append(mapped);
    }
    if (closed && part.size() > 2 && part.front() != part.back())
        part.append(part.front());
    part = ScreenGeometry::simplifyScreenPoints(part, SimplifyTolerance, closed);
    const int minimum = closed ? 3 : 2;
    if (part.size() < minimum)
        return {};
    return part;
}

void drawGeometry(QPainter& painter, const GisFeatureGeometry& geometry, const Core::Layers::GisLayerStyle& style,
                  const OverviewMapping& mapping, const Core::CoordinateSystems::CoordinateTransformer* toView)
{
    if (geometry.points.isEmpty())
        return;
    const int type = int(geometry.shapeType);
    if (isPointKind(type)) {
        painter.setPen(overviewPointPen(style));
        painter.setBrush(StyleColors::parse(style.pointColor(), StyleColors::DefaultPointFill));
        for (const GisShapePoint& point : geometry.points) {
            QPointF mapped;
            if (mapPoint(point, mapping, toView, mapped))
                painter.drawEllipse(mapped, PointRadius, PointRadius);
        }
        return;
    }

    const bool closed = type == 5 || type == 15;
    const int pointCount = int(geometry.points.size());
    const int parts = geometry.partStarts.isEmpty() ? 1 : int(geometry.partStarts.size());
    QList<QPolygonF> drawn;
    for (int k = 0; k < parts; ++k) {
        int start = 0;
        int end = pointCount;
        if (!geometry.partStarts.isEmpty()) {
            start = std::clamp(geometry.partStarts[k], 0, pointCount);
            end = k + 1 < parts ? std::clamp(geometry.partStarts[k + 1], start, pointCount) : pointCount;
        }
        QPolygonF part = overviewPart(geometry, start, end, closed, mapping, toView);
        if (!part.isEmpty())
            drawn.append(std::move(part));
    }
    if (drawn.isEmpty())
        return;

    painter.setPen(overviewLinePen(style));
    if (!closed) {
        painter.setBrush(Qt::NoBrush);
        for (const QPolygonF& line : drawn)
            painter.drawPolyline(line);
        return;
    }
    // The rings of one feature are one even-odd area, filled once, so that a
    // hole shows what lies below instead of being filled by its own ring.
    QPainterPath area;
    area.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF& ring : drawn)
        area.addPolygon(ring);
    painter.fillPath(area, StyleColors::fill(style));
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& ring : drawn)
        painter.drawPolygon(ring);
}

} // namespace Vantrel::Viewer::OverviewGeometry
