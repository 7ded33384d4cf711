#include "viewer/data/FeatureLocatorTable.h"

#include "core/spatial/index/RTreeFileBytes.h"

#include <QtEndian>

#include <bit>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Spatial::RTree::RTreeSpatialIndex;
using namespace Core::Spatial::RTree::FileBytes;

namespace {

// Places in a stored row: layer index, FID, sequence, extent, shape type
// and the has-geometry flag, little-endian.
constexpr qsizetype kSequenceOffset = 12;
constexpr qsizetype kExtentOffset = 16;
constexpr qsizetype kHasGeometryOffset = 52;

double storedDouble(const unsigned char* at)
{
    return std::bit_cast<double>(qFromLittleEndian<quint64>(at));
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

bool FeatureLocatorTable::storedRowsValid(const unsigned char* rows, qsizetype count)
{
    // One pass over a million rows at every cold open: fields are read where
    // they lie rather than decoded into rows.
    std::int32_t previousLayer = 0;
    std::int32_t previousSequence = -1;
    for (const unsigned char* row = rows; row != rows + count * storedRowBytes; row += storedRowBytes) {
        const auto layer = qFromLittleEndian<std::int32_t>(row);
        const auto sequence = qFromLittleEndian<std::int32_t>(row + kSequenceOffset);
        const unsigned char* extent = row + kExtentOffset;
        if (qFromLittleEndian<qint32>(row + kHasGeometryOffset) != 0
            || !followsInOrder(layer, sequence, previousLayer, previousSequence)
            || GisExtent(storedDouble(extent), storedDouble(extent + 8), storedDouble(extent + 16),
                         storedDouble(extent + 24))
                   .isEmpty())
            return false;
        previousLayer = layer;
        previousSequence = sequence;
    }
    return true;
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
