#include "viewer/interop/TopologyInputs.h"

#include "viewer/interop/JsonNumberText.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"

namespace Vantrel::Viewer::Interop {

using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;

std::optional<GisShapePolygon> ringPolygon(const double* xy, int count, int minimum)
{
    if (!xy || count < minimum || count <= 0)
        return std::nullopt;
    GisShapePolygon polygon;
    polygon.parts().append(readPointList(xy, count));
    return polygon;
}

std::optional<GisShapePolyline> linePolyline(const double* xy, int count, int minimum)
{
    if (!xy || count < minimum || count <= 0)
        return std::nullopt;
    GisShapePolyline polyline;
    polyline.parts().append(readPointList(xy, count));
    return polyline;
}

GisShapePolygon partsPolygon(const double* xy, const int* counts, int partCount)
{
    GisShapePolygon polygon;
    polygon.parts() = readPartList(xy, counts, partCount);
    return polygon;
}

GisShapePolyline partsPolyline(const double* xy, const int* counts, int partCount)
{
    GisShapePolyline polyline;
    polyline.parts() = readPartList(xy, counts, partCount);
    return polyline;
}

namespace {

template <typename Shape>
std::optional<std::vector<Shape>> shapeList(const double* xy, const int* counts, int partCount, int minimum)
{
    if (!xy || !counts || partCount <= 0)
        return std::nullopt;
    std::vector<Shape> shapes;
    shapes.reserve(static_cast<std::size_t>(partCount));
    std::int64_t offset = 0;
    for (int i = 0; i < partCount; ++i) {
        const int count = counts[i];
        if (count < minimum || count <= 0)
            return std::nullopt;
        Shape shape;
        shape.parts().append(readPointList(xy + 2 * offset, count));
        offset += count;
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

} // namespace

std::optional<std::vector<GisShapePolygon>> ringList(const double* xy, const int* counts, int partCount, int minimum)
{
    return shapeList<GisShapePolygon>(xy, counts, partCount, minimum);
}

std::optional<std::vector<GisShapePolyline>> lineList(const double* xy, const int* counts, int partCount, int minimum)
{
    return shapeList<GisShapePolyline>(xy, counts, partCount, minimum);
}

QJsonArray pointArrayJson(const QList<GisShapePoint>& points)
{
    QJsonArray array;
    for (const GisShapePoint& point : points)
        array.append(pointToJson(point));
    return array;
}

void appendPointArrayJson(QByteArray& out, const QList<GisShapePoint>& points)
{
    out += '[';
    bool first = true;
    for (const GisShapePoint& point : points) {
        out += first ? "{\"x\":" : ",{\"x\":";
        appendJsonNumber(out, point.x());
        out += ",\"y\":";
        appendJsonNumber(out, point.y());
        out += '}';
        first = false;
    }
    out += ']';
}

void appendRingListJson(QByteArray& out, const QList<QList<GisShapePoint>>& parts, bool keepEmpty)
{
    out += '[';
    bool first = true;
    for (const QList<GisShapePoint>& part : parts) {
        if (part.isEmpty() && !keepEmpty)
            continue;
        if (!first)
            out += ',';
        appendPointArrayJson(out, part);
        first = false;
    }
    out += ']';
}

QJsonArray ringListJson(const QList<QList<GisShapePoint>>& parts, bool keepEmpty)
{
    QJsonArray array;
    for (const QList<GisShapePoint>& part : parts) {
        if (part.isEmpty() && !keepEmpty)
            continue;
        array.append(pointArrayJson(part));
    }
    return array;
}

} // namespace Vantrel::Viewer::Interop
