#include "core/foundation/serialization/GisWkbReader.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Vantrel::Core::Serialization::Wkb {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

namespace {

using PointList = QList<GisShapePoint>;

enum WkbCode : std::uint32_t {
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6,
};

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Position in the input; the byte order is that of the geometry being read.
class WkbCursor {
public:
    explicit WkbCursor(const QByteArray& data)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData()))
        , m_size(data.size())
    {
    }

    // Reads the byte order and type code of a geometry and switches to its order.
    std::uint32_t readHeader()
    {
        require(1);
        const unsigned char order = m_data[m_pos++];
        if (order > 1)
            fail("Invalid WKB byte order.");
        m_bigEndian = order == 0;
        return readUInt32();
    }

    std::uint32_t readUInt32()
    {
        require(4);
        std::uint32_t value;
        std::memcpy(&value, m_data + m_pos, 4);
        m_pos += 4;
        return m_bigEndian ? qFromBigEndian(value) : qFromLittleEndian(value);
    }

    double readDouble()
    {
        require(8);
        const double value = decodeDouble(m_data + m_pos);
        m_pos += 8;
        return value;
    }

    // n point pairs; the count is checked against the remaining bytes before
    // anything is allocated for it.
    PointList readPoints(std::uint32_t count)
    {
        require(static_cast<qsizetype>(count) * 16);
        // Sized in one step and filled in place: far cheaper than a
        // checked append per point.
        PointList points(static_cast<qsizetype>(count));
        GisShapePoint* out = points.data();
        const unsigned char* p = m_data + m_pos;
        for (std::uint32_t i = 0; i < count; ++i, p += 16) {
            out[i].setX(decodeDouble(p));
            out[i].setY(decodeDouble(p + 8));
        }
        m_pos += static_cast<qsizetype>(count) * 16;
        return points;
    }

    // How many items of at least minBytes each could still follow.
    qsizetype affordable(std::uint32_t count, qsizetype minBytes) const
    {
        return qMin(static_cast<qsizetype>(count), (m_size - m_pos) / minBytes);
    }

private:
    void require(qsizetype bytes) const
    {
        if (bytes > m_size - m_pos)
            fail("Invalid WKB: unexpected end of data.");
    }

    double decodeDouble(const unsigned char* p) const
    {
        std::uint64_t bits;
        std::memcpy(&bits, p, 8);
        bits = m_bigEndian ? qFromBigEndian(bits) : qFromLittleEndian(bits);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }

    const unsigned char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_bigEndian = false;
};

GisShapePoint readPointBody(WkbCursor& cursor)
{
    const double x = cursor.readDouble();
    const double y = cursor.readDouble();
    return GisShapePoint(x, y);
}

GisShapePolyline readLineStringBody(WkbCursor& cursor)
{
    GisShapePolyline polyline;
    const std::uint32_t count = cursor.readUInt32();
    PointList points = cursor.readPoints(count);
    if (!points.isEmpty())
        polyline.parts().append(std::move(points));
    return polyline;
}

void appendPolygonRings(WkbCursor& cursor, QList<PointList>& rings)
{
    const std::uint32_t ringCount = cursor.readUInt32();
    rings.reserve(rings.size() + cursor.affordable(ringCount, 4));
    for (std::uint32_t i = 0; i < ringCount; ++i) {
        PointList ring = cursor.readPoints(cursor.readUInt32());
        if (!ring.isEmpty())
            rings.append(std::move(ring));
    }
}

GisShapePolygon readPolygonBody(WkbCursor& cursor)
{
    GisShapePolygon polygon;
    appendPolygonRings(cursor, polygon.parts());
    return polygon;
}

GisShapePolyline readMultiLineStringBody(WkbCursor& cursor)
{
    GisShapePolyline polyline;
    const std::uint32_t memberCount = cursor.readUInt32();
    // A member is at least a header and a count.
    polyline.parts().reserve(cursor.affordable(memberCount, 9));
    for (std::uint32_t i = 0; i < memberCount; ++i) {
        if (cursor.readHeader() != LineString)
            fail("Invalid MULTILINESTRING WKB child geometry.");
        PointList points = cursor.readPoints(cursor.readUInt32());
        if (!points.isEmpty())
            polyline.parts().append(std::move(points));
    }
    return polyline;
}

GisShapePolygon readMultiPolygonBody(WkbCursor& cursor)
{
    GisShapePolygon polygon;
    const std::uint32_t memberCount = cursor.readUInt32();
    for (std::uint32_t i = 0; i < memberCount; ++i) {
        if (cursor.readHeader() != Polygon)
            fail("Invalid MULTIPOLYGON WKB child geometry.");
        appendPolygonRings(cursor, polygon.parts());
    }
    return polygon;
}

// Header of a typed reader: any other code than its own is refused.
WkbCursor openTyped(const QByteArray& data, std::uint32_t expected, const char* mismatch)
{
    WkbCursor cursor(data);
    if (cursor.readHeader() != expected)
        fail(mismatch);
    return cursor;
}

} // namespace

std::unique_ptr<GisShape> GisWkbReader::read(const QByteArray& data)
{
    if (data.isEmpty())
        throw std::invalid_argument("WKB data cannot be empty.");
    WkbCursor cursor(data);
    const std::uint32_t code = cursor.readHeader();
    switch (code) {
    case Point:
        return std::make_unique<GisShapePoint>(readPointBody(cursor));
    case LineString:
        return std::make_unique<GisShapePolyline>(readLineStringBody(cursor));
    case Polygon:
        return std::make_unique<GisShapePolygon>(readPolygonBody(cursor));
    case MultiPoint:
        fail("MULTIPOINT WKB is not supported yet.");
    case MultiLineString:
        return std::make_unique<GisShapePolyline>(readMultiLineStringBody(cursor));
    case MultiPolygon:
        return std::make_unique<GisShapePolygon>(readMultiPolygonBody(cursor));
    default:
        fail("Unsupported WKB geometry type.");
    }
}

GisShapePoint GisWkbReader::readPoint(const QByteArray& data)
{
    WkbCursor cursor = openTyped(data, Point, "WKB geometry is not POINT.");
    return readPointBody(cursor);
}

GisShapePolyline GisWkbReader::readLineString(const QByteArray& data)
{
    WkbCursor cursor = openTyped(data, LineString, "WKB geometry is not LINESTRING.");
    return readLineStringBody(cursor);
}

GisShapePolygon GisWkbReader::readPolygon(const QByteArray& data)
{
    WkbCursor cursor = openTyped(data, Polygon, "WKB geometry is not POLYGON.");
    return readPolygonBody(cursor);
}

GisShapePolyline GisWkbReader::readMultiLineString(const QByteArray& data)
{
    WkbCursor cursor = openTyped(data, MultiLineString, "WKB geometry is not MULTILINESTRING.");
    return readMultiLineStringBody(cursor);
}

GisShapePolygon GisWkbReader::readMultiPolygon(const QByteArray& data)
{
    WkbCursor cursor = openTyped(data, MultiPolygon, "WKB geometry is not MULTIPOLYGON.");
    return readMultiPolygonBody(cursor);
}

} // namespace Vantrel::Core::Serialization::Wkb
