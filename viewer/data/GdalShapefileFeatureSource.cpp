#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/RTreeFileIndex.h"
#include "core/spatial/index/WorkInParts.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/GeoPackageGeometryRun.h"
#include "viewer/data/GeoPackageRTreeBoxes.h"
#include "viewer/data/ThreadDatasetTable.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <utility>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapeType;
using namespace Diagnostics;
using namespace Paths;

namespace {

constexpr qsizetype kGeometryCacheCost = 250000;
constexpr qsizetype kAttributeRowCacheCost = 50000;
constexpr qsizetype kAttributeValueCacheCost = 250000;

} // namespace

GdalShapefileFeatureSource::GdalShapefileFeatureSource(QString path, Core::Spatial::SpatialIndexType spatialIndexType,
                                                       bool useSpatialIndex, std::function<void(int)> progress,
                                                       std::function<void(SpatialIndexPreparationState)> indexState,
                                                       std::function<bool()> cancel, std::int32_t sourceLayerIndex)
    : m_path(std::move(path))
    , m_sourceLayerIndex(sourceLayerIndex)
    , m_spatialIndexType(spatialIndexType)
    , m_useSpatialIndex(useSpatialIndex)
    , m_progress(std::move(progress))
    , m_indexStateCallback(std::move(indexState))
    , m_cancel(std::move(cancel))
    , m_openToken(std::make_shared<int>(0))
    , m_geometryCache(kGeometryCacheCost)
    , m_attributeRowCache(kAttributeRowCacheCost)
    , m_attributeValueCache(kAttributeValueCacheCost)
    , m_threadDatasets(std::make_shared<ThreadDatasetTable>())
{
}

GdalShapefileFeatureSource::~GdalShapefileFeatureSource()
{
    close();
}

