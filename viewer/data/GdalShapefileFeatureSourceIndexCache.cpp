// The ".pgidx" cache file: the core R-tree's header and nodes with the
// locator table in between and a checksum at the end, valid for one size
// and modification time of the files the source reads.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/RTreeFileBytes.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "viewer/data/FeatureSourcePaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Core::Spatial::RTree::RTreeFileIndex;
using Core::Spatial::RTree::RTreeIndexHeader;
using Core::Spatial::RTree::RTreeSpatialIndex;
using MappedReader = RTreeSpatialIndex::MappedReader;
using namespace Diagnostics;
using namespace Paths;
using namespace Core::Spatial::RTree::FileBytes;

namespace {

// 4: the file ends with a checksum of its bytes.
constexpr qint32 kIndexFileVersion = 4;
constexpr qint32 kLocatorBlockVersion = 2;
constexpr qint32 kMaxParts = 1000000;
constexpr qint32 kMaxPoints = 20000000;
// Smallest sizes on disk: a row without geometry, and a geometry record
// before its part starts and points.
constexpr qint64 kRowBytes = FeatureLocatorTable::storedRowBytes;
constexpr qint64 kGeometryHeaderBytes = 52;
constexpr qsizetype kWriteChunk = 1 << 20;

bool appendGeometryRecord(QByteArray& out, const GisFeatureGeometry& geometry)
{
    constexpr qsizetype maxCount = std::numeric_limits<qint32>::max();
    if (geometry.partStarts.size() > maxCount || geometry.points.size() > maxCount)
        return false;
    appendValue<qint32>(out, qint32(geometry.shapeType));
    appendExtent(out, geometry.extent);
    appendValue<qint32>(out, geometry.simplified ? 1 : 0);
    appendValue<qint32>(out, geometry.collapsedToPoint ? 1 : 0);
    appendValue<qint32>(out, qint32(geometry.partStarts.size()));
    appendValue<qint32>(out, qint32(geometry.points.size()));
    for (int start : geometry.partStarts)
        appendValue<qint32>(out, start);
    for (const GisShapePoint& point : geometry.points) {
        appendDouble(out, point.x());
        appendDouble(out, point.y());
    }
    return true;
}

bool writeAll(QFile& file, QByteArray& bytes)
{
    const bool ok = file.write(bytes) == bytes.size();
    bytes.clear();
    return ok;
}

bool rootRecordFollows(const MappedReader& reader)
{
    constexpr qint64 recordBytes = 37;
    constexpr qint64 leafEntryBytes = 36;
    MappedReader peek = reader;
    GisExtent box;
    quint8 leaf = 0;
    qint32 count = 0;
    if (!peek.readExtent(box) || !readValue(peek, leaf) || !readValue(peek, count) || count < 0)
        return false;
    const qint64 entryBytes = leaf != 0 ? leafEntryBytes : recordBytes;
    return qint64(count) * entryBytes <= remaining(peek);
}

bool rowInOrder(const FeatureLocator& row, const FeatureLocator* previous)
{
    return FeatureLocatorTable::followsInOrder(row.layerIndex, row.sequence, previous ? previous->layerIndex : 0,
                                               previous ? previous->sequence : -1);
}

// Whether `rowCount` rows without geometries follow: then they all have one
// size and can be read where they lie. An empty extent would leave its
// record without an index shape.
bool storedRowsValid(const MappedReader& reader, qint32 rowCount)
{
    return rowCount >= 0 && qint64(rowCount) * kRowBytes <= remaining(reader)
        && FeatureLocatorTable::storedRowsValid(reader.position, rowCount);
}

qint64 fileSizeOrZero(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace

QString GdalShapefileFeatureSource::spatialIndexCachePath() const
{
    const QFileInfo info(m_path);
    QString name = info.completeBaseName();
    if (name.isEmpty())
        name = info.fileName();
    if (name.isEmpty())
        return QString();
    if (m_sourceLayerIndex >= 0)
        name = QStringLiteral("%1.layer%2").arg(name, QString::number(m_sourceLayerIndex));
    return info.dir().filePath(name + QStringLiteral(".pgidx"));
}

RTreeIndexHeader GdalShapefileFeatureSource::spatialIndexHeader(int shapeCount) const
{
    RTreeIndexHeader header;
    header.setVersion(kIndexFileVersion);
    // Every file the dataset reads: a cache of a Shapefile or a folder stays
    // valid only while none of its files changed.
    const DatasetFilesKey& key = datasetFilesKey();
    header.setFileSize(key.size);
    header.setLastWriteTicks(key.time);
    header.setShapeCount(shapeCount);
    // A cache that does not match its own checksum is rebuilt, never read
    // in part: a flipped byte could otherwise drop features for good.
    header.setChecksummed(true);
    return header;
}

bool GdalShapefileFeatureSource::isPersistentSpatialIndexSupported() const
{
    // A dataset whose files cannot all be listed could not tell a changed
    // source from the one its cache was made from.
    return isPersistentSpatialIndexFormat() && datasetFilesKey().complete;
}

bool GdalShapefileFeatureSource::isPersistentSpatialIndexFormat() const
{
    if (m_path.isEmpty() || isCsvDataPath(m_path) || isSpreadsheetDataPath(m_path) || isGeoPackageDataPath(m_path)
        || isSqliteDataPath(m_path) || isGmlDataPath(m_path) || isGtfsDataPath(m_path) || isOsmDataPath(m_path))
        return false;
    return m_spatialIndexType == SpatialIndexType::RTree || m_spatialIndexType == SpatialIndexType::RTreeHilbert;
}

const DatasetFilesKey& GdalShapefileFeatureSource::datasetFilesKey() const
{
    // Taken before the table is read, so that a file changed during the
    // build leaves a cache the next open misses.
    if (!m_datasetFilesKey)
        m_datasetFilesKey = DatasetFilesKey::of(datasetForCurrentThread(), m_path);
    return *m_datasetFilesKey;
}

bool GdalShapefileFeatureSource::tryLoadSpatialIndexFromDisk()
{
    const QString cachePath = spatialIndexCachePath();
    QElapsedTimer timer;
    timer.start();
    const quint32 indexType = quint32(m_spatialIndexType);
    if (!isPersistentSpatialIndexSupported()) {
        writeIndexLifecycleRecord(QStringLiteral("load"), QStringLiteral("unsupported"), cachePath, indexType,
                                  timer.elapsed(), 0, 0, fileSizeOrZero(cachePath), QString());
        return false;
    }

    std::unique_ptr<Core::Spatial::ISpatialIndex> index = createSpatialIndex();
    auto* rtree = dynamic_cast<RTreeSpatialIndex*>(index.get());

    QString file = cachePath;
    const QFileInfo info(m_path);
    if (!info.fileName().isEmpty()) {
        QString wholeName = info.fileName();
        if (m_sourceLayerIndex >= 0)
            wholeName = QStringLiteral("%1.layer%2").arg(wholeName, QString::number(m_sourceLayerIndex));
        const QString second = info.dir().filePath(wholeName + QStringLiteral(".pgidx"));
        if (second != cachePath && !QFileInfo::exists(cachePath) && QFileInfo::exists(second))
            file = second;
    }

    // The reader decides the flag again; a miss must leave open's decision
    // for the rebuild that follows.
    const bool askedForGeometry = m_cacheLocatorGeometry;
    bool hit = false;
    std::shared_ptr<const void> mapping;
    if (rtree != nullptr && !file.isEmpty()) {
        // The file is searched where it lies: a view reads the entries and
        // rows of its own records, and neither a tree nor a shape per record
        // is built.
        auto fileIndex = std::make_unique<RTreeFileIndex>();
        hit = fileIndex->load(file, spatialIndexHeader(-1), [&](MappedReader& reader) -> qint64 {
            return readLocatorBlock(reader) && everyRowHasAnExtent() ? m_locators.size() : -1;
        });
        if (hit) {
            mapping = fileIndex->mapping();
            m_fileIndex = std::move(fileIndex);
        } else if (fileIndex->namesOtherIds()) {
            // Entries naming records the table lacks are left out by the tree.
            QList<GisShape*> shapes;
            std::shared_ptr<void> workspaceLease;
            hit = rtree->load(
                file, spatialIndexHeader(-1), shapes,
                [&](MappedReader& reader) { return readSpatialIndexMetadata(reader, shapes, workspaceLease); },
                mapping);
        }
        // Stored rows are read from the file as they are asked for.
        if (hit && m_locators.usesStoredRows())
            m_locators.keepMapping(std::move(mapping));
    }

    const qint64 bytes = file.isEmpty() ? 0 : fileSizeOrZero(file);
    const QString status = hit ? QStringLiteral("hit") : QStringLiteral("miss");
    // A file index has one entry per row where a tree has an index shape.
    const qint64 shapeCount = m_fileIndex ? m_locators.size() : qint64(m_indexShapes.size());
    writeIndexLifecycleRecord(QStringLiteral("load"), status, file, indexType, timer.elapsed(), m_locators.size(),
                              shapeCount, bytes, QString());
    writeSourceDiagnostic(m_path, QStringLiteral("spatial_index.load"),
                          QStringLiteral("status=%1;cachePath=%2;bytes=%3;locatorCount=%4;shapeCount=%5;"
                                         "cacheGeometry=%6")
                              .arg(status, file, QString::number(bytes), QString::number(m_locators.size()),
                                   QString::number(shapeCount), boolText(m_cacheLocatorGeometry)),
                          timer.elapsed());

    if (!hit) {
        m_cacheLocatorGeometry = askedForGeometry;
        m_locators.clear();
        releaseSpatialIndex();
        m_extent = GisExtent();
        m_shapeType = GisShapeType::None;
        m_featureCount = 0;
        return false;
    }
    if (!m_fileIndex)
        m_spatialIndex = std::move(index);
    m_usesFeatureLocatorTable = true;
    return true;
}

bool GdalShapefileFeatureSource::readSpatialIndexMetadata(MappedReader& reader, QList<GisShape*>& shapes,
                                                          std::shared_ptr<void>& lease)
{
    if (!readLocatorBlock(reader) || !createSpatialIndexShapesFromLocators(shapes, lease))
        return false;
    return shapes.size() == m_locators.size();
}

bool GdalShapefileFeatureSource::everyRowHasAnExtent() const
{
    // Stored rows are checked as they are taken.
    if (m_locators.usesStoredRows())
        return true;
    const QList<FeatureLocator>& rows = m_locators.built();
    return std::none_of(rows.cbegin(), rows.cend(), [](const FeatureLocator& row) { return row.extent.isEmpty(); });
}

bool GdalShapefileFeatureSource::readLocatorBlock(MappedReader& reader)
{
    qint32 version = 0;
    qint32 indexType = 0;
    qint32 rowCount = 0;
    qint32 shapeType = 0;
    GisExtent extent;
    qint32 storedCacheFlag = 0;
    if (!readValue(reader, version) || version != kLocatorBlockVersion || !readValue(reader, indexType)
        || indexType != qint32(m_spatialIndexType) || !readValue(reader, rowCount) || rowCount < 0
        || !readValue(reader, shapeType) || !reader.readExtent(extent) || !readValue(reader, storedCacheFlag))
        return false;
    // A count the remaining bytes cannot hold is a damaged file, refused
    // before anything is reserved for it.
    if (qint64(rowCount) * kRowBytes > remaining(reader))
        return false;

    m_locators.clear();
    releaseSpatialIndex();
    m_extent = extent;
    m_shapeType = GisShapeType(shapeType);
    m_featureCount = 0;

    // Rows without geometries all have one size: checked here, then read
    // where they lie when asked for. A table with geometries is read whole.
    qint64 geometriesRead = 0;
    if (storedRowsValid(reader, rowCount)) {
        m_locators.useStoredRows(reader.position, rowCount);
        reader.position += qint64(rowCount) * FeatureLocatorTable::storedRowBytes;
    } else if (!readLocatorRows(reader, rowCount, geometriesRead)) {
        return false;
    }

    // The block must end where the tree's root record begins: a root whose
    // entries cannot fit the rest of the file means the rows above were not
    // the sizes their counts said.
    if (!rootRecordFollows(reader))
        return false;

    const bool storedFlag = storedCacheFlag != 0;
    if (m_cacheLocatorGeometry && !m_geometryCacheAdmission) {
        if (!storedFlag || geometriesRead != rowCount)
            return false;
    } else {
        m_cacheLocatorGeometry = storedFlag && geometriesRead > 0;
    }
    m_featureCount = std::int32_t(m_locators.size());
    return true;
}

bool GdalShapefileFeatureSource::readLocatorRows(MappedReader& reader, qint32 rowCount, qint64& geometriesRead)
{
    reserveLocators(rowCount);
    QList<FeatureLocator>& rows = m_locators.built();
    for (qint32 row = 0; row < rowCount; ++row) {
        FeatureLocator locator;
        qint32 cachedFlag = 0;
        if (!FeatureLocatorTable::readStoredRow(reader, locator, cachedFlag))
            return false;

        if (cachedFlag != 0) {
            GisFeatureGeometry geometry;
            qint32 geometryType = 0;
            qint32 simplified = 0;
            qint32 collapsed = 0;
            qint32 partCount = 0;
            qint32 pointCount = 0;
            if (!readValue(reader, geometryType) || !reader.readExtent(geometry.extent)
                || !readValue(reader, simplified) || !readValue(reader, collapsed) || !readValue(reader, partCount)
                || !readValue(reader, pointCount))
                return false;
            geometry.shapeType = GisShapeType(geometryType);
            geometry.simplified = simplified != 0;
            geometry.collapsedToPoint = collapsed != 0;
            // A geometry with points has at least one part; a damaged count
            // would otherwise leave the feature out of every query for good.
            if (partCount < 1 || partCount > kMaxParts || pointCount < 1 || pointCount > kMaxPoints)
                return false;
            if (qint64(partCount) * 4 + qint64(pointCount) * 16 > remaining(reader))
                return false;

            bool admitted = true;
            if (m_geometryCacheAdmission) {
                geometry.memoryLease =
                    m_geometryCacheAdmission(geometryCacheBytes(quint64(partCount), quint64(pointCount)));
                admitted = geometry.memoryLease != nullptr;
            }
            if (admitted) {
                geometry.partStarts.reserve(partCount);
                geometry.points.reserve(pointCount);
            }
            qint32 previousStart = 0;
            for (qint32 part = 0; part < partCount; ++part) {
                qint32 start = 0;
                // Readers index points by these: they must stay inside the
                // point list and in order.
                if (!readValue(reader, start) || start < previousStart || start >= pointCount
                    || (part == 0 && start != 0))
                    return false;
                previousStart = start;
                if (admitted)
                    geometry.partStarts.append(start);
            }
            for (qint32 point = 0; point < pointCount; ++point) {
                double x = 0;
                double y = 0;
                if (!reader.readDouble(x) || !reader.readDouble(y))
                    return false;
                if (admitted)
                    geometry.points.append(GisShapePoint(x, y));
            }
            ++geometriesRead;
            if (admitted) {
                locator.cachedGeometry = std::make_shared<const GisFeatureGeometry>(std::move(geometry));
                locator.hasCachedGeometry = true;
            }
        }

        if (!rowInOrder(locator, rows.isEmpty() ? nullptr : &rows.constLast()))
            return false;
        rows.append(std::move(locator));
    }
    return true;
}

void GdalShapefileFeatureSource::trySaveSpatialIndexToDisk() const
{
    const QString cachePath = spatialIndexCachePath();
    QElapsedTimer timer;
    timer.start();
    const quint32 indexType = quint32(m_spatialIndexType);
    const qint64 locatorCount = m_locators.size();
    const qint64 shapeCount = qint64(m_indexShapes.size());
    const auto record = [&](const QString& status, const QString& error) {
        writeIndexLifecycleRecord(QStringLiteral("save"), status, cachePath, indexType, timer.elapsed(),
                                  locatorCount, shapeCount, fileSizeOrZero(cachePath), error);
    };
    const auto* rtree = dynamic_cast<const RTreeSpatialIndex*>(m_spatialIndex.get());
    if (!isPersistentSpatialIndexSupported() || rtree == nullptr || cachePath.isEmpty()) {
        record(QStringLiteral("skipped"), QString());
        return;
    }
    if (!rtree->isBuilt()) {
        record(QStringLiteral("skipped"), QStringLiteral("not_built"));
        return;
    }

    const auto failed = [&](const QString& error) {
        record(QStringLiteral("failed"), error);
        writeSourceDiagnostic(m_path, QStringLiteral("spatial_index.save"),
                              QStringLiteral("status=failed;cachePath=%1;bytes=%2;locatorCount=%3;shapeCount=%4;"
                                             "error=%5")
                                  .arg(cachePath, QString::number(fileSizeOrZero(cachePath)),
                                       QString::number(locatorCount), QString::number(shapeCount), error),
                              timer.elapsed());
    };
    try {
        // The core writes through QSaveFile: a file another source has
        // mapped is replaced, never rewritten in place.
        rtree->save(cachePath, spatialIndexHeader(int(shapeCount)),
                    [this](QFile& file) { return writeSpatialIndexMetadata(file); });
        record(QStringLiteral("saved"), QString());
        writeSourceDiagnostic(m_path, QStringLiteral("spatial_index.save"),
                              QStringLiteral("status=saved;cachePath=%1;bytes=%2;locatorCount=%3;shapeCount=%4;"
                                             "cacheGeometry=%5")
                                  .arg(cachePath, QString::number(fileSizeOrZero(cachePath)),
                                       QString::number(locatorCount), QString::number(shapeCount),
                                       boolText(m_cacheLocatorGeometry)),
                              timer.elapsed());
    } catch (const std::exception& error) {
        failed(QString::fromUtf8(error.what()));
    } catch (...) {
        failed(QStringLiteral("unknown"));
    }
}

bool GdalShapefileFeatureSource::writeSpatialIndexMetadata(QFile& file) const
{
    QByteArray bytes;
    bytes.reserve(kWriteChunk + 4096);
    appendValue<qint32>(bytes, kLocatorBlockVersion);
    appendValue<qint32>(bytes, qint32(m_spatialIndexType));
    appendValue<qint32>(bytes, qint32(quint32(quint64(m_locators.size()))));
    appendValue<qint32>(bytes, qint32(m_shapeType));
    appendExtent(bytes, m_extent);
    appendValue<qint32>(bytes, m_cacheLocatorGeometry ? 1 : 0);
    for (qsizetype row = 0; row < m_locators.size(); ++row) {
        const FeatureLocator locator = m_locators.at(row);
        // A row has a fixed size: stored in place, not appended value by value.
        const qsizetype at = bytes.size();
        bytes.resize(at + kRowBytes);
        char* out = bytes.data() + at;
        out = storeValue<qint32>(out, locator.layerIndex);
        out = storeValue<qint64>(out, locator.fid);
        out = storeValue<qint32>(out, locator.sequence);
        out = storeExtent(out, locator.extent);
        out = storeValue<qint32>(out, qint32(locator.shapeType));
        storeValue<qint32>(out, locator.hasCachedGeometry ? 1 : 0);
        if (locator.hasCachedGeometry && !appendGeometryRecord(bytes, locator.geometry()))
            return false;
        if (bytes.size() >= kWriteChunk && !writeAll(file, bytes))
            return false;
    }
    return bytes.isEmpty() || writeAll(file, bytes);
}

} // namespace Vantrel::Viewer::FeatureSources
