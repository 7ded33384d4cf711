// The feature locator table: one row per feature with geometry, read once
// at open, the source's record list.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/AttributeFieldsIgnored.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/GeoPackageGeometryRun.h"
#include "viewer/data/ShapefileRecordBoxes.h"
#include "core/foundation/memory/HugePageAdvice.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapeType;
using namespace Diagnostics;
using namespace Paths;

namespace {

constexpr qint64 kMaxRows = std::numeric_limits<std::int32_t>::max();
// GDAL's cheap count is only a hint (some drivers guess, a file can lie), so
// the up-front reservation stops here and the table grows as rows arrive.
constexpr qint64 kMaxUpFrontRows = 1 << 20;
constexpr qint64 kProgressStride = 1024;
// Past this many rows a layer's geometries are not kept as read.
constexpr qint64 kMaxKeptGeometryRows = 100000;

QString driverName(GDALDataset* dataset)
{
    GDALDriver* driver = dataset->GetDriver();
    return driver != nullptr ? QString::fromUtf8(driver->GetDescription()) : QString();
}

bool isDriver(const QString& name, const char* candidate)
{
    return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
}

bool fileLargerThan(const QString& path, qint64 bytes)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > bytes;
}

// The layer a negative index stands for when only one is meant.
OGRLayer* chosenLayer(GDALDataset* dataset, std::int32_t sourceLayerIndex)
{
    return dataset->GetLayer(sourceLayerIndex < 0 ? 0 : sourceLayerIndex);
}

bool isOsmPointLayer(GDALDataset* dataset, std::int32_t sourceLayerIndex)
{
    OGRLayer* layer = chosenLayer(dataset, sourceLayerIndex);
    if (layer == nullptr)
        return false;
    if (QString::fromUtf8(layer->GetName()) == QLatin1String("points"))
        return true;
    const OGRwkbGeometryType type = wkbFlatten(layer->GetGeomType());
    return type == wkbPoint || type == wkbMultiPoint;
}

// Layers [first, pastLast) read by a source with this layer index.
std::pair<int, int> layerRange(GDALDataset* dataset, std::int32_t sourceLayerIndex)
{
    if (sourceLayerIndex < 0)
        return {0, dataset->GetLayerCount()};
    return {sourceLayerIndex, sourceLayerIndex + 1};
}

// Sum of the positive counts GDAL reports without a scan.
qint64 unforcedFeatureCount(GDALDataset* dataset, std::int32_t sourceLayerIndex)
{
    const auto [first, pastLast] = layerRange(dataset, sourceLayerIndex);
    qint64 total = 0;
    for (int index = first; index < pastLast; ++index) {
        OGRLayer* layer = dataset->GetLayer(index);
        const GIntBig count = layer != nullptr ? layer->GetFeatureCount(FALSE) : 0;
        if (count > 0)
            total = count > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max()
                                                                        : total + count;
    }
    return total;
}

// OGR reads a key that is no integer as FID 0, which names another record
// or none: a row so keyed can be neither numbered nor read again, so the
// layer is refused rather than shown short.
void refuseKeysOtherThanFids(GDALDataset* dataset, std::int32_t sourceLayerIndex)
{
    const auto [first, pastLast] = layerRange(dataset, sourceLayerIndex);
    for (int index = first; index < pastLast; ++index) {
        OGRLayer* layer = dataset->GetLayer(index);
        if (layer == nullptr || !GeoPackageGeometryRun::keyHoldsOtherThanIntegers(dataset, layer))
            continue;
        throw std::runtime_error(QStringLiteral("Layer \"%1\" cannot be read: its key column \"%2\" holds values "
                                                "other than feature ids (integers from %3 to %4).")
                                     .arg(QString::fromUtf8(layer->GetName()), QString::fromUtf8(layer->GetFIDColumn()))
                                     .arg(std::numeric_limits<qint64>::min())
                                     .arg(std::numeric_limits<qint64>::max())
                                     .toStdString());
    }
}