bool GdalShapefileFeatureSource::open()
{
    QElapsedTimer timer;
    timer.start();
    // What GDAL says while the source reads the dataset goes to the log.
    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);
    close();
    {
        // A file mended since the last open reads clean again.
        std::lock_guard<std::mutex> guard(m_readFailureMutex);
        m_readFailure = ReadFailure();
    }
    m_openToken = std::make_shared<int>(0);
    Formats::Common::Gdal::registerGdalVectorDrivers();
    adoptOpenedDataset();

    bool loadedPersistentIndex = false;
    const auto recordOpenPhase = [&](const QString& status) {
        writeOpenPhaseRecord(QStringLiteral("open"), status, m_path, timer.elapsed(), m_usesFeatureLocatorTable,
                             m_cacheLocatorGeometry, m_useSpatialIndex, loadedPersistentIndex,
                             quint64(m_locators.size()), m_featureCount, qint32(m_shapeType));
    };
    const auto fail = [&](SpatialIndexPreparationState state, const QString& status) {
        close();
        setIndexState(state);
        recordOpenPhase(status);
        return false;
    };

    setIndexState(SpatialIndexPreparationState::Loading);
    reportIndexProgress(0);
    if (isCancellationRequested())
        return fail(SpatialIndexPreparationState::Cancelled, QStringLiteral("cancelled"));

    // The index cache's sum is worked out while GDAL opens the dataset, so
    // that the checks needing the dataset find it known. The bound keeps a
    // file planted at the cache's name from costing more than a few reads
    // of the data itself.
    std::future<std::shared_ptr<const void>> cacheSummedAhead;
    if (wantsRuntimeSpatialIndex() && isPersistentSpatialIndexFormat()) {
        const qint64 dataBytes = QFileInfo(m_path).isFile() ? QFileInfo(m_path).size() : 0;
        const qint64 bound = dataBytes > std::numeric_limits<qint64>::max() / 8 ? std::numeric_limits<qint64>::max()
                                                                                 : dataBytes * 8;
        const QString cache = spatialIndexCachePath();
        if (bound > 0)
            cacheSummedAhead = Core::Spatial::launchedOrDeferred(
                [cache, bound] { return Core::Spatial::RTree::RTreeFileIndex::sumAhead(cache, bound); });
    }
    GDALDataset* dataset = datasetForCurrentThread();
    OGRLayer* layer = nullptr;
    if (dataset != nullptr) {
        if (m_sourceLayerIndex >= 0)
            layer = dataset->GetLayer(m_sourceLayerIndex);
        else if (dataset->GetLayerCount() > 0)
            layer = dataset->GetLayer(0);
    }
    if (layer == nullptr)
        return fail(SpatialIndexPreparationState::Failed, QStringLiteral("failed"));

    const bool requiresLocator = useFeatureLocatorTableForDataset(dataset);
    m_cacheLocatorGeometry = shouldCacheLocatorGeometry(dataset);
    // GDAL's window read of a view whose rows the table numbers scans the
    // whole view, and so would a scan of the table: such a view gets the
    // index a source builds for itself (never kept in a file for a GeoPackage).
    bool runtimeSpatialIndex = wantsRuntimeSpatialIndex() || (m_useSpatialIndex && m_fidsFindNoRow);
    m_usesFeatureLocatorTable = requiresLocator || runtimeSpatialIndex;

    GDALDriver* driver = dataset->GetDriver();
    const QString driverName =
        driver != nullptr ? QString::fromUtf8(driver->GetDescription()) : QStringLiteral("unknown");
    writeSourceDiagnostic(m_path, QStringLiteral("open.inspect"),
                          QStringLiteral("sourceLayerIndex=%1;driver=%2;layerCount=%3;requiresLocator=%4;"
                                         "cacheGeometry=%5;useSpatialIndex=%6;useRuntimeSpatialIndex=%7;"
                                         "useFeatureLocator=%8")
                              .arg(m_sourceLayerIndex)
                              .arg(driverName)
                              .arg(dataset->GetLayerCount())
                              .arg(boolText(requiresLocator), boolText(m_cacheLocatorGeometry),
                                   boolText(m_useSpatialIndex), boolText(runtimeSpatialIndex),
                                   boolText(m_usesFeatureLocatorTable)),
                          timer.elapsed());

    if (m_usesFeatureLocatorTable) {
        if (runtimeSpatialIndex) {
            // Held through the load, which then takes the pages the sum
            // mapped. The sum only saves work: a failed one leaves it to the load.
            std::shared_ptr<const void> summed;
            if (cacheSummedAhead.valid()) {
                try {
                    summed = cacheSummedAhead.get();
                } catch (const std::exception&) {
                }
            }
            loadedPersistentIndex = tryLoadSpatialIndexFromDisk();
        }
        if (!loadedPersistentIndex) {
            setIndexState(SpatialIndexPreparationState::PreparingLocators);
            buildFeatureLocatorTable(dataset, m_cacheLocatorGeometry);
            // Its key count can find keys that name no row after all.
            runtimeSpatialIndex = runtimeSpatialIndex || (m_useSpatialIndex && m_fidsFindNoRow);
        }
        if (isCancellationRequested())
            return fail(SpatialIndexPreparationState::Cancelled, QStringLiteral("cancelled"));
        if (runtimeSpatialIndex && !loadedPersistentIndex) {
            setIndexState(SpatialIndexPreparationState::BuildingIndex);
            if (!buildSpatialIndexFromLocators())
                return fail(SpatialIndexPreparationState::Cancelled, QStringLiteral("cancelled"));
            if (m_indexCacheWriteHeld)
                m_heldIndexCacheWrite = spatialIndexSaveJob();
            else if (m_indexCacheWriteDeferred)
                startSpatialIndexSave();
            else
                trySaveSpatialIndexToDisk();
        }
        if (isCancellationRequested())
            return fail(SpatialIndexPreparationState::Cancelled, QStringLiteral("cancelled"));
    } else {
        m_shapeType = mapGeometryType(int(layer->GetGeomType()));
        if (endsWithPmTiles(m_path)) {
            // Tile pyramids know neither without decoding every tile.
            m_extent = GisExtent();
            m_featureCount = 0;
        } else {
            OGREnvelope envelope;
            const bool known = layer->GetExtent(&envelope, FALSE) == OGRERR_NONE
                || (m_extentWanted && layer->GetExtent(&envelope, TRUE) == OGRERR_NONE);
            m_extent = known ? GisExtent(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY) : GisExtent();
            const qint64 count = expectedFeatureCount(dataset);
            m_featureCount =
                count < 1 ? 0 : std::int32_t(std::min<qint64>(count, std::numeric_limits<std::int32_t>::max()));
            // A GeoPackage table read by FID is not read whole here: its
            // R-tree tells how many of its records have a geometry, counted
            // when asked, as few opens are.
            m_recordsWithoutBoxPending = count > 0;
        }
    }

    m_isOpen = true;
    configureGeometryCacheBudget();
    reportIndexProgress(100);
    setIndexState(SpatialIndexPreparationState::Ready);

    writeSourceDiagnostic(m_path, QStringLiteral("open.ready"),
                          QStringLiteral("sourceLayerIndex=%1;locator=%2;runtimeSpatialIndex=%3;cacheGeometry=%4;"
                                         "loadedPersistentIndex=%5;locatorCount=%6;featureCount=%7;extent=%8;"
                                         "shapeType=%9")
                              .arg(m_sourceLayerIndex)
                              .arg(boolText(m_usesFeatureLocatorTable), boolText(runtimeSpatialIndex),
                                   boolText(m_cacheLocatorGeometry), boolText(loadedPersistentIndex))
                              .arg(m_locators.size())
                              .arg(m_featureCount)
                              .arg(extentText(m_extent))
                              .arg(qint32(m_shapeType)),
                          timer.elapsed());
    recordOpenPhase(QStringLiteral("ready"));
    return true;
}

