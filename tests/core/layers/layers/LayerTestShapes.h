#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QString>
#include <QVariant>

#include <memory>

// Small shape factories shared by the layer tests.
namespace LayerTestShapes {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;

inline std::unique_ptr<GisShapePolygon> rectangle(double x, double y, double width, double height)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts().append(GisShapePolygon::Ring{GisShapePoint(x, y), GisShapePoint(x + width, y),
                                                  GisShapePoint(x + width, y + height), GisShapePoint(x, y + height),
                                                  GisShapePoint(x, y)});
    return polygon;
}

inline std::unique_ptr<GisShapePolygon> square(double x, double y, double size)
{
    return rectangle(x, y, size, size);
}

inline std::unique_ptr<GisShapePolyline> line(double x1, double y1, double x2, double y2)
{
    auto polyline = std::make_unique<GisShapePolyline>();
    polyline->parts().append(GisShapePolyline::Part{GisShapePoint(x1, y1), GisShapePoint(x2, y2)});
    return polyline;
}

inline std::unique_ptr<GisShapePoint> point(double x, double y)
{
    return std::make_unique<GisShapePoint>(x, y);
}

template <typename Shape>
std::unique_ptr<Shape> named(std::unique_ptr<Shape> shape, const QString& name)
{
    shape->attributes().insert(QStringLiteral("name"), name);
    return shape;
}

} // namespace LayerTestShapes
