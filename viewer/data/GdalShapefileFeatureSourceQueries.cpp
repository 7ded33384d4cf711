// Record queries: all ids of a window at once, through the cheapest path the
// source has, and the factories of paged cursors.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/AttributeFieldsIgnored.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/GeoPackageGeometryRun.h"
#include "viewer/data/GeoPackageRTreeBoxes.h"
#include "viewer/data/OgrFieldValues.h"

#include <QElapsedTimer>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using namespace Diagnostics;

namespace {

constexpr qsizetype kMaximumQueryRegions = 128;

bool covers(const GisExtent& window, const GisExtent& source)
{
    return !source.isEmpty() && window.xMin() <= source.xMin() && window.yMin() <= source.yMin()
        && source.xMax() <= window.xMax() && source.yMax() <= window.yMax();
}

struct FeatureDeleter {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};

} // namespace

QList<int> GdalShapefileFeatureSource::query(const GisFeatureRequest& request) const
{
    return query(request, QueryReads{});
}

QList<int> GdalShapefileFeatureSource::query(const GisFeatureRequest& request, const QueryReads& reads) const
{
    return queryIds(request, reads, std::numeric_limits<qsizetype>::max());
}

QList<int> GdalShapefileFeatureSource::queryAtMost(const GisFeatureRequest& request, qsizetype maximumIds) const
{
    return queryIds(request, QueryReads{}, std::max<qsizetype>(maximumIds, 0));
}

