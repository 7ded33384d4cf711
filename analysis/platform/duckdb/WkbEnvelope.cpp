#include "analysis/platform/duckdb/WkbEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantrel::Data::DuckDB {

namespace {

constexpr int MaxDepth = 32;

class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining() const { return m_size - m_offset; }

    bool readByte(unsigned char& out)
    {
        if (remaining() < 1)
            return false;
        out = m_data[m_offset++];
        return true;
    }

    bool readUInt32(bool littleEndian, std::uint32_t& out)
    {
        if (remaining() < 4)
            return false;
        const unsigned char* p = m_data + m_offset;
        out = littleEndian ? (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                              | std::uint32_t(p[3]) << 24)
                           : (std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16
                              | std::uint32_t(p[0]) << 24);
        m_offset += 4;
        return true;
    }

    bool readDouble(bool littleEndian, double& out)
    {
        if (remaining() < 8)
            return false;
        unsigned char bytes[8];
        std::memcpy(bytes, m_data + m_offset, 8);
        if (!littleEndian)
            std::reverse(bytes, bytes + 8);
        std::memcpy(&out, bytes, 8);
        m_offset += 8;
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

void include(WkbBounds& bounds, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (bounds.empty) {
        bounds = {x, y, x, y, false};
        return;
    }
    bounds.xMin = std::min(bounds.xMin, x);
    bounds.yMin = std::min(bounds.yMin, y);
    bounds.xMax = std::max(bounds.xMax, x);
    bounds.yMax = std::max(bounds.yMax, y);
}

bool readPoints(Cursor& cursor, bool littleEndian, int dimensions, WkbBounds& bounds)
{
    std::uint32_t count = 0;
    if (!cursor.readUInt32(littleEndian, count))
        return false;
    if (static_cast<std::uint64_t>(count) * dimensions * 8 > cursor.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        double c[4];
        for (int d = 0; d < dimensions; ++d)
            cursor.readDouble(littleEndian, c[d]);
        include(bounds, c[0], c[1]);
    }
    return true;
}

bool readGeometry(Cursor& cursor, WkbBounds& bounds, int depth)
{
    if (depth > MaxDepth)
        return false;
    unsigned char order = 0;
    if (!cursor.readByte(order) || order > 1)
        return false;
    const bool littleEndian = order == 1;
    std::uint32_t type = 0;
    if (!cursor.readUInt32(littleEndian, type))
        return false;
    bool hasZ = (type & 0x80000000u) != 0;
    bool hasM = (type & 0x40000000u) != 0;
    if (type & 0x20000000u) {
        std::uint32_t srid = 0;
        if (!cursor.readUInt32(littleEndian, srid))
            return false;
    }
    type &= 0x0FFFFFFFu;
    const std::uint32_t iso = type / 1000;
    if (iso > 3)
        return false;
    hasZ = hasZ || iso == 1 || iso == 3;
    hasM = hasM || iso == 2 || iso == 3;
    const int dimensions = 2 + (hasZ ? 1 : 0) + (hasM ? 1 : 0);

    switch (type % 1000) {
    case 1: {
        double c[4];
        for (int d = 0; d < dimensions; ++d) {
            if (!cursor.readDouble(littleEndian, c[d]))
                return false;
        }
        include(bounds, c[0], c[1]);
        return true;
    }
    case 2:
        return readPoints(cursor, littleEndian, dimensions, bounds);
    case 3: {
        std::uint32_t rings = 0;
        if (!cursor.readUInt32(littleEndian, rings) || rings > cursor.remaining() / 4)
            return false;
        for (std::uint32_t i = 0; i < rings; ++i) {
            if (!readPoints(cursor, littleEndian, dimensions, bounds))
                return false;
        }
        return true;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
        std::uint32_t count = 0;
        // Each child takes at least its byte order and type.
        if (!cursor.readUInt32(littleEndian, count) || count > cursor.remaining() / 5)
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!readGeometry(cursor, bounds, depth + 1))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool wkbEnvelope(const unsigned char* data, std::size_t size, WkbBounds& bounds)
{
    bounds = WkbBounds();
    if (!data || size == 0)
        return false;
    Cursor cursor(data, size);
    return readGeometry(cursor, bounds, 0);
}

} // namespace Vantrel::Data::DuckDB
