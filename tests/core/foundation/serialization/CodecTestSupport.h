#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QByteArray>
#include <QList>

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace Vantrel::Core::Serialization::Testing {

using Coordinates = QList<std::pair<double, double>>;
using PartCoordinates = QList<Coordinates>;

// "invalid_argument: <message>", "runtime_error: <message>" or what else happened.
template <typename Function>
std::string failureOf(Function&& function)
{
    try {
        function();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

inline Coordinates coordinatesOf(const QList<Shapes::GisShapePoint>& points)
{
    Coordinates result;
    for (const Shapes::GisShapePoint& point : points)
        result.append({point.x(), point.y()});
    return result;
}

inline PartCoordinates coordinatesOf(const QList<QList<Shapes::GisShapePoint>>& parts)
{
    PartCoordinates result;
    for (const auto& part : parts)
        result.append(coordinatesOf(part));
    return result;
}

inline QList<QList<Shapes::GisShapePoint>> partsFrom(const PartCoordinates& coordinates)
{
    QList<QList<Shapes::GisShapePoint>> parts;
    for (const Coordinates& part : coordinates) {
        QList<Shapes::GisShapePoint> points;
        for (const auto& [x, y] : part)
            points.append(Shapes::GisShapePoint(x, y));
        parts.append(points);
    }
    return parts;
}

// The geometry of any shape as parts (a point is one part of one point).
inline PartCoordinates partsOf(const Shapes::GisShape& shape)
{
    if (const auto* point = dynamic_cast<const Shapes::GisShapePoint*>(&shape))
        return {{{point->x(), point->y()}}};
    if (const auto* line = dynamic_cast<const Shapes::GisShapePolyline*>(&shape))
        return coordinatesOf(line->parts());
    return coordinatesOf(dynamic_cast<const Shapes::GisShapePolygon&>(shape).parts());
}

// Bytes from a list of values 0..255.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

} // namespace Vantrel::Core::Serialization::Testing
