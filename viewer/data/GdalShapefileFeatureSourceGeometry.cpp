// Geometry reading: record ids to OGR features to flat geometries, with the
// sub-pixel collapse of small polygons and single-flight decoding.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/FidRangeRead.h"
#include "viewer/data/GeometryCollapse.h"
#include "viewer/data/GeoPackageGeometryRun.h"
#include "viewer/data/OgrFieldValues.h"
#include "viewer/data/SequentialFeatureReads.h"
#include "viewer/data/ShapefileRingRecords.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;
using namespace Diagnostics;

namespace {

// Read events are meant for the first reads of a session, not for every
// record of a large file: all sources share this many.
std::atomic<std::int32_t> g_readEventBudget{40};

bool takeReadEventBudget()
{
    // Stops at zero so that a long session cannot wrap the counter around.
    std::int32_t value = g_readEventBudget.load();
    while (value > 0 && !g_readEventBudget.compare_exchange_weak(value, value - 1)) {
    }
    return value > 0;
}

struct SourceKind {
    bool osm = false;
    // GPX and GTFS sources write read events, which decoding gives.
    bool readEvents = false;
};

// The path tests parse the file name; a point layer asks them for every record.
const SourceKind& sourceKind(const QString& path)
{
    thread_local QString lastPath;
    thread_local SourceKind lastKind;
    if (lastPath.isNull() || lastPath != path) {
        lastKind.osm = Paths::isOsmDataPath(path);
        lastKind.readEvents = Paths::isGpxDataPath(path) || Paths::isGtfsDataPath(path);
        lastPath = path;
    }
    return lastKind;
}

// A single point's extent is the point itself.
bool isPointExtent(const GisExtent& extent)
{
    return !extent.isEmpty() && extent.xMin() == extent.xMax() && extent.yMin() == extent.yMax();
}

void setPointGeometry(const GisExtent& extent, GisFeatureGeometry& out)
{
    out = GisFeatureGeometry();
    out.shapeType = GisShapeType::Point;
    out.extent = extent;
    out.partStarts = {0};
    out.points = {GisShapePoint(extent.xMin(), extent.yMin())};
}

struct FeatureDeleter {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

// Ends an owned decode on every way out, so that waiting readers wake up
// even when the decode throws.
template <typename Finish>
class DecodeOwnership {
public:
    explicit DecodeOwnership(Finish finish)
        : m_finish(std::move(finish))
    {
    }
    DecodeOwnership(const DecodeOwnership&) = delete;
    DecodeOwnership& operator=(const DecodeOwnership&) = delete;
    ~DecodeOwnership()
    {
        if (!m_done)
            m_finish(nullptr);
    }
    void finish(GisFeatureGeometry* decoded)
    {
        m_done = true;
        m_finish(decoded);
    }

private:
    Finish m_finish;
    bool m_done = false;
};

QString firstPointText(const GisFeatureGeometry& geometry)
{
    if (geometry.points.isEmpty())
        return QStringLiteral("nan,nan");
    const GisShapePoint& first = geometry.points.constFirst();
    return QString::number(first.x()) + QLatin1Char(',') + QString::number(first.y());
}

QString decodeDetails(int recordId, bool ok, const GisFeatureGeometry& geometry)
{
    return QStringLiteral("record=%1;ok=%2;points=%3;partStarts=%4;extent=%5;first=%6")
        .arg(recordId)
        .arg(boolText(ok))
        .arg(geometry.points.size())
        .arg(geometry.partStarts.size())
        .arg(extentText(geometry.extent), firstPointText(geometry));
}

} // namespace

bool GdalShapefileFeatureSource::readGeometry(int recordId, GisFeatureGeometry& out) const
{
    return readGeometry(recordId, GisFeatureRequest(), out);
}

bool GdalShapefileFeatureSource::decodeFeatureGeometry(const OGRFeature* feature, GisShapeType shapeType,
                                                       const GisExtent& extent, GisFeatureGeometry& out)
{
    // Cleared in place: a batch hands the same geometry in record after
    // record, and its lists keep their room instead of two allocations each.
    out.memoryLease.reset();
    out.shapeType = shapeType;
    out.extent = extent;
    out.partStarts.clear();
    out.points.clear();
    out.simplified = false;
    out.collapsedToPoint = false;
    const bool appended = appendGeometry(feature->GetGeometryRef(), out);
    if (appended)
        out.extent = extent;
    return appended && !out.points.isEmpty();
}

bool GdalShapefileFeatureSource::readGeometry(int recordId, const GisFeatureRequest& request,
                                              GisFeatureGeometry& out) const
{
    return readRecordGeometry(recordId, request, out, nullptr, true);
}

namespace {

QMap<QString, QVariant> rowMap(const QHash<QString, QVariant>& row)
{
    QMap<QString, QVariant> map;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

} // namespace

bool GdalShapefileFeatureSource::readGeometryAndAttributes(int recordId, const GisFeatureRequest& request,
                                                           GisFeatureGeometry& out,
                                                           QMap<QString, QVariant>* row) const
{
    if (m_usesFeatureLocatorTable) {
        // Located records mostly come from the table without a read.
        if (!readGeometry(recordId, request, out))
            return false;
        if (row != nullptr)
            *row = rowMap(attributes(recordId));
        return true;
    }
    if (row == nullptr)
        return readRecordGeometry(recordId, request, out, nullptr, false, openGeometryRange());
    // A row another reader cached is taken as attributes() would take it.
    QHash<QString, QVariant> cachedRow;
    const bool rowCached = cachedAttributesForRecord(recordId, cachedRow);
    if (!readRecordGeometry(recordId, request, out, rowCached ? nullptr : row, false, openRowRange()))
        return false;
    if (rowCached)
        *row = rowMap(cachedRow);
    return true;
}

bool GdalShapefileFeatureSource::readRecordGeometry(int recordId, const GisFeatureRequest& request,
                                                    GisFeatureGeometry& out, QMap<QString, QVariant>* row,
                                                    bool fillCache, FidRangeRead* range) const
{
    if (!m_isOpen || recordId < 0)
        return false;
    const auto owner = [this, recordId](GisFeatureGeometry* decoded) { finishGeometryDecode(recordId, decoded); };

    // The row is decoded once for every use below.
    std::optional<FeatureLocator> located;
    if (m_usesFeatureLocatorTable) {
        if (recordId >= m_locators.size())
            return false;
        const FeatureLocator& locator = located.emplace(m_locators.at(recordId));
        if (!indexCacheIntact())
            return false;
        if (Collapse::applies(request, locator.shapeType, locator.extent)) {
            out = Collapse::collapsedGeometry(locator.shapeType, locator.extent);
            return true;
        }
        if (locator.shapeType == GisShapeType::Point && !locator.extent.isEmpty() && sourceKind(m_path).osm) {
            setPointGeometry(locator.extent, out);
            return true;
        }
        if (locator.hasCachedGeometry) {
            out = locator.geometry();
            if (!indexCacheIntact())
                return false;
            if (takeReadEventBudget()) {
                writeSourceDiagnostic(
                    m_path, QStringLiteral("read.cached"),
                    QStringLiteral("record=%1;layerIndex=%2;fid=%3;shapeType=%4;points=%5;partStarts=%6;extent=%7")
                        .arg(recordId)
                        .arg(locator.layerIndex)
                        .arg(locator.fid)
                        .arg(qint32(out.shapeType))
                        .arg(out.points.size())
                        .arg(out.partStarts.size())
                        .arg(extentText(out.extent)),
                    -1);
            }
            return !out.points.isEmpty();
        }
        // What decoding would give, without a read of the file or a cache
        // entry per point (a million points took a million cache nodes).
        if (locator.shapeType == GisShapeType::Point && isPointExtent(locator.extent)
            && !sourceKind(m_path).readEvents) {
            setPointGeometry(locator.extent, out);
            return true;
        }
    }

    // Both paths own the decode from here on until it is finished. A read
    // that fills no cache decodes on its own: waiting for another reader's
    // decode only pays through the cache, and the in-flight set cost an
    // allocation and a wake-up per record of a batch.
    bool fromCache = false;
    if (fillCache) {
        fromCache = prepareGeometryDecode(recordId, request, out) == GdalGeometryDecodeState::FromCache;
    } else {
        std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
        if (const GisFeatureGeometry* cached = m_geometryCache.object(recordId)) {
            ++m_geometryCacheHits;
            out = Collapse::forRequest(request, *cached);
            fromCache = true;
        } else {
            ++m_geometryCacheMisses;
        }
    }
    if (fromCache) {
        if (row != nullptr)
            *row = rowMap(attributes(recordId));
        return true;
    }
    std::optional<DecodeOwnership<decltype(owner)>> ownership;
    if (fillCache)
        ownership.emplace(owner);
    const auto finish = [&ownership](GisFeatureGeometry* decoded) {
        if (ownership)
            ownership->finish(decoded);
    };
    const FeatureLocator* locator = located ? &*located : nullptr;
    GDALDataset* dataset = range != nullptr ? nullptr : datasetForCurrentThread();
    const bool withEvents = takeReadEventBudget();
    // Event texts are built only while the event budget lasts.
    const QString prefix = locator != nullptr ? QStringLiteral("read.") : QStringLiteral("read.gdal_");
    const auto where = [&] {
        if (locator == nullptr)
            return QStringLiteral("record=%1").arg(recordId);
        return QStringLiteral("record=%1;layerIndex=%2;fid=%3;sequence=%4")
            .arg(recordId)
            .arg(locator->layerIndex)
            .arg(locator->fid)
            .arg(locator->sequence);
    };
    if (withEvents) {
        const QString details = locator == nullptr ? where()
                                                   : where()
                + QStringLiteral(";shapeType=%1;extent=%2")
                      .arg(qint32(locator->shapeType))
                      .arg(extentText(locator->extent));
        writeSourceDiagnostic(m_path, prefix + QStringLiteral("decode_start"), details, -1);
    }
    bool ok = locator != nullptr && row == nullptr && readRingRecord(*locator, out);
    if (!ok && locator == nullptr && row == nullptr && range != nullptr && range->geometry(recordId, out)) {
        // As decodeUnlocatedFeature: a collapsed stand-in is never cached.
        GisFeatureRecord summary;
        summary.shapeType = out.shapeType;
        summary.extent = out.extent;
        if (tryCreateSimplifiedGeometry(summary, request, out)) {
            finish(nullptr);
            return true;
        }
        ok = true;
    } else if (!ok) {
        OGRLayer* layer = nullptr;
        CPLErrorReset();
        const FeaturePtr feature(range != nullptr ? range->feature(recordId)
                                                  : featureForRecord(dataset, recordId, &layer));
        if (range != nullptr)
            layer = range->layer();
        if (!feature) {
            // A fetch by id has said so already.
            if (range != nullptr)
                noteReadFailure();
            finish(nullptr);
            if (withEvents)
                writeSourceDiagnostic(m_path, prefix + QStringLiteral("no_feature"), where(), -1);
            return false;
        }
        if (row != nullptr)
            *row = OgrFieldValues::featureRowMap(feature.get());
        // A read that fills the cache starts afresh, so that the cached copy
        // holds what it is charged for; every other reader keeps its
        // geometry's room from record to record (the decode clears it).
        if (fillCache)
            out = GisFeatureGeometry();
        if (locator != nullptr) {
            ok = decodeFeatureGeometry(feature.get(), locator->shapeType, locator->extent, out);
        } else {
            bool collapsed = false;
            ok = decodeUnlocatedFeature(feature.get(), layer, request, out, collapsed);
            if (collapsed) {
                // A collapsed stand-in depends on the request, so it is never cached.
                finish(nullptr);
                return true;
            }
        }
    }
    // A record GDAL could not decode (a damaged blob) says why.
    if (!ok)
        noteReadFailure();
    finish(ok ? &out : nullptr);
    if (withEvents) {
        const QString event =
            locator != nullptr ? QStringLiteral("read.locator_decode") : QStringLiteral("read.gdal_decode");
        writeSourceDiagnostic(m_path, event, decodeDetails(recordId, ok, out), -1);
    }
    return ok;
}

bool GdalShapefileFeatureSource::decodeUnlocatedFeature(const OGRFeature* feature, OGRLayer* layer,
                                                        const GisFeatureRequest& request, GisFeatureGeometry& out,
                                                        bool& collapsed) const
{
    const OGRGeometry* geometry = feature->GetGeometryRef();
    GisFeatureRecord summary;
    summary.shapeType = mapGeometryType(int(geometry != nullptr ? geometry->getGeometryType() : layer->GetGeomType()));
    summary.extent = normalizedGeometryExtent(geometry);
    collapsed = tryCreateSimplifiedGeometry(summary, request, out);
    return collapsed || decodeFeatureGeometry(feature, summary.shapeType, summary.extent, out);
}

bool GdalShapefileFeatureSource::readRingRecord(const FeatureLocator& locator, GisFeatureGeometry& out) const
{
    if (locator.shapeType != GisShapeType::Polygon || locator.layerIndex != 0 || locator.fid < 0)
        return false;
    const ShapefileRingRecords* records = ringRecords();
    if (records == nullptr)
        return false;
    GisFeatureGeometry geometry;
    geometry.shapeType = GisShapeType::Polygon;
    geometry.extent = locator.extent;
    if (!records->readRing(locator.fid, geometry.partStarts, geometry.points))
        return false;
    out = std::move(geometry);
    return true;
}

const ShapefileRingRecords* GdalShapefileFeatureSource::ringRecords() const
{
    // Asked for every record read: the lock is taken only until the first answer.
    if (m_ringRecordsTried.load(std::memory_order_acquire))
        return m_ringRecords.get();
    std::lock_guard<std::mutex> guard(m_ringRecordsMutex);
    if (!m_ringRecordsTried.load(std::memory_order_relaxed)) {
        // Only a dataset that is that one shapefile: its ids are its record numbers.
        GDALDataset* dataset = datasetForCurrentThread();
        const GDALDriver* driver = dataset != nullptr ? dataset->GetDriver() : nullptr;
        if (driver != nullptr && std::strcmp(driver->GetDescription(), "ESRI Shapefile") == 0
            && dataset->GetLayerCount() == 1)
            m_ringRecords = ShapefileRingRecords::open(m_path);
        m_ringRecordsTried.store(true, std::memory_order_release);
    }
    return m_ringRecords.get();
}

bool GdalShapefileFeatureSource::readsByIdThroughLayer() const
{
    if (!m_isOpen)
        return false;
    GDALDataset* dataset = datasetForCurrentThread();
    return dataset != nullptr && GeoPackageGeometryRun::isView(dataset, fidLayer(dataset));
}

OGRLayer* GdalShapefileFeatureSource::fidLayer(GDALDataset* dataset) const
{
    if (m_sourceLayerIndex >= 0)
        return dataset->GetLayer(m_sourceLayerIndex);
    return dataset->GetLayerCount() > 0 ? dataset->GetLayer(0) : nullptr;
}

OGRFeature* GdalShapefileFeatureSource::featureForRecord(GDALDataset* dataset, int recordId, OGRLayer** layer) const
{
    if (layer != nullptr)
        *layer = nullptr;
    if (dataset == nullptr || recordId < 0)
        return nullptr;
    // Every fetch by id: a damaged record speaks to the log, not the console.
    std::optional<Formats::Common::Gdal::GdalErrorWatch> messages;
    if (!Formats::Common::Gdal::GdalErrorWatch::covers(m_path))
        messages.emplace(m_path);

    OGRLayer* sourceLayer = nullptr;
    GIntBig fid = -1;
    qint64 sequence = -1;
    if (m_usesFeatureLocatorTable) {
        if (recordId >= m_locators.size())
            return nullptr;
        const FeatureLocator& locator = m_locators.at(recordId);
        sourceLayer = dataset->GetLayer(locator.layerIndex);
        fid = locator.fid;
        sequence = locator.sequence;
        if (!indexCacheIntact())
            return nullptr;
    } else {
        sourceLayer = fidLayer(dataset);
        fid = recordId;
    }
    if (sourceLayer == nullptr)
        return nullptr;
    if (layer != nullptr)
        *layer = sourceLayer;

    // A filter's change, a run or a fetch by FID may move the layer's
    // reading: a later read by position must not take it as its own.
    if (sourceLayer->GetSpatialFilter() != nullptr || fid != OGRNullFID) {
        sourceLayer->SetSpatialFilter(nullptr);
        SequentialReads::readingMoved(sourceLayer);
    }
    if (fid >= 0 && SequentialReads::enabled()) {
        if (OGRFeature* feature = SequentialReads::featureInRun(dataset, sourceLayer, fid))
            return feature;
    }
    // Only OGR's null FID says nothing: SQLite keys may be negative, and
    // walking to their position would cost a read of the layer each.
    if (fid != OGRNullFID) {
        CPLErrorReset();
        if (OGRFeature* feature = sourceLayer->GetFeature(fid))
            return feature;
        noteReadFailure();
    }
    if (sequence < 0)
        return nullptr;
    // Drivers without random access, and a view's rows no key finds: the
    // layer is read to the record's position, on from the last one where
    // the records come in order (a frame's or a window's ids do).
    return SequentialReads::featureAtPosition(sourceLayer, m_openToken, sequence);
}

GisFeatureRecord GdalShapefileFeatureSource::record(int recordId) const
{
    GisFeatureRecord result;
    if (!m_isOpen || recordId < 0)
        return result;
    if (m_usesFeatureLocatorTable) {
        if (recordId >= m_locators.size())
            return result;
        const FeatureLocator& locator = m_locators.at(recordId);
        if (!indexCacheIntact())
            return result;
        result.recordId = recordId;
        result.shapeType = locator.shapeType;
        result.extent = locator.extent;
        return result;
    }
    {
        std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
        if (const GisFeatureGeometry* cached = m_geometryCache.object(recordId)) {
            result.recordId = recordId;
            result.shapeType = cached->shapeType;
            result.extent = cached->extent;
            return result;
        }
    }
    OGRLayer* layer = nullptr;
    const FeaturePtr feature(featureForRecord(datasetForCurrentThread(), recordId, &layer));
    if (!feature)
        return result;
    const OGRGeometry* geometry = feature->GetGeometryRef();
    result.recordId = recordId;
    result.shapeType = mapGeometryType(int(geometry != nullptr ? geometry->getGeometryType() : layer->GetGeomType()));
    result.extent = normalizedGeometryExtent(geometry);
    return result;
}

GisExtent GdalShapefileFeatureSource::recordExtent(int recordId) const
{
    return record(recordId).extent;
}

GisShapeType GdalShapefileFeatureSource::recordShapeType(int recordId) const
{
    return record(recordId).shapeType;
}

} // namespace Vantrel::Viewer::FeatureSources
