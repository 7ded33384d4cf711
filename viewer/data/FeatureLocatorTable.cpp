#include "viewer/data/FeatureLocatorTable.h"

#include "core/spatial/index/RTreeFileBytes.h"

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Spatial::RTree::RTreeSpatialIndex;
using namespace Core::Spatial::RTree::FileBytes;

namespace {

// The extent's place in a stored row.
constexpr qsizetype kExtentOffset = 16;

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
