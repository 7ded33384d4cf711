#include "viewer/data/FeatureLocatorTable.h"

#include "core/spatial/index/RTreeFileBytes.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <system_error>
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

double storedDouble(const unsigned char* at)
{
    return std::bit_cast<double>(qFromLittleEndian<quint64>(at));
}

std::int32_t layerOf(const unsigned char* row)
{
    return qFromLittleEndian<std::int32_t>(row);
}

std::int32_t sequenceOf(const unsigned char* row)
{
    return qFromLittleEndian<std::int32_t>(row + kSequenceOffset);
}

// Rows [first, last), each after the row before it; `extent` becomes their union.
bool rowsValid(const unsigned char* rows, qsizetype first, qsizetype last,
               const FeatureLocatorTable::RowLimits& limits, GisExtent& extent)
{
    constexpr qsizetype rowBytes = FeatureLocatorTable::storedRowBytes;
    std::int32_t previousLayer = 0;
    std::int32_t previousSequence = -1;
    if (first > 0) {
        previousLayer = layerOf(rows + (first - 1) * rowBytes);
        previousSequence = sequenceOf(rows + (first - 1) * rowBytes);
    }
    const unsigned char* end = rows + last * rowBytes;
    for (const unsigned char* row = rows + first * rowBytes; row != end; row += rowBytes) {
        const std::int32_t layer = layerOf(row);
        const std::int32_t sequence = sequenceOf(row);
        const unsigned char* stored = row + kExtentOffset;
        const GisExtent box(storedDouble(stored), storedDouble(stored + 8), storedDouble(stored + 16),
                            storedDouble(stored + 24));
        if (qFromLittleEndian<qint32>(row + kHasGeometryOffset) != 0
            || !FeatureLocatorTable::followsInOrder(layer, sequence, previousLayer, previousSequence)
            || box.isEmpty() || !limits.admits(layer, qFromLittleEndian<qint64>(row + kFidOffset), sequence))
            return false;
        extent = extent.expand(box);
        previousLayer = layer;
        previousSequence = sequence;
    }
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

bool FeatureLocatorTable::storedRowsValid(const unsigned char* rows, qsizetype count, const RowLimits& limits,
                                          GisExtent& extent)
{
    // A million rows at every cold open: read where they lie rather than
    // decoded, in parts on threads of their own.
    const qsizetype parts = std::clamp<qsizetype>(count / kPartRows, 1, kMaxParts);
    const qsizetype step = count / parts;
    std::vector<GisExtent> extents(static_cast<std::size_t>(parts));
    std::vector<std::future<bool>> others;
    for (qsizetype i = 1; i < parts; ++i) {
        const qsizetype first = i * step;
        const qsizetype last = i + 1 < parts ? first + step : count;
        GisExtent* partExtent = &extents[std::size_t(i)];
        const auto check = [rows, first, last, &limits, partExtent] {
            return rowsValid(rows, first, last, limits, *partExtent);
        };
        try {
            others.push_back(std::async(std::launch::async, check));
        } catch (const std::system_error&) {
            others.push_back(std::async(std::launch::deferred, check));
        }
    }
    bool valid = rowsValid(rows, 0, parts > 1 ? step : count, limits, extents.front());
    for (std::future<bool>& part : others)
        valid = part.get() && valid;
    extent = GisExtent();
    for (const GisExtent& partExtent : extents)
        extent = extent.expand(partExtent);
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

bool FeatureLocatorTable::hasStoredExtent(qsizetype row, const unsigned char* box) const
{
    // Both were written from one extent: a stored row's bytes are the same bytes.
    if (m_mappedRows != nullptr)
        return std::memcmp(m_mappedRows + row * storedRowBytes + kExtentOffset, box, 32) == 0;
    const GisExtent& extent = m_built.at(row).extent;
    return extent.xMin() == storedDouble(box) && extent.yMin() == storedDouble(box + 8)
        && extent.xMax() == storedDouble(box + 16) && extent.yMax() == storedDouble(box + 24);
}

void FeatureLocatorTable::useStoredRows(const unsigned char* rows, qsizetype count)
{
    m_built.clear();
    m_mapping.reset();
    m_mappedRows = rows;
    m_mappedCount = count;
}

void FeatureLocatorTable::clear()
{
    m_built.clear();
    m_mapping.reset();
    m_mappedRows = nullptr;
    m_mappedCount = 0;
}

void FeatureLocatorTable::reset()
{
    clear();
    m_built = QList<FeatureLocator>();
}

} // namespace Vantrel::Viewer::FeatureSources
