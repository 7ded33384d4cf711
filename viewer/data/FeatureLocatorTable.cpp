#include "viewer/data/FeatureLocatorTable.h"

#include "core/spatial/index/RTreeFileBytes.h"
#include "core/spatial/index/RTreeFileIndex.h"
#include "core/spatial/index/WorkInParts.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Spatial::RTree::RTreeSpatialIndex;
using namespace Core::Spatial::RTree::FileBytes;

namespace {

// Places in a stored row: layer index, FID, sequence, extent, shape type
// and the has-geometry flag, little-endian.
constexpr qsizetype kFidOffset = 4;
constexpr qsizetype kSequenceOffset = 12;
constexpr qsizetype kExtentOffset = 16;
constexpr qsizetype kHasGeometryOffset = 52;

// A table checked in parts has parts of at least this many rows, at most four.
constexpr qsizetype kPartRows = qsizetype(1) << 17;
constexpr qsizetype kMaxParts = 4;

std::int32_t layerOf(const unsigned char* row)
{
    return qFromLittleEndian<std::int32_t>(row);
}

std::int32_t sequenceOf(const unsigned char* row)
{
    return qFromLittleEndian<std::int32_t>(row + kSequenceOffset);
}

// The secret that keys boxWord: a file cannot be made to match sums it
// does not know.
quint64 boxKey()
{
    static const quint64 key = [] {
        std::random_device device;
        return (quint64(device()) << 32 | quint64(device())) | 1;
    }();
    return key;
}

// Running union of non-empty boxes, as chained GisExtent::expand makes it.
struct BoxUnion {
    bool any = false;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    void add(double x1, double y1, double x2, double y2)
    {
        if (!any) {
            any = true;
            xMin = x1, yMin = y1, xMax = x2, yMax = y2;
            return;
        }
        xMin = std::min(xMin, x1);
        yMin = std::min(yMin, y1);
        xMax = std::max(xMax, x2);
        yMax = std::max(yMax, y2);
    }
    GisExtent extent() const { return any ? GisExtent(xMin, yMin, xMax, yMax) : GisExtent(); }
};

// Rows [first, last), each after the row before it; `extent` becomes their
// union and `boxSum` the sum of their box words.
bool rowsValid(const unsigned char* rows, qsizetype first, qsizetype last,
               const FeatureLocatorTable::RowLimits& limits, GisExtent& extent, quint64& boxSum)
{
    constexpr qsizetype rowBytes = FeatureLocatorTable::storedRowBytes;
    std::int32_t previousLayer = 0;
    std::int32_t previousSequence = -1;
    if (first > 0) {
        previousLayer = layerOf(rows + (first - 1) * rowBytes);
        previousSequence = sequenceOf(rows + (first - 1) * rowBytes);
    }
    BoxUnion united;
    const FeatureLocatorTable::BoxWords& words = FeatureLocatorTable::boxWords();
    quint64 sum = 0;
    qsizetype id = first;
    const unsigned char* end = rows + last * rowBytes;
    for (const unsigned char* row = rows + first * rowBytes; row != end; row += rowBytes, ++id) {
        const std::int32_t layer = layerOf(row);
        const std::int32_t sequence = sequenceOf(row);
        const unsigned char* stored = row + kExtentOffset;
        const OrderedBox box = orderedBoxAt(stored);
        if (qFromLittleEndian<qint32>(row + kHasGeometryOffset) != 0
            || !FeatureLocatorTable::followsInOrder(layer, sequence, previousLayer, previousSequence) || box.empty()
            || !limits.admits(layer, qFromLittleEndian<qint64>(row + kFidOffset), sequence))
            return false;
        united.add(box.xMin, box.yMin, box.xMax, box.yMax);
        sum += words(qint32(id), stored, false);
        previousLayer = layer;
        previousSequence = sequence;
    }
    extent = united.extent();
    boxSum = sum;
    return true;
}

} // namespace

