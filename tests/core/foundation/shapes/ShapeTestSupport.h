#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

#include <QList>

#include <initializer_list>
#include <utility>

namespace Vantrel::Core::Shapes::Testing {

// A part or ring from {x, y} pairs.
inline QList<GisShapePoint> part(std::initializer_list<std::pair<double, double>> coordinates)
{
    QList<GisShapePoint> points;
    for (const auto& [x, y] : coordinates)
        points.append(GisShapePoint(x, y));
    return points;
}

// A polyline or polygon holding the given parts.
template <typename Shape>
Shape shapeWithParts(std::initializer_list<QList<GisShapePoint>> parts)
{
    Shape shape;
    for (const auto& p : parts)
        shape.parts().append(p);
    return shape;
}

inline QList<std::pair<double, double>> coordinatesOf(const QList<GisShapePoint>& points)
{
    QList<std::pair<double, double>> result;
    for (const GisShapePoint& point : points)
        result.append({point.x(), point.y()});
    return result;
}

} // namespace Vantrel::Core::Shapes::Testing