QList<int> GdalShapefileFeatureSource::queryIds(const GisFeatureRequest& request, const QueryReads& reads,
                                                qsizetype maximumIds) const
{
    const GisExtent& extent = request.extent;
    QElapsedTimer timer;
    const bool timed = Paths::isGpxDataPath(m_path);
    if (timed) {
        timer.start();
        writeSourceDiagnostic(
            m_path, QStringLiteral("query.start"),
            QStringLiteral("extent=%1;locator=%2;indexReady=%3;locatorCount=%4;featureCount=%5;cacheGeometry=%6;"
                           "shapeType=%7")
                .arg(extentText(extent), boolText(m_usesFeatureLocatorTable), boolText(isSpatialIndexReady()))
                .arg(m_locators.size())
                .arg(m_featureCount)
                .arg(boolText(m_cacheLocatorGeometry))
                .arg(qint32(m_shapeType)),
            -1);
    }
    const auto elapsed = [&] { return timed ? timer.elapsed() : qint64(-1); };
    const auto finished = [&](const QString& event, const QList<int>& ids) {
        // Queries run per page: the details are formatted only when written.
        if (!writesSourceDiagnostics(m_path))
            return ids;
        writeSourceDiagnostic(m_path, event,
                              QStringLiteral("extent=%1;records=%2;sourceExtent=%3")
                                  .arg(extentText(extent))
                                  .arg(ids.size())
                                  .arg(extentText(m_extent)),
                              elapsed());
        return ids;
    };

    if (!m_isOpen) {
        writeSourceDiagnostic(m_path, QStringLiteral("query.closed"),
                              QStringLiteral("extent=%1").arg(extentText(extent)), elapsed());
        return {};
    }
    QList<int> ids;
    // The table answers without GDAL: opening this thread's own dataset for
    // nothing cost a parse of the whole file per drawing thread with drivers
    // that hold the file in memory (a GeoJSON collection).
    if (m_usesFeatureLocatorTable) {
        const qsizetype count = m_locators.size();
        if (extent.isEmpty()) {
            ids.resize(count);
            std::iota(ids.begin(), ids.end(), 0);
            return finished(QStringLiteral("query.locator_all"), ids);
        }
        if (m_fileIndex) {
            m_fileIndex->searchIds(extent, ids);
            if (!indexCacheIntact())
                return finished(QStringLiteral("query.index_cache_changed"), {});
            std::sort(ids.begin(), ids.end());
            return finished(QStringLiteral("query.spatial_index"), ids);
        }
        if (isSpatialIndexReady()) {
            QList<GisShape*> shapes;
            m_spatialIndex->search(extent, shapes);
            ids.reserve(shapes.size());
            for (const GisShape* shape : std::as_const(shapes)) {
                if (shape != nullptr)
                    ids.append(shape->id());
            }
            std::sort(ids.begin(), ids.end());
            return finished(QStringLiteral("query.spatial_index"), ids);
        }
        for (qsizetype i = 0; i < count; ++i) {
            if (m_locators.extent(i).intersects(extent))
                ids.append(int(i));
        }
        if (!indexCacheIntact())
            return finished(QStringLiteral("query.index_cache_changed"), {});
        return finished(QStringLiteral("query.locator_scan"), ids);
    }

    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);
    GDALDataset* dataset = datasetForCurrentThread();
    OGRLayer* layer = nullptr;
    if (dataset != nullptr) {
        if (m_sourceLayerIndex < 0)
            layer = dataset->GetLayerCount() > 0 ? dataset->GetLayer(0) : nullptr;
        else
            layer = dataset->GetLayer(m_sourceLayerIndex);
    }
    if (layer == nullptr) {
        writeSourceDiagnostic(m_path, QStringLiteral("query.no_layer"),
                              QStringLiteral("extent=%1").arg(extentText(extent)), elapsed());
        return {};
    }

    // This thread's own layer object: the filter is seen by no other reader.
    if (extent.isEmpty())
        layer->SetSpatialFilter(nullptr);
    else
        layer->SetSpatialFilterRect(extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax());
    struct FilterReset {
        OGRLayer* layer;
        ~FilterReset() { layer->SetSpatialFilter(nullptr); }
    } filterReset{layer};
    const bool decode = Paths::isPmTilesDataPath(m_path);
    // All ids of a table that keeps nothing from its rows come from the table
    // itself, without a feature built and destroyed per row.
    if (extent.isEmpty() && !decode && !reads.keep
        && GeoPackageGeometryRun::readAllFids(dataset, layer, maximumIds, ids))
        return finished(QStringLiteral("query.gdal_filter"), ids);
    // Ids need no fields unless a reader takes the rows, and all ids need
    // no geometry either; tiles keep what they decode, and a spatial filter
    // needs the geometries.
    std::optional<AttributeFieldsIgnored> idsOnly;
    if (extent.isEmpty() && !decode)
        idsOnly.emplace(layer, AttributeFieldsIgnored::IdsOnly{dataset});
    else if (!decode && !reads.keep)
        idsOnly.emplace(layer, true);
    const Formats::Common::Gdal::GdalErrorWatch errors;
    layer->ResetReading();
    const bool changedToZero = m_fidsReadAtOpen && !m_fidZeroAtOpen;
    GIntBig outOfRange = OGRNullFID;
    while (OGRFeature* next = layer->GetNextFeature()) {
        const std::unique_ptr<OGRFeature, FeatureDeleter> feature(next);
        const GIntBig fid = feature->GetFID();
        // FID 0 where the open found none is a key set NULL or to text since.
        if (fid < 0 || fid > std::numeric_limits<std::int32_t>::max() || (fid == 0 && changedToZero)) {
            if (outOfRange == OGRNullFID)
                outOfRange = fid;
            continue;
        }
        ids.append(int(fid));
        if (ids.size() > maximumIds)
            break;
        if (!decode) {
            if (reads.keep && reads.wanted && reads.wanted(int(fid)))
                handOver(reads, feature.get(), layer, int(fid));
            continue;
        }
        // Tiles are costly to revisit, so what was decoded is kept.
        const OGRGeometry* geometry = feature->GetGeometryRef();
        GisFeatureGeometry decoded;
        if (geometry != nullptr
            && decodeFeatureGeometry(feature.get(), mapGeometryType(int(geometry->getGeometryType())),
                                     geometryExtent(geometry), decoded))
            cacheGeometryForRecord(int(fid), decoded);
    }
    // A filter SQLite evaluates passes over a row whose blob it cannot read
    // (one cut behind its header) without a word. A window over the whole
    // layer that finds fewer rows than the layer holds reads them once an
    // open without the filter, to hear what GDAL says of them.
    if (!extent.isEmpty() && ids.size() < m_featureCount && ids.size() <= maximumIds && !errors.failed()
        && covers(extent, m_extent)
        && !m_unfilteredReadDone.exchange(true)) {
        layer->SetSpatialFilter(nullptr);
        layer->ResetReading();
        while (OGRFeature* next = layer->GetNextFeature())
            OGRFeature::DestroyFeature(next);
    }
    // Unless stopped at the bound, the walk ended where GDAL could read no further.
    if (ids.size() <= maximumIds && errors.failed())
        noteReadFailure(errors.message());
    // The open found a table or view whose FIDs a record id holds: one past
    // them now (or 0 where it found none) means another writer renumbered
    // it, and the answer misses it.
    qint64 firstFid = 0;
    qint64 lastFid = 0;
    if (outOfRange != OGRNullFID
        && (m_fidsReadAtOpen || GeoPackageGeometryRun::readFidBounds(dataset, layer, firstFid, lastFid)))
        noteSourceChanged(outOfRange);
    // A view over a table's R-tree loses the rows whose key turned NULL or
    // text from every window, without a row to tell.
    else if (keysChanged(dataset, layer))
        noteReadFailure(QStringLiteral("The data source changed while the layer was open (keys that are no "
                                       "longer whole numbers); reopen the layer."));
    return finished(QStringLiteral("query.gdal_filter"), ids);
}

