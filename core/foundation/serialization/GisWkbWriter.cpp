#include "core/foundation/serialization/GisWkbWriter.h"

#include "core/foundation/shapes/GisPartGeometry.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vantrel::Core::Serialization::Wkb {

using Shapes::GisPartGeometry;
using Shapes::GisShapePoint;

namespace {

using PointList = QList<GisShapePoint>;

constexpr qsizetype HeaderSize = 5;
constexpr qsizetype CountSize = 4;
constexpr qsizetype PointSize = 16;

// Writes into a buffer sized up front, so each item is a plain store.
class WkbBytes {
public:
    explicit WkbBytes(qsizetype size)
        : m_bytes(size, Qt::Uninitialized)
        , m_out(reinterpret_cast<unsigned char*>(m_bytes.data()))
    {
    }

    void writeByte(std::uint8_t value) { *m_out++ = value; }

    void writeUInt32(std::uint32_t value)
    {
        qToLittleEndian(value, m_out);
        m_out += 4;
    }

    void writeDouble(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        qToLittleEndian(bits, m_out);
        m_out += 8;
    }

    void writeGeometryHeader(std::uint32_t type)
    {
        writeByte(1);
        writeUInt32(type);
    }

    void writePoints(const PointList& points)
    {
        for (const GisShapePoint& point : points) {
            writeDouble(point.x());
            writeDouble(point.y());
        }
    }

    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
    unsigned char* m_out;
};

std::uint32_t count32(qsizetype count)
{
    if (count > static_cast<qsizetype>(std::numeric_limits<std::uint32_t>::max()))
        throw std::runtime_error("WKB cannot hold more than 4294967295 items in one list.");
    return static_cast<std::uint32_t>(count);
}

} // namespace

QByteArray GisWkbWriter::writePoint(const GisShapePoint& point)
{
    if (point.isEmpty())
        throw std::runtime_error("POINT EMPTY cannot be written as standard OGC WKB.");
    WkbBytes bytes(HeaderSize + PointSize);
    bytes.writeGeometryHeader(1);
    bytes.writeDouble(point.x());
    bytes.writeDouble(point.y());
    return bytes.take();
}

QByteArray GisWkbWriter::writePolyline(const Shapes::GisShapePolyline& polyline)
{
    const auto& parts = polyline.parts();
    if (parts.size() >= 2) {
        qsizetype size = HeaderSize + CountSize;
        for (const PointList& part : parts)
            size += HeaderSize + CountSize + part.size() * PointSize;
        WkbBytes bytes(size);
        bytes.writeGeometryHeader(5);
        bytes.writeUInt32(count32(parts.size()));
        for (const PointList& part : parts) {
            bytes.writeGeometryHeader(2);
            bytes.writeUInt32(count32(part.size()));
            bytes.writePoints(part);
        }
        return bytes.take();
    }
    const PointList part = parts.isEmpty() ? PointList() : parts.first();
    WkbBytes bytes(HeaderSize + CountSize + part.size() * PointSize);
    bytes.writeGeometryHeader(2);
    bytes.writeUInt32(count32(part.size()));
    bytes.writePoints(part);
    return bytes.take();
}

QByteArray GisWkbWriter::writePolygon(const Shapes::GisShapePolygon& polygon)
{
    const auto& rings = polygon.parts();
    const QList<QList<qsizetype>> groups = GisPartGeometry::polygonGroups(rings);
    qsizetype size = HeaderSize + CountSize;
    for (const PointList& ring : rings)
        size += CountSize + (ring.size() + (GisPartGeometry::needsClosing(ring) ? 1 : 0)) * PointSize;
    if (groups.size() > 1)
        size += groups.size() * (HeaderSize + CountSize);
    WkbBytes bytes(size);
    const auto writeRing = [&bytes](const PointList& ring) {
        const bool close = GisPartGeometry::needsClosing(ring);
        bytes.writeUInt32(count32(ring.size() + (close ? 1 : 0)));
        bytes.writePoints(ring);
        if (close) {
            bytes.writeDouble(ring.first().x());
            bytes.writeDouble(ring.first().y());
        }
    };
    if (groups.size() <= 1) {
        bytes.writeGeometryHeader(3);
        bytes.writeUInt32(count32(rings.size()));
        // In the group's order: the outer ring first.
        for (qsizetype index : groups.value(0))
            writeRing(rings[index]);
        return bytes.take();
    }
    bytes.writeGeometryHeader(6);
    bytes.writeUInt32(count32(groups.size()));
    for (const auto& group : groups) {
        bytes.writeGeometryHeader(3);
        bytes.writeUInt32(count32(group.size()));
        for (qsizetype index : group)
            writeRing(rings[index]);
    }
    return bytes.take();
}

} // namespace Vantrel::Core::Serialization::Wkb
