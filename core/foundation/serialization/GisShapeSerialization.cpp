#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "core/foundation/serialization/GisGeoJsonWriter.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"
#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/serialization/GisWktWriter.h"
#include "core/foundation/serialization/JsonText.h"
#include "core/foundation/shapes/GisPartGeometry.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

// The shapes' WKT, WKB and GeoJSON members are thin calls into the codecs.
// They are defined here, beside the codecs, so that the shapes stay below
// the serialization that reads and writes them.
namespace Vantrel::Core::Shapes {

QString GisShapePoint::toWkt() const
{
    if (isEmpty())
        return QStringLiteral("POINT EMPTY");
    return Serialization::Wkt::GisWktWriter::writePoint(*this);
}

void GisShapePoint::fromWkt(const QString& text)
{
    const GisShapePoint read = Serialization::Wkt::GisWktReader::readPoint(text);
    m_x = read.m_x;
    m_y = read.m_y;
    setShapeType(GisShapeType::Point);
}

QByteArray GisShapePoint::toWkb() const
{
    return Serialization::Wkb::GisWkbWriter::writePoint(*this);
}

void GisShapePoint::fromWkb(const QByteArray& data)
{
    const GisShapePoint read = Serialization::Wkb::GisWkbReader::readPoint(data);
    m_x = read.m_x;
    m_y = read.m_y;
    setShapeType(GisShapeType::Point);
}

QString GisShapePoint::toGeoJson() const
{
    return Serialization::GeoJson::GisGeoJsonWriter::writePointString(*this);
}

void GisShapePoint::fromGeoJson(const QString& text)
{
    // Text that is not a JSON object reads as an empty object, which then
    // fails on its missing type rather than with a parser message.
    const QJsonObject root = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8()).object();
    const GisShapePoint read = Serialization::GeoJson::GisGeoJsonReader::readPoint(root);
    m_x = read.m_x;
    m_y = read.m_y;
    setShapeType(GisShapeType::Point);
}

QString GisShapePolyline::toWkt() const
{
    if (!GisPartGeometry::hasSegment(m_parts))
        return QStringLiteral("LINESTRING EMPTY");
    return Serialization::Wkt::GisWktWriter::writePolyline(*this);
}

void GisShapePolyline::fromWkt(const QString& text)
{
    using Serialization::Wkt::GisWktReader;
    GisShapePolyline read = GisWktReader::startsWith(text.trimmed(), QStringLiteral("MULTILINESTRING"))
        ? GisWktReader::readMultiLineString(text)
        : GisWktReader::readLineString(text);
    m_parts = std::move(read.m_parts);
    setShapeType(GisShapeType::Polyline);
}

QByteArray GisShapePolyline::toWkb() const
{
    return Serialization::Wkb::GisWkbWriter::writePolyline(*this);
}

void GisShapePolyline::fromWkb(const QByteArray& data)
{
    m_parts = GisPartGeometry::takeParts<GisShapePolyline>(
        Serialization::Wkb::GisWkbReader::read(data), "WKB geometry is not a polyline.");
    setShapeType(GisShapeType::Polyline);
}

QString GisShapePolyline::toGeoJson() const
{
    return Serialization::GeoJson::GisGeoJsonWriter::writePolylineString(*this);
}

void GisShapePolyline::fromGeoJson(const QString& text)
{
    m_parts = GisPartGeometry::takeParts<GisShapePolyline>(
        Serialization::GeoJson::GisGeoJsonReader::read(text), "GeoJSON geometry is not a polyline.");
    setShapeType(GisShapeType::Polyline);
}

QString GisShapePolygon::toWkt() const
{
    if (!GisPartGeometry::hasSegment(m_parts))
        return QStringLiteral("POLYGON EMPTY");
    return Serialization::Wkt::GisWktWriter::writePolygon(*this);
}

void GisShapePolygon::fromWkt(const QString& text)
{
    // The writer gives MULTIPOLYGON when there are several outer rings.
    GisShapePolygon read = Serialization::Wkt::GisWktReader::startsWith(text.trimmed(), QStringLiteral("MULTIPOLYGON"))
        ? Serialization::Wkt::GisWktReader::readMultiPolygon(text)
        : Serialization::Wkt::GisWktReader::readPolygon(text);
    m_parts = std::move(read.m_parts);
    setShapeType(GisShapeType::Polygon);
}

QByteArray GisShapePolygon::toWkb() const
{
    return Serialization::Wkb::GisWkbWriter::writePolygon(*this);
}

void GisShapePolygon::fromWkb(const QByteArray& data)
{
    m_parts = GisPartGeometry::takeParts<GisShapePolygon>(
        Serialization::Wkb::GisWkbReader::read(data), "WKB geometry is not a polygon.");
    setShapeType(GisShapeType::Polygon);
}

QString GisShapePolygon::toGeoJson() const
{
    return Serialization::GeoJson::GisGeoJsonWriter::writePolygonString(*this);
}

void GisShapePolygon::fromGeoJson(const QString& text)
{
    m_parts = GisPartGeometry::takeParts<GisShapePolygon>(
        Serialization::GeoJson::GisGeoJsonReader::read(text), "GeoJSON geometry is not a polygon.");
    setShapeType(GisShapeType::Polygon);
}

} // namespace Vantrel::Core::Shapes
