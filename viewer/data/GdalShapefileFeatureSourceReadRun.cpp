// One read transaction around a run of reads by id, and ranged reads of a
// run's geometries.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "viewer/data/FidRangeRead.h"

#include <gdal_priv.h>

#include <cstring>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// The dataset whose run is open on this thread, if any.
thread_local const GDALDataset* t_openRun = nullptr;
// The geometry run open on this thread, if any.
thread_local GdalShapefileFeatureSource::GeometryRun* t_geometryRun = nullptr;

// Outside a transaction SQLite locks the file, checks for a hot journal and
// rereads the header for every statement; a read transaction does it once.
bool sqliteBased(GDALDataset* dataset)
{
    const GDALDriver* driver = dataset->GetDriver();
    if (driver == nullptr)
        return false;
    const char* name = driver->GetDescription();
    return std::strcmp(name, "GPKG") == 0 || std::strcmp(name, "SQLite") == 0;
}

} // namespace

GdalShapefileFeatureSource::ReadRun::ReadRun(const GdalShapefileFeatureSource& source)
{
    if (!source.m_isOpen)
        return;
    GDALDataset* dataset = source.datasetForCurrentThread();
    if (dataset == nullptr || dataset == t_openRun || !sqliteBased(dataset))
        return;
    // Read-only: the transaction never writes, it only holds the shared lock.
    if (dataset->StartTransaction(FALSE) != OGRERR_NONE)
        return;
    m_dataset = dataset;
    m_outer = t_openRun;
    t_openRun = dataset;
}

GdalShapefileFeatureSource::ReadRun::~ReadRun()
{
    if (m_dataset == nullptr)
        return;
    m_dataset->CommitTransaction();
    t_openRun = m_outer;
}

GdalShapefileFeatureSource::GeometryRun::GeometryRun(const GdalShapefileFeatureSource& source,
                                                     const QList<int>& recordIds)
    : GeometryRun(source, recordIds, false)
{
}

GdalShapefileFeatureSource::GeometryRun::GeometryRun(const GdalShapefileFeatureSource& source,
                                                     const QList<int>& recordIds, WithRows)
    : GeometryRun(source, recordIds, true)
{
}

GdalShapefileFeatureSource::GeometryRun::GeometryRun(const GdalShapefileFeatureSource& source,
                                                     const QList<int>& recordIds, bool rows)
{
    if (!source.m_isOpen || source.m_usesFeatureLocatorTable)
        return;
    GDALDataset* dataset = source.datasetForCurrentThread();
    OGRLayer* layer = dataset != nullptr ? source.fidLayer(dataset) : nullptr;
    if (!FidRangeRead::fits(dataset, layer, recordIds))
        return;
    auto range = rows ? std::make_unique<FidRangeRead>(layer, recordIds, FidRangeRead::WholeFeatures{})
                      : std::make_unique<FidRangeRead>(dataset, layer, recordIds, FidRangeRead::GeometriesOnly{});
    if (!range->active())
        return;
    m_source = &source;
    m_range = std::move(range);
    m_rows = rows;
    m_outer = t_geometryRun;
    t_geometryRun = this;
}

GdalShapefileFeatureSource::GeometryRun::~GeometryRun()
{
    if (m_range)
        t_geometryRun = m_outer;
}

FidRangeRead* GdalShapefileFeatureSource::openGeometryRange() const
{
    GeometryRun* run = t_geometryRun;
    return run != nullptr && run->m_source == this && !run->m_rows ? run->m_range.get() : nullptr;
}

FidRangeRead* GdalShapefileFeatureSource::openRowRange() const
{
    GeometryRun* run = t_geometryRun;
    return run != nullptr && run->m_source == this && run->m_rows ? run->m_range.get() : nullptr;
}

} // namespace Vantrel::Viewer::FeatureSources