bool GdalShapefileFeatureSource::regionsHoldMoreThan(const QList<GisExtent>& regions, qsizetype count) const
{
    if (!m_isOpen || m_usesFeatureLocatorTable || regions.isEmpty() || count < 0)
        return false;
    // An R-tree may keep boxes of rows the table no longer holds (or never
    // did): no window holds more than the table.
    if (count >= m_featureCount)
        return false;
    GDALDataset* dataset = datasetForCurrentThread();
    if (dataset == nullptr)
        return false;
    const std::shared_ptr<GeoPackageRTreeBoxes> boxes = rtreeBoxes(dataset);
    if (!boxes)
        return false;
    // A box lies inside one at most of regions that do not meet, so their
    // counts add up; otherwise the fullest region alone is known.
    bool apart = true;
    for (qsizetype i = 0; i < regions.size() && apart; ++i) {
        for (qsizetype j = i + 1; j < regions.size() && apart; ++j)
            apart = !regions.at(i).intersects(regions.at(j));
    }
    qint64 known = 0;
    for (const GisExtent& region : regions) {
        const qint64 inside = boxes->countInside(dataset, region, qint64(count) - (apart ? known : 0));
        if (inside < 0)
            continue;
        known = apart ? known + inside : std::max(known, inside);
        if (known > count)
            return true;
    }
    return false;
}

std::shared_ptr<GeoPackageRTreeBoxes> GdalShapefileFeatureSource::rtreeBoxes(GDALDataset* dataset) const
{
    std::lock_guard<std::mutex> guard(m_rtreeBoxesMutex);
    if (!m_rtreeBoxesTried) {
        m_rtreeBoxesTried = true;
        OGRLayer* layer = m_sourceLayerIndex < 0
            ? (dataset->GetLayerCount() > 0 ? dataset->GetLayer(0) : nullptr)
            : dataset->GetLayer(m_sourceLayerIndex);
        m_rtreeBoxes = GeoPackageRTreeBoxes::open(dataset, layer);
    }
    return m_rtreeBoxes;
}

void GdalShapefileFeatureSource::handOver(const QueryReads& reads, OGRFeature* feature, OGRLayer* layer,
                                          int recordId) const
{
    GisFeatureGeometry geometry;
    bool collapsed = false;
    if (!decodeUnlocatedFeature(feature, layer, reads.request, geometry, collapsed))
        return; // read by id, it fails the same way
    reads.keep(recordId, std::move(geometry),
               reads.withAttributes ? OgrFieldValues::featureRowMap(feature) : QMap<QString, QVariant>());
}

QList<int> GdalShapefileFeatureSource::query(const GisExtent& extent) const
{
    GisFeatureRequest request;
    request.extent = extent;
    return query(request);
}

std::unique_ptr<GdalShapefileFeatureSource::QueryCursor>
GdalShapefileFeatureSource::queryCursor(const GisFeatureRequest& request) const
{
    if (!m_isOpen || !m_usesFeatureLocatorTable || isCancellationRequested())
        return nullptr;
    auto cursor = std::make_unique<QueryCursor>();
    cursor->m_source = this;
    cursor->m_openToken = m_openToken;
    cursor->m_extent = request.extent;
    if (!request.extent.isEmpty() && !covers(request.extent, m_extent) && m_fileIndex) {
        cursor->m_fileCursor = m_fileIndex->searchCursor(request.extent);
        cursor->m_useIndexCursor = true;
        cursor->m_useFileCursor = true;
    } else if (!request.extent.isEmpty() && !covers(request.extent, m_extent) && isSpatialIndexReady()) {
        if (const auto* rtree = dynamic_cast<const Core::Spatial::RTree::RTreeSpatialIndex*>(m_spatialIndex.get())) {
            cursor->m_rtreeCursor = rtree->searchCursor(request.extent);
            cursor->m_useIndexCursor = true;
        } else if (const auto* quadTree =
                       dynamic_cast<const Core::Spatial::QuadTree::QuadTreeSpatialIndex*>(m_spatialIndex.get())) {
            cursor->m_quadTreeCursor = quadTree->searchCursor(request.extent);
            cursor->m_useIndexCursor = true;
            cursor->m_useQuadTreeCursor = true;
        }
    }
    return cursor;
}

std::unique_ptr<GdalShapefileFeatureSource::QueryCursor>
GdalShapefileFeatureSource::queryUnionCursor(const QList<GisExtent>& regions) const
{
    return queryUnionCursor(regions, false, false);
}

std::unique_ptr<GdalShapefileFeatureSource::QueryCursor>
GdalShapefileFeatureSource::queryUnionCursor(const QList<GisExtent>& regions, bool stopAtRegionEnd) const
{
    return queryUnionCursor(regions, stopAtRegionEnd, false);
}

std::unique_ptr<GdalShapefileFeatureSource::QueryCursor>
GdalShapefileFeatureSource::queryUnionCursor(const QList<GisExtent>& regions, bool stopAtRegionEnd,
                                             bool scanRegions) const
{
    if (regions.isEmpty() || regions.size() > kMaximumQueryRegions)
        throw std::invalid_argument("Invalid feature query region count.");
    if (!m_isOpen || !m_usesFeatureLocatorTable || isCancellationRequested())
        return nullptr;
    auto cursor = std::make_unique<QueryCursor>();
    cursor->m_source = this;
    cursor->m_openToken = m_openToken;
    cursor->m_regions = regions;
    cursor->m_unionMode = true;
    cursor->m_stopAtRegionEnd = stopAtRegionEnd;
    cursor->m_scanRegions = scanRegions;
    return cursor;
}

} // namespace Vantrel::Viewer::FeatureSources