bool GdalShapefileFeatureSource::wantsRuntimeSpatialIndex() const
{
    return m_useSpatialIndex && !isCsvDataPath(m_path) && !isSpreadsheetDataPath(m_path)
        && !isGeoPackageDataPath(m_path) && !isGmlDataPath(m_path) && !endsWithPmTiles(m_path);
}

void GdalShapefileFeatureSource::close()
{
    // The write reads the table and the index released below.
    m_indexCacheWriter.finish();
    m_heldIndexCacheWrite = nullptr;
    m_openToken.reset();

    std::map<quint32, std::shared_ptr<GDALDataset>> released;
    {
        std::lock_guard<std::mutex> guard(m_threadDatasets->lock);
        released.swap(m_threadDatasets->datasets);
        m_isOpen = false;
        m_shapeType = GisShapeType::None;
        m_extent = GisExtent();
        m_featureCount = 0;
        m_usesFeatureLocatorTable = false;
        m_cacheLocatorGeometry = false;
        m_fidsFindNoRow = false;
        m_fidsLeftToCheck = false;
        m_fidsReadAtOpen = false;
        m_fidZeroAtOpen = false;
        m_unfilteredReadDone = false;
        m_keysChanged = false;
        {
            std::lock_guard<std::mutex> versions(m_keyVersionsMutex);
            m_keyVersions.clear();
        }
        m_expectedFeatureCount.reset();
        m_indexState.store(qint32(SpatialIndexPreparationState::Idle));
    }
    // Datasets no reader shares any more close here, outside the lock.
    released.clear();

    m_locators.reset();
    m_locatorLease.reset();
    m_featuresWithoutGeometry = 0;
    m_recordsWithoutUsableGeometry = 0;
    releaseSpatialIndex();
    m_datasetFilesKey.reset();
    {
        std::lock_guard<std::mutex> guard(m_layerRowMutex);
        m_layerRows.reset();
    }
    {
        std::lock_guard<std::mutex> guard(m_rtreeBoxesMutex);
        m_rtreeBoxes.reset();
        m_rtreeBoxesTried = false;
        m_recordsWithoutBoxPending = false;
    }
    {
        std::lock_guard<std::mutex> guard(m_ringRecordsMutex);
        m_ringRecords.reset();
        m_ringRecordsTried = false;
    }

    {
        std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
        m_geometryCache.clear();
        m_geometryCache.setMaxCost(kGeometryCacheCost);
        m_geometryCacheHits = 0;
        m_geometryCacheMisses = 0;
        m_geometryCacheStores = 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_attributeCacheMutex);
        m_attributeRowCache.clear();
        m_attributeValueCache.clear();
    }
}

