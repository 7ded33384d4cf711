#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/RTreeSpatialIndex.h"

#include <QByteArray>
#include <QtEndian>

#include <bit>
#include <cmath>

// Little-endian reading and writing shared by the index file and the files
// that embed an index block.
namespace Vantrel::Core::Spatial::RTree::FileBytes {

inline qint64 remaining(const RTreeSpatialIndex::MappedReader& reader)
{
    return reader.position != nullptr ? qint64(reader.end - reader.position) : 0;
}

template <typename T>
bool readValue(RTreeSpatialIndex::MappedReader& reader, T& value)
{
    if (remaining(reader) < qint64(sizeof(T)))
        return false;
    value = qFromLittleEndian<T>(reader.position);
    reader.position += sizeof(T);
    return true;
}

// A value's bytes stored at `out`, which has room for them; returns the end.
// Records of known size are filled this way rather than appended value by
// value.
template <typename T>
char* storeValue(char* out, T value)
{
    qToLittleEndian<T>(value, out);
    return out + sizeof(T);
}

inline char* storeDouble(char* out, double value)
{
    return storeValue<quint64>(out, std::bit_cast<quint64>(value));
}

inline char* storeExtent(char* out, const Shapes::GisExtent& extent)
{
    out = storeDouble(out, extent.xMin());
    out = storeDouble(out, extent.yMin());
    out = storeDouble(out, extent.xMax());
    return storeDouble(out, extent.yMax());
}

template <typename T>
void appendValue(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    storeValue<T>(bytes, value);
    out.append(bytes, sizeof(T));
}

inline void appendDouble(QByteArray& out, double value)
{
    appendValue<quint64>(out, std::bit_cast<quint64>(value));
}

inline void appendExtent(QByteArray& out, const Shapes::GisExtent& extent)
{
    char bytes[4 * sizeof(double)];
    storeExtent(bytes, extent);
    out.append(bytes, sizeof(bytes));
}

// Four stored doubles (xMin, yMin, xMax, yMax) ordered as the four-value
// GisExtent constructor orders them, without making the extent: checks of
// every stored box of a file run this once per box.
struct OrderedBox {
    double xMin;
    double yMin;
    double xMax;
    double yMax;
    bool empty() const { return std::isnan(xMin) || std::isnan(yMin) || std::isnan(xMax) || std::isnan(yMax); }
};

inline OrderedBox orderedBoxAt(const unsigned char* at)
{
    const double x1 = std::bit_cast<double>(qFromLittleEndian<quint64>(at));
    const double y1 = std::bit_cast<double>(qFromLittleEndian<quint64>(at + 8));
    const double x2 = std::bit_cast<double>(qFromLittleEndian<quint64>(at + 16));
    const double y2 = std::bit_cast<double>(qFromLittleEndian<quint64>(at + 24));
    return OrderedBox{x2 < x1 ? x2 : x1, y2 < y1 ? y2 : y1, x2 > x1 ? x2 : x1, y2 > y1 ? y2 : y1};
}

// The index file's layout: a header of version, source size, source time
// and shape count; after the caller's block, node records of a box, a leaf
// flag and a count, a leaf's followed by its entries (shape id and box).
constexpr qint64 headerBytes = 24;
constexpr qint64 recordBytes = 37;
constexpr qint64 leafEntryBytes = 36;
// Built trees have two levels; deeper chains in a file are refused rather
// than followed into a stack overflow (the caller then rebuilds).
constexpr int maxNodeDepth = 256;

// Reads the header and checks it against `expected` (whose negative shape
// count accepts any); the stored count goes to `shapeCount`.
inline bool readMatchingHeader(RTreeSpatialIndex::MappedReader& reader, const RTreeIndexHeader& expected,
                               qint32& shapeCount)
{
    qint32 version = 0;
    qint64 fileSize = 0;
    qint64 lastWriteTicks = 0;
    if (!readValue(reader, version) || !readValue(reader, fileSize) || !readValue(reader, lastWriteTicks)
        || !readValue(reader, shapeCount))
        return false;
    return version == expected.version() && fileSize == expected.fileSize()
        && lastWriteTicks == expected.lastWriteTicks()
        && (expected.shapeCount() < 0 || shapeCount == expected.shapeCount());
}

} // namespace Vantrel::Core::Spatial::RTree::FileBytes