// Whether a FID of `layer` lies outside 0 .. 2147483647; stops at the first.
// A cancelled read answers true: the table's build then stops the open.
template <class Cancelled>
bool fidsLeaveRecordIds(GDALDataset* dataset, OGRLayer* layer, const Cancelled& cancelled)
{
    layer->SetSpatialFilter(nullptr);
    const AttributeFieldsIgnored idsOnly(layer, AttributeFieldsIgnored::IdsOnly{dataset});
    layer->ResetReading();
    bool outside = false;
    while (!outside) {
        const OGRFeatureUniquePtr feature{layer->GetNextFeature()};
        if (!feature)
            break;
        const GIntBig fid = feature->GetFID();
        outside = fid < 0 || fid > std::numeric_limits<std::int32_t>::max() || cancelled();
    }
    layer->ResetReading();
    return outside;
}

// Whether a present, non-empty geometry leaves anything to draw: a point, a
// line part of two vertices or a ring of three. Curves are not read at all.
bool hasDrawableGeometry(const OGRGeometry* geometry)
{
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
        return !geometry->IsEmpty();
    case wkbLineString:
        return geometry->toLineString()->getNumPoints() >= 2;
    case wkbPolygon: {
        const OGRPolygon* polygon = geometry->toPolygon();
        for (const OGRLinearRing* ring : *polygon) {
            if (ring != nullptr && ring->getNumPoints() >= 3)
                return true;
        }
        return false;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        for (const OGRGeometry* member : *geometry->toGeometryCollection()) {
            if (member != nullptr && hasDrawableGeometry(member))
                return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

bool GdalShapefileFeatureSource::useFeatureLocatorTableForDataset(GDALDataset* dataset)
{
    if (dataset == nullptr || dataset->GetLayerCount() < 1)
        return false;
    if (endsWithPmTiles(m_path))
        return false;
    refuseKeysOtherThanFids(dataset, m_sourceLayerIndex);
    const QString driver = driverName(dataset);
    if (isDriver(driver, "OSM") || isOsmDataPath(m_path) || isDriver(driver, "GTFS") || isGtfsDataPath(m_path)
        || isDriver(driver, "KML") || isDriver(driver, "LIBKML") || isDriver(driver, "CSV") || isCsvDataPath(m_path)
        || isSpreadsheetDataPath(m_path) || isDriver(driver, "GML") || isGmlDataPath(m_path)
        || isDriver(driver, "MapML") || isMapMlDataPath(m_path))
        return true;
    if (m_sourceLayerIndex < 0 && dataset->GetLayerCount() != 1)
        return true;
    OGRLayer* layer = chosenLayer(dataset, m_sourceLayerIndex);
    if (layer == nullptr)
        return false;
    const OGRwkbGeometryType type = wkbFlatten(layer->GetGeomType());
    if (type == wkbUnknown || type == wkbGeometryCollection)
        return true;
    // Read by FID, a record id is the feature's FID, which an int must hold:
    // a table with others (negative ones, or OpenStreetMap ids past
    // 2147483647) numbers its records through the table instead.
    qint64 firstFid = 0;
    qint64 lastFid = 0;
    if (GeoPackageGeometryRun::readFidBounds(dataset, layer, firstFid, lastFid))
        return firstFid < 0 || lastFid > std::numeric_limits<std::int32_t>::max();
    // OGR numbers the rows of a view without an integer key in each read: a
    // filtered read numbers its own rows from 0, which name other rows of
    // the whole. The table numbers them once.
    if (GeoPackageGeometryRun::numbersRowsItself(dataset, layer)) {
        m_fidsFindNoRow = true;
        return true;
    }
    // Where no key gives the ends (a view, a format without one), nothing
    // says the FIDs are small: they are read and looked at. A view's column
    // is scanned as it stands, without a feature per row. Where it gives some
    // rows no FID, or one that another row holds, a fetch by FID finds
    // another row or none: the table numbers the rows, so every row is shown.
    // Once a FID too large for a record id shows the table is needed, and
    // the view is too large for its geometries to be kept, the box pass of
    // the build reads the rest of the keys: the scan stops there.
    const auto cancelled = [this] { return isCancellationRequested(); };
    const qint64 rowsBeforeStop = expectedFeatureCount(dataset) > kMaxKeptGeometryRows ? 0 : kMaxKeptGeometryRows;
    if (const auto scan = GeoPackageGeometryRun::scanFids(dataset, layer, cancelled, rowsBeforeStop)) {
        m_fidsFindNoRow = !scan->fidsFindRows();
        m_fidsLeftToCheck = scan->stoppedEarly && !m_fidsFindNoRow;
        m_fidsReadAtOpen = !scan->outsideRecordIds && !m_fidsFindNoRow;
        m_fidZeroAtOpen = scan->zeroFid;
        return scan->outsideRecordIds || m_fidsFindNoRow;
    }
    // Otherwise OGR reads them, unless the table numbers the records anyway
    // or the FIDs are positions, as a Shapefile's are.
    if (wantsRuntimeSpatialIndex() || isDriver(driver, "ESRI Shapefile"))
        return false;
    const bool outside = fidsLeaveRecordIds(dataset, layer, cancelled);
    m_fidsReadAtOpen = !outside && !isCancellationRequested();
    // OGR's own FIDs: none stands for a key without an integer.
    m_fidZeroAtOpen = true;
    return outside;
}

qint64 GdalShapefileFeatureSource::expectedFeatureCount(GDALDataset* dataset) const
{
    if (!m_expectedFeatureCount)
        m_expectedFeatureCount = unforcedFeatureCount(dataset, m_sourceLayerIndex);
    return *m_expectedFeatureCount;
}

bool GdalShapefileFeatureSource::shouldCacheLocatorGeometry(GDALDataset* dataset) const
{
    if (dataset == nullptr || dataset->GetLayerCount() < 1)
        return false;
    const bool csv = isCsvDataPath(m_path);
    const bool spreadsheet = isSpreadsheetDataPath(m_path);
    const bool osm = isOsmDataPath(m_path);
    const bool gtfs = isGtfsDataPath(m_path);
    const bool gml = isGmlDataPath(m_path);
    // A view's rows that are found again only by walking to their position
    // are kept as read, as far as the count allows.
    if (m_fidsFindNoRow)
        return expectedFeatureCount(dataset) <= kMaxKeptGeometryRows;
    // The format decides, not whether this dataset's cache can be kept: a
    // VRT without a cache still wants its geometries kept in memory.
    if (!csv && !spreadsheet && !osm && !gtfs && !gml && !isPersistentSpatialIndexFormat())
        return false;
    if (osm)
        return !isOsmPointLayer(dataset, m_sourceLayerIndex) && !fileLargerThan(m_path, 536870912);
    if (gtfs)
        return true;
    const qint64 sizeLimit = (spreadsheet || gml || csv) ? 33554432 : 134217728;
    if (fileLargerThan(m_path, sizeLimit))
        return false;
    if (csv || spreadsheet || isGpxDataPath(m_path) || isMapMlDataPath(m_path))
        return true;
    const qint64 expected = expectedFeatureCount(dataset);
    if (expected > kMaxKeptGeometryRows)
        return false;
    return expected >= 1 || gml;
}

void GdalShapefileFeatureSource::buildFeatureLocatorTable(GDALDataset* dataset, bool cacheGeometry)
{
    QElapsedTimer timer;
    timer.start();
    m_locators.clear(); // keeps the storage its lease pays for
    releaseSpatialIndex();
    m_extent = GisExtent();
    m_shapeType = GisShapeType::None;
    m_featureCount = 0;
    m_featuresWithoutGeometry = 0;
    m_recordsWithoutUsableGeometry = 0;

    qint64 processed = 0;
    qint64 cachedCount = 0;
    qint64 undrawable = 0;
    qint64 lostToReadFailure = 0;
    if (dataset == nullptr) {
        writeLocatorBuildRecord(QStringLiteral("failed"), m_path, timer.elapsed(), cacheGeometry, 0, 0, 0, 0, 0);
        return;
    }
    const auto [firstLayer, pastLastLayer] = layerRange(dataset, m_sourceLayerIndex);
    const qint64 expected = expectedFeatureCount(dataset);
    const auto recordCancelled = [&] {
        writeLocatorBuildRecord(QStringLiteral("cancelled"), m_path, timer.elapsed(), cacheGeometry, expected,
                                processed, m_locators.size(), cachedCount, qint32(m_shapeType));
    };

    writeSourceDiagnostic(m_path, QStringLiteral("locator.start"),
                          QStringLiteral("sourceLayerIndex=%1;firstLayer=%2;pastLastLayer=%3;cacheGeometry=%4;"
                                         "expectedFeatures=%5")
                              .arg(m_sourceLayerIndex)
                              .arg(firstLayer)
                              .arg(pastLastLayer)
                              .arg(boolText(cacheGeometry))
                              .arg(expected),
                          timer.elapsed());

    int lastReported = -1;
    if (expected > 0) {
        reserveLocators(std::min(expected, kMaxUpFrontRows));
        if (m_progress) {
            reportIndexProgress(0);
            lastReported = 0;
        }
    }

    const auto appendRow = [&](std::int32_t layerIndex, std::int32_t sequence, qint64 fid, const GisExtent& extent,
                               GisShapeType rowType, GisFeatureGeometry* cached) {
        if (m_shapeType == GisShapeType::None)
            m_shapeType = rowType;
        m_extent = m_extent.expand(extent);
        QList<FeatureLocator>& rows = m_locators.built();
        if (rows.size() == rows.capacity()) {
            const qint64 count = rows.size();
            reserveLocators(std::max(count + 1, std::min(std::max<qint64>(1024, 2 * rows.capacity()), kMaxRows)));
        }
        // A key that finds another row is no way back to this one: its position is.
        rows.append(FeatureLocator{
            layerIndex, sequence, m_fidsFindNoRow ? qint64(OGRNullFID) : fid, extent, rowType, cached != nullptr,
            cached != nullptr ? std::make_shared<const GisFeatureGeometry>(std::move(*cached)) : nullptr});
        if (cached != nullptr)
            ++cachedCount;
    };
    const auto rowDone = [&] {
        ++processed;
        if (processed % kProgressStride == 0 && m_progress && expected > 0) {
            const int percent = int(std::clamp<qint64>(processed * 100 / expected, 0, 100));
            if (percent != lastReported) {
                reportIndexProgress(percent);
                lastReported = percent;
            }
        }
    };

    // The keys the open's scan left unread (see useFeatureLocatorTableForDataset):
    // counted in the box pass, or read whole before an OGR read, which does
    // not show them. Where they find no row or another, the built rows drop them.
    GeoPackageGeometryRun::FidScan keys(false);
    const auto stopRequested = [this] { return isCancellationRequested(); };
    const auto settleKeys = [&](const std::optional<GeoPackageGeometryRun::FidScan>& scan) {
        m_fidsLeftToCheck = false;
        if (!scan || scan->fidsFindRows())
            return;
        m_fidsFindNoRow = true;
        for (FeatureLocator& row : m_locators.built())
            row.fid = OGRNullFID;
    };

    // A damaged record (a cut .shp, a blob GDAL cannot decode, a cut line)
    // costs its row and GDAL reads on: what it says goes to the reader.
    const Formats::Common::Gdal::GdalErrorWatch errors;
    for (int layerIndex = firstLayer; layerIndex < pastLastLayer; ++layerIndex) {
        OGRLayer* layer = dataset->GetLayer(layerIndex);
        if (layer == nullptr)
            continue;
        if (isCancellationRequested()) {
            recordCancelled();
            return;
        }
        // Where no geometry is kept, a Shapefile's boxes come from its record
        // headers, read at the offsets of its .shx: OGR decoded every
        // geometry only for its box. Where a record says too little, OGR
        // reads the layer after all.
        if (!cacheGeometry && pastLastLayer - firstLayer == 1 && !m_fidsLeftToCheck && !m_fidsFindNoRow
            && isDriver(driverName(dataset), "ESRI Shapefile")) {
            std::int32_t sequence = 0;
            bool cancelled = false;
            qint64 headerUndrawable = 0;
            const bool read = ShapefileRecordBoxes::read(
                m_path, [&](qint64 fid, int ogrType, const GisExtent& box, bool drawable) {
                    // Asked before each record, as the read through OGR asks.
                    if (isCancellationRequested()) {
                        cancelled = true;
                        return false;
                    }
                    if (!box.isEmpty()) {
                        headerUndrawable += drawable ? 0 : 1;
                        appendRow(layerIndex, sequence, fid, box, mapGeometryType(ogrType), nullptr);
                    }
                    ++sequence;
                    rowDone();
                    return true;
                });
            if (cancelled) {
                recordCancelled();
                return;
            }
            if (read) {
                undrawable += headerUndrawable;
                continue;
            }
            m_locators.clear();
            m_extent = GisExtent();
            m_shapeType = GisShapeType::None;
            processed = 0;
        }
        // Where no geometry is kept, a GeoPackage's boxes come from its blobs'
        // headers in one SQLite pass: OGR built a geometry per row only for its
        // box. Where a blob says too little, OGR reads the layer after all.
        if (!cacheGeometry && pastLastLayer - firstLayer == 1) {
            std::int32_t sequence = 0;
            bool cancelled = false;
            const bool read = GeoPackageGeometryRun::readBoxes(
                dataset, layer, [&](qint64 fid, int ogrType, const GisExtent& box) {
                    if (processed % kProgressStride == 0 && isCancellationRequested()) {
                        cancelled = true;
                        return false;
                    }
                    // A key of -1 reads as none: the rows are then numbered by
                    // position, which finds them all the same.
                    if (m_fidsLeftToCheck)
                        keys.add(fid != OGRNullFID, fid);
                    if (!box.isEmpty())
                        appendRow(layerIndex, sequence, fid, box, mapGeometryType(ogrType), nullptr);
                    ++sequence;
                    rowDone();
                    return true;
                });
            if (cancelled) {
                recordCancelled();
                return;
            }
            if (read) {
                if (m_fidsLeftToCheck) {
                    // Keys out of order are counted by a pass that keeps them.
                    keys.finish();
                    settleKeys(keys.unordered() ? GeoPackageGeometryRun::scanFids(dataset, layer, stopRequested)
                                                : std::optional(keys));
                }
                continue;
            }
            m_locators.clear();
            m_extent = GisExtent();
            m_shapeType = GisShapeType::None;
            processed = 0;
        }
        if (m_fidsLeftToCheck)
            settleKeys(GeoPackageGeometryRun::scanFids(dataset, layer, stopRequested));
        layer->SetSpatialFilter(nullptr);
        // Rows need only the geometry and the FID: attributes are read when asked.
        const AttributeFieldsIgnored ignored(layer, true);
        layer->ResetReading();
        std::int32_t sequence = 0;
        const bool shapefile = EQUAL(dataset->GetDriverName(), "ESRI Shapefile");
        while (true) {
            // A Shapefile record GDAL fails to read (its bytes cut away behind
            // the end of the .shp) is the read failure's, not a record
            // without a geometry: the driver fails only on bytes it cannot
            // read, where others fail on geometries they cannot decode.
            bool failedRead = false;
            OGRFeatureUniquePtr feature;
            {
                const Formats::Common::Gdal::GdalErrorWatch record;
                feature.reset(layer->GetNextFeature());
                failedRead = shapefile && record.failed();
            }
            if (!feature)
                break;
            if (isCancellationRequested()) {
                feature.reset();
                recordCancelled();
                return;
            }
            const OGRGeometry* geometry = feature->GetGeometryRef();
            const GisExtent extent = normalizedGeometryExtent(geometry);
            if (!extent.isEmpty()) {
                undrawable += hasDrawableGeometry(geometry) ? 0 : 1;
                const GisShapeType mappedType = mapGeometryType(int(geometry->getGeometryType()));
                GisFeatureGeometry cached;
                bool hasCached = false;
                if (cacheGeometry) {
                    cached.extent = extent;
                    cached.shapeType = mappedType;
                    if (appendGeometry(geometry, cached) && !cached.points.isEmpty()) {
                        hasCached = true;
                        if (m_geometryCacheAdmission) {
                            cached.memoryLease = m_geometryCacheAdmission(geometryCacheBytes(
                                quint64(cached.partStarts.capacity()), quint64(cached.points.capacity())));
                            hasCached = cached.memoryLease != nullptr;
                        }
                    }
                    if (!hasCached)
                        cached = GisFeatureGeometry();
                }
                const GisShapeType rowType =
                    hasCached && cached.shapeType != GisShapeType::None ? cached.shapeType : mappedType;
                appendRow(layerIndex, sequence, qint64(feature->GetFID()), extent, rowType,
                          hasCached ? &cached : nullptr);
            } else if (failedRead) {
                ++lostToReadFailure;
            }
            feature.reset();
            ++sequence;
            rowDone();
        }
        layer->ResetReading();
    }

    m_featureCount = std::int32_t(std::min<qint64>(m_locators.size(), kMaxRows));
    m_featuresWithoutGeometry = processed - m_locators.size() - lostToReadFailure;
    m_recordsWithoutUsableGeometry = undrawable;
    if (errors.failed()) {
        noteReadFailure(errors.message());
        std::lock_guard<std::mutex> guard(m_readFailureMutex);
        m_readFailure.atOpen = m_readFailure.message;
    }
    reportIndexProgress(100);
    writeSourceDiagnostic(m_path, QStringLiteral("locator.ready"),
                          QStringLiteral("sourceLayerIndex=%1;cacheGeometry=%2;expectedFeatures=%3;"
                                         "processedFeatures=%4;locatorCount=%5;cachedGeometry=%6;extent=%7;"
                                         "shapeType=%8")
                              .arg(m_sourceLayerIndex)
                              .arg(boolText(cacheGeometry))
                              .arg(expected)
                              .arg(processed)
                              .arg(m_locators.size())
                              .arg(cachedCount)
                              .arg(extentText(m_extent))
                              .arg(qint32(m_shapeType)),
                          timer.elapsed());
    writeLocatorBuildRecord(QStringLiteral("ready"), m_path, timer.elapsed(), cacheGeometry, expected, processed,
                            m_locators.size(), cachedCount, qint32(m_shapeType));
}

void GdalShapefileFeatureSource::reserveLocators(qint64 count)
{
    QList<FeatureLocator>& rows = m_locators.built();
    if (count <= rows.capacity())
        return;
    constexpr quint64 rowBytes = sizeof(FeatureLocator);
    // QList cannot hold more than its size type allows either.
    if (count < 0 || quint64(count) > std::numeric_limits<quint64>::max() / rowBytes
        || quint64(count) > quint64(std::numeric_limits<qsizetype>::max()) / rowBytes)
        throw std::length_error("Locator capacity overflow.");
    std::shared_ptr<void> lease;
    if (m_locatorAdmission) {
        lease = m_locatorAdmission(quint64(count) * rowBytes);
        if (!lease)
            throw std::runtime_error("Shared CPU admission denied SDK locator table.");
    }
    rows.reserve(count);
    Core::Memory::adviseHugePages(rows.data(), rows.capacity() * qsizetype(sizeof(FeatureLocator)));
    // The old grant goes only once the new one is held.
    m_locatorLease = std::move(lease);
}

FeatureLocatorTable::RowLimits GdalShapefileFeatureSource::storedRowLimits(GDALDataset* dataset) const
{
    // Without a dataset nothing is known, and nothing is limited.
    FeatureLocatorTable::RowLimits limits;
    if (dataset == nullptr)
        return limits;
    const auto [first, pastLast] = layerRange(dataset, m_sourceLayerIndex);
    limits.firstLayer = first;
    limits.pastLastLayer = pastLast;
    for (int index = first; index < pastLast; ++index) {
        OGRLayer* layer = dataset->GetLayer(index);
        limits.featureCounts.push_back(layer != nullptr ? qint64(layer->GetFeatureCount(FALSE)) : 0);
    }
    // A Shapefile's FID is the record's position in the file.
    limits.fidIsPosition = isDriver(driverName(dataset), "ESRI Shapefile");
    return limits;
}

unsigned long long GdalShapefileFeatureSource::locatorPayloadBytes() const
{
    return quint64(m_locators.built().capacity()) * sizeof(FeatureLocator);
}

} // namespace Vantrel::Viewer::FeatureSources