void GdalShapefileFeatureSource::setIndexCacheWriteDeferred(bool deferred)
{
    m_indexCacheWriteDeferred = deferred;
}

void GdalShapefileFeatureSource::finishIndexCacheWrite()
{
    m_indexCacheWriter.finish();
}

void GdalShapefileFeatureSource::setIndexCacheWriteHeld(bool held)
{
    m_indexCacheWriteHeld = held;
}

void GdalShapefileFeatureSource::releaseIndexCacheWrite()
{
    std::function<void()> write = std::move(m_heldIndexCacheWrite);
    m_heldIndexCacheWrite = nullptr;
    if (!write)
        return;
    if (m_indexCacheWriteDeferred)
        m_indexCacheWriter.start(std::move(write));
    else
        write();
}

void GdalShapefileFeatureSource::releaseResources()
{
    close();
}

bool GdalShapefileFeatureSource::isOpen() const
{
    return m_isOpen;
}

QString GdalShapefileFeatureSource::path() const
{
    return m_path;
}

GisShapeType GdalShapefileFeatureSource::shapeType() const
{
    return m_shapeType;
}

GisExtent GdalShapefileFeatureSource::extent() const
{
    return m_extent;
}

int GdalShapefileFeatureSource::featureCount() const
{
    return m_featureCount;
}

bool GdalShapefileFeatureSource::usesFeatureLocatorTable() const
{
    return m_usesFeatureLocatorTable;
}

SpatialIndexPreparationState GdalShapefileFeatureSource::spatialIndexState() const
{
    return SpatialIndexPreparationState(m_indexState.load());
}

bool GdalShapefileFeatureSource::isSpatialIndexReady() const
{
    return (m_spatialIndex && m_spatialIndex->isBuilt()) || m_fileIndex;
}

int GdalShapefileFeatureSource::denseRecordCount() const
{
    return m_usesFeatureLocatorTable ? m_featureCount : -1;
}

GdalShapefileFeatureSource::BatchReadSnapshot GdalShapefileFeatureSource::batchReadSnapshot() const
{
    return BatchReadSnapshot{m_batchFeaturesRead.load(), m_batchSeeks.load(), m_batchRewinds.load()};
}

GdalShapefileFeatureSource::ReadFailure GdalShapefileFeatureSource::readFailure() const
{
    std::lock_guard<std::mutex> guard(m_readFailureMutex);
    return m_readFailure;
}

qint64 GdalShapefileFeatureSource::featuresWithoutGeometry() const
{
    return m_featuresWithoutGeometry;
}

qint64 GdalShapefileFeatureSource::recordsWithoutUsableGeometry() const
{
    std::lock_guard<std::mutex> guard(m_rtreeBoxesMutex);
    if (m_recordsWithoutBoxPending && m_isOpen) {
        m_recordsWithoutBoxPending = false;
        GDALDataset* dataset = datasetForCurrentThread();
        OGRLayer* layer = nullptr;
        if (dataset != nullptr)
            layer = m_sourceLayerIndex >= 0 ? dataset->GetLayer(m_sourceLayerIndex)
                                            : (dataset->GetLayerCount() > 0 ? dataset->GetLayer(0) : nullptr);
        const qint64 count = expectedFeatureCount(dataset);
        if (const std::optional<qint64> boxes = GeoPackageRTreeBoxes::boxCount(dataset, layer); boxes && count > 0)
            m_recordsWithoutUsableGeometry = std::max<qint64>(0, count - *boxes);
    }
    return m_recordsWithoutUsableGeometry;
}

void GdalShapefileFeatureSource::noteReadFailure() const
{
    if (CPLGetLastErrorType() >= CE_Failure)
        noteReadFailure(QString::fromUtf8(CPLGetLastErrorMsg()).trimmed());
}