bool FeatureLocatorTable::readStoredRow(RTreeSpatialIndex::MappedReader& reader, FeatureLocator& row,
                                        qint32& hasGeometry)
{
    qint32 shapeType = 0;
    if (!readValue(reader, row.layerIndex) || !readValue(reader, row.fid) || !readValue(reader, row.sequence)
        || !reader.readExtent(row.extent) || !readValue(reader, shapeType) || !readValue(reader, hasGeometry))
        return false;
    row.shapeType = Core::Shapes::GisShapeType(shapeType);
    return true;
}

const FeatureLocatorTable::BoxWords& FeatureLocatorTable::boxWords()
{
    static const BoxWords words = [] {
        BoxWords made;
        quint64 seed = boxKey();
        for (quint64& word : made.m_keys)
            word = BoxWords::mixed(seed += 0x9e3779b97f4a7c15ULL);
        return made;
    }();
    return words;
}

quint64 FeatureLocatorTable::boxSum() const
{
    if (m_mappedRows != nullptr)
        return m_storedBoxSum;
    quint64 sum = 0;
    unsigned char box[32];
    for (qsizetype row = 0; row < m_built.size(); ++row) {
        storeExtent(reinterpret_cast<char*>(box), m_built.at(row).extent);
        sum += boxWord(qint32(row), box, true);
    }
    return sum;
}

bool FeatureLocatorTable::storedRowsValid(const unsigned char* rows, qsizetype count, const RowLimits& limits,
                                          GisExtent& extent, quint64* boxSum)
{
    // A million rows at every cold open: read where they lie rather than
    // decoded, in parts on threads of their own.
    const qsizetype parts = qsizetype(Core::Spatial::partCountOf(count, kPartRows, kMaxParts));
    std::vector<GisExtent> extents(static_cast<std::size_t>(parts));
    std::vector<quint64> sums(static_cast<std::size_t>(parts), 0);
    std::vector<char> valids(static_cast<std::size_t>(parts), 0);
    Core::Spatial::runInParts(count, parts, [&](qint64 part, qint64 first, qint64 last) {
        const std::size_t i = std::size_t(part);
        valids[i] = rowsValid(rows, first, last, limits, extents[i], sums[i]);
    });
    const bool valid = std::all_of(valids.cbegin(), valids.cend(), [](char ok) { return ok != 0; });
    extent = GisExtent();
    for (const GisExtent& partExtent : extents)
        extent = extent.expand(partExtent);
    if (boxSum != nullptr) {
        *boxSum = 0;
        for (quint64 sum : sums)
            *boxSum += sum;
    }
    return valid;
}

FeatureLocator FeatureLocatorTable::at(qsizetype row) const
{
    if (m_mappedRows == nullptr)
        return m_built.at(row);
    RTreeSpatialIndex::MappedReader reader(m_mappedRows + row * storedRowBytes, storedRowBytes);
    FeatureLocator locator;
    qint32 hasGeometry = 0;
    readStoredRow(reader, locator, hasGeometry);
    return locator;
}

GisExtent FeatureLocatorTable::extent(qsizetype row) const
{
    if (m_mappedRows == nullptr)
        return m_built.at(row).extent;
    RTreeSpatialIndex::MappedReader reader(m_mappedRows + row * storedRowBytes + kExtentOffset, 32);
    GisExtent extent;
    reader.readExtent(extent);
    return extent;
}

void FeatureLocatorTable::useStoredRows(const unsigned char* rows, qsizetype count, quint64 boxSum)
{
    m_built.clear();
    m_mapping.reset();
    m_mappedRows = rows;
    m_mappedCount = count;
    m_storedBoxSum = boxSum;
}

bool FeatureLocatorTable::storedRowsIntact() const
{
    return m_mappedRows == nullptr || Core::Spatial::RTree::RTreeFileIndex::intact(m_mapping);
}

void FeatureLocatorTable::clear()
{
    m_built.clear();
    m_mapping.reset();
    m_mappedRows = nullptr;
    m_mappedCount = 0;
    m_storedBoxSum = 0;
}

void FeatureLocatorTable::reset()
{
    clear();
    m_built = QList<FeatureLocator>();
}

} // namespace Vantrel::Viewer::FeatureSources
