#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <stdexcept>

namespace Vantrel::Core::Serialization::GeoJson {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

bool isType(const QString& type, QLatin1StringView name)
{
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

std::unique_ptr<GisShape> GisGeoJsonReader::read(const QString& text)
{
    return read(parseJsonObject(text));
}

std::unique_ptr<GisShape> GisGeoJsonReader::read(const QJsonObject& geometry)
{
    const QString type = geometryType(geometry);
    if (isType(type, QLatin1StringView("Point")))
        return std::make_unique<GisShapePoint>(readPoint(geometry));
    if (isType(type, QLatin1StringView("LineString")))
        return std::make_unique<GisShapePolyline>(readLineString(geometry));
    if (isType(type, QLatin1StringView("MultiLineString")))
        return std::make_unique<GisShapePolyline>(readMultiLineString(geometry));
    if (isType(type, QLatin1StringView("Polygon")))
        return std::make_unique<GisShapePolygon>(readPolygon(geometry));
    if (isType(type, QLatin1StringView("MultiPolygon")))
        return std::make_unique<GisShapePolygon>(readMultiPolygon(geometry));
    throw std::runtime_error(QStringLiteral("Unsupported GeoJSON geometry type: %1").arg(type).toStdString());
}

GisShapePoint GisGeoJsonReader::readPoint(const QJsonObject& geometry)
{
    return parseCoordinate(typedCoordinates(geometry, QStringLiteral("Point"), "GeoJSON geometry is not Point."));
}

GisShapePolyline GisGeoJsonReader::readLineString(const QJsonObject& geometry)
{
    const QJsonArray positions =
        typedCoordinates(geometry, QStringLiteral("LineString"), "GeoJSON geometry is not LineString.");
    GisShapePolyline polyline;
    polyline.parts().append(parsePointArray(positions));
    return polyline;
}

GisShapePolyline GisGeoJsonReader::readMultiLineString(const QJsonObject& geometry)
{
    const QJsonArray members = typedCoordinates(geometry, QStringLiteral("MultiLineString"),
                                                "GeoJSON geometry is not MultiLineString.");
    GisShapePolyline polyline;
    polyline.parts().reserve(members.size());
    for (const QJsonValue& member : members) {
        if (!member.isArray())
            fail("Invalid GeoJSON MultiLineString coordinates.");
        polyline.parts().append(parsePointArray(member.toArray()));
    }
    return polyline;
}

GisShapePolygon GisGeoJsonReader::readPolygon(const QJsonObject& geometry)
{
    const QJsonArray rings =
        typedCoordinates(geometry, QStringLiteral("Polygon"), "GeoJSON geometry is not Polygon.");
    GisShapePolygon polygon;
    polygon.parts().reserve(rings.size());
    for (const QJsonValue& ring : rings) {
        if (!ring.isArray())
            fail("Invalid GeoJSON Polygon coordinates.");
        polygon.parts().append(parsePointArray(ring.toArray()));
    }
    return polygon;
}

GisShapePolygon GisGeoJsonReader::readMultiPolygon(const QJsonObject& geometry)
{
    const QJsonArray members =
        typedCoordinates(geometry, QStringLiteral("MultiPolygon"), "GeoJSON geometry is not MultiPolygon.");
    GisShapePolygon polygon;
    for (const QJsonValue& member : members) {
        if (!member.isArray())
            fail("Invalid GeoJSON MultiPolygon coordinates.");
        const QJsonArray rings = member.toArray();
        for (const QJsonValue& ring : rings) {
            if (!ring.isArray())
                fail("Invalid GeoJSON MultiPolygon ring coordinates.");
            polygon.parts().append(parsePointArray(ring.toArray()));
        }
    }
    return polygon;
}

QJsonObject GisGeoJsonReader::parseJsonObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(QStringLiteral("Invalid GeoJSON: %1").arg(error.errorString()).toStdString());
    if (!document.isObject())
        fail("Invalid GeoJSON: root is not an object.");
    return document.object();
}

QString GisGeoJsonReader::geometryType(const QJsonObject& geometry)
{
    const QJsonValue type = geometry.value(QLatin1StringView("type"));
    if (!type.isString())
        fail("Invalid GeoJSON: missing geometry type.");
    return type.toString();
}

QJsonArray GisGeoJsonReader::coordinates(const QJsonObject& geometry)
{
    const QJsonValue value = geometry.value(QLatin1StringView("coordinates"));
    if (!value.isArray())
        fail("Invalid GeoJSON: missing coordinates.");
    return value.toArray();
}

QJsonArray GisGeoJsonReader::typedCoordinates(const QJsonObject& geometry, const QString& type,
                                              const char* mismatchMessage)
{
    if (geometryType(geometry).compare(type, Qt::CaseInsensitive) != 0)
        fail(mismatchMessage);
    return coordinates(geometry);
}

GisShapePoint GisGeoJsonReader::parseCoordinate(const QJsonArray& position)
{
    if (position.size() < 2)
        fail("Invalid GeoJSON coordinate.");
    const QJsonValue x = position.at(0);
    const QJsonValue y = position.at(1);
    if (!x.isDouble() || !y.isDouble())
        fail("Invalid GeoJSON coordinate value.");
    return GisShapePoint(x.toDouble(), y.toDouble());
}

QList<GisShapePoint> GisGeoJsonReader::parsePointArray(const QJsonArray& positions)
{
    QList<GisShapePoint> points;
    points.reserve(positions.size());
    for (const QJsonValue& position : positions) {
        if (!position.isArray())
            fail("Invalid GeoJSON coordinate array.");
        points.append(parseCoordinate(position.toArray()));
    }
    return points;
}

} // namespace Vantrel::Core::Serialization::GeoJson