void GdalShapefileFeatureSource::noteReadFailure(const QString& text) const
{
    // Said even where GDAL gave no words.
    const QString message = text.isEmpty() ? QStringLiteral("GDAL failed to read a feature.") : text;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> guard(m_readFailureMutex);
        ++m_readFailure.count;
        fresh = m_readFailure.message != message;
        m_readFailure.message = message;
    }
    // Every tile of a view meets the same damage: one line until it changes.
    if (fresh)
        writeReadFailure(m_path, message);
}

void GdalShapefileFeatureSource::noteSourceChanged(qint64 fid) const
{
    noteReadFailure(
        QStringLiteral("The data source changed while the layer was open (feature %1 is not where the layer "
                       "found it); reopen the layer.")
            .arg(fid));
}

bool GdalShapefileFeatureSource::indexCacheIntact() const
{
    if ((!m_fileIndex || m_fileIndex->intact()) && m_locators.storedRowsIntact())
        return true;
    noteReadFailure(QStringLiteral("The index cache %1 was changed by another program while the layer was open; "
                                   "reopen the layer.")
                        .arg(QDir::toNativeSeparators(spatialIndexCachePath())));
    return false;
}

bool GdalShapefileFeatureSource::keysChanged(GDALDataset* dataset, OGRLayer* layer) const
{
    if (!m_fidsReadAtOpen)
        return false;
    if (m_keysChanged.load())
        return true;
    qint64 version = 0;
    if (!GeoPackageGeometryRun::dataVersion(dataset, layer, version))
        return false;
    {
        // A dataset seen first holds what the open read or a change before
        // it, which its first version cannot tell apart: it is only noted.
        std::lock_guard<std::mutex> guard(m_keyVersionsMutex);
        const auto [seen, first] = m_keyVersions.try_emplace(dataset, version);
        if (first || seen->second == version)
            return false;
        seen->second = version;
    }
    if (!GeoPackageGeometryRun::keysHoldOtherThanIntegers(dataset, layer))
        return false;
    m_keysChanged = true;
    return true;
}

GdalShapefileFeatureSource::GeometryCacheSnapshot GdalShapefileFeatureSource::geometryCacheSnapshot() const
{
    GeometryCacheSnapshot snapshot;
    snapshot.hits = m_geometryCacheHits.load();
    snapshot.misses = m_geometryCacheMisses.load();
    snapshot.stores = m_geometryCacheStores.load();
    const auto toInt = [](qsizetype value) {
        return std::int32_t(std::min<qsizetype>(value, std::numeric_limits<std::int32_t>::max()));
    };
    std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
    snapshot.entries = toInt(m_geometryCache.count());
    snapshot.cost = toInt(m_geometryCache.totalCost());
    snapshot.maxCost = toInt(m_geometryCache.maxCost());
    return snapshot;
}

GisShapeType GdalShapefileFeatureSource::mapGeometryType(int ogrGeometryType)
{
    switch (wkbFlatten(OGRwkbGeometryType(ogrGeometryType))) {
    case wkbPoint:
        return GisShapeType::Point;
    case wkbLineString:
    case wkbMultiLineString:
        return GisShapeType::Polyline;
    case wkbPolygon:
    case wkbMultiPolygon:
        return GisShapeType::Polygon;
    case wkbMultiPoint:
        return GisShapeType(8);
    default:
        return GisShapeType::None;
    }
}

bool GdalShapefileFeatureSource::isCancellationRequested() const
{
    return m_cancel && m_cancel();
}

void GdalShapefileFeatureSource::reportIndexProgress(int percent) const
{
    if (isCancellationRequested() || !m_progress)
        return;
    m_progress(std::clamp(percent, 0, 100));
}

void GdalShapefileFeatureSource::setIndexState(SpatialIndexPreparationState state) const
{
    const std::int32_t previous = m_indexState.exchange(std::int32_t(state));
    if (previous != std::int32_t(state) && m_indexStateCallback)
        m_indexStateCallback(state);
}

} // namespace Vantrel::Viewer::FeatureSources
