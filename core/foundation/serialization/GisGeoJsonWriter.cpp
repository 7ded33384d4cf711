#include "core/foundation/serialization/GisGeoJsonWriter.h"

#include "core/foundation/shapes/GisPartGeometry.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <stdexcept>

namespace Vantrel::Core::Serialization::GeoJson {

using Shapes::GisShapePoint;

namespace {

QJsonObject geometryObject(const QString& type, const QJsonArray& coordinates)
{
    QJsonObject object;
    object.insert(QLatin1StringView("type"), type);
    object.insert(QLatin1StringView("coordinates"), coordinates);
    return object;
}

} // namespace

QJsonObject GisGeoJsonWriter::writePoint(const GisShapePoint& point)
{
    if (point.isEmpty())
        throw std::runtime_error("Empty POINT cannot be written as GeoJSON geometry.");
    return geometryObject(QStringLiteral("Point"), writeCoordinate(point));
}

QJsonObject GisGeoJsonWriter::writePolyline(const Shapes::GisShapePolyline& polyline)
{
    const auto& parts = polyline.parts();
    if (parts.size() >= 2) {
        QJsonArray members;
        for (const auto& part : parts)
            members.append(writePointArray(part));
        return geometryObject(QStringLiteral("MultiLineString"), members);
    }
    return geometryObject(QStringLiteral("LineString"),
                          parts.isEmpty() ? QJsonArray() : writePointArray(parts.first()));
}

QJsonObject GisGeoJsonWriter::writePolygon(const Shapes::GisShapePolygon& polygon)
{
    const auto& parts = polygon.parts();
    const QList<QList<qsizetype>> groups = Shapes::GisPartGeometry::polygonGroups(parts);
    if (groups.size() <= 1) {
        // In the group's order: the outer ring first.
        QJsonArray rings;
        for (qsizetype index : groups.value(0))
            rings.append(writePointArray(ensureClosed(parts[index])));
        return geometryObject(QStringLiteral("Polygon"), rings);
    }
    QJsonArray members;
    for (const auto& group : groups) {
        QJsonArray rings;
        for (qsizetype index : group)
            rings.append(writePointArray(ensureClosed(parts[index])));
        members.append(rings);
    }
    return geometryObject(QStringLiteral("MultiPolygon"), members);
}

QString GisGeoJsonWriter::writePointString(const GisShapePoint& point)
{
    return toCompactJson(writePoint(point));
}

QString GisGeoJsonWriter::writePolylineString(const Shapes::GisShapePolyline& polyline)
{
    return toCompactJson(writePolyline(polyline));
}

QString GisGeoJsonWriter::writePolygonString(const Shapes::GisShapePolygon& polygon)
{
    return toCompactJson(writePolygon(polygon));
}

QJsonArray GisGeoJsonWriter::writeCoordinate(const GisShapePoint& point)
{
    return QJsonArray{point.x(), point.y()};
}

QJsonArray GisGeoJsonWriter::writePointArray(const QList<GisShapePoint>& points)
{
    QJsonArray array;
    for (const GisShapePoint& point : points)
        array.append(writeCoordinate(point));
    return array;
}

QList<GisShapePoint> GisGeoJsonWriter::ensureClosed(const QList<GisShapePoint>& points)
{
    if (!Shapes::GisPartGeometry::needsClosing(points))
        return points;
    QList<GisShapePoint> closed = points;
    closed.append(points.first());
    return closed;
}

QString GisGeoJsonWriter::toCompactJson(const QJsonObject& object)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
}

} // namespace Vantrel::Core::Serialization::GeoJson
