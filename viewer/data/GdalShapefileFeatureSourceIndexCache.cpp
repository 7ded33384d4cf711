// The ".pgidx" cache file: the core R-tree's header and nodes with the
// locator table in between and a checksum at the end, valid for one size
// and modification time of the files the source reads.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ExtentChecks.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/RTreeFileBytes.h"
#include "core/spatial/index/RTreeFileChecks.h"
#include "core/spatial/index/RTreeFileMapping.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/SpatialIndexCacheNames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <gdal_priv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <functional>
#include <memory>
#include <limits>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;
using Core::Spatial::SpatialIndexType;
using Core::Spatial::RTree::RTreeFileChecks;
using Core::Spatial::RTree::RTreeFileIndex;
using Core::Spatial::RTree::RTreeFileMapping;
using Core::Spatial::RTree::RTreeIndexHeader;
using Core::Spatial::RTree::RTreeSpatialIndex;
using MappedReader = RTreeSpatialIndex::MappedReader;
using namespace Diagnostics;
using namespace Paths;
using namespace Core::Spatial::RTree::FileBytes;

namespace {

// A TopoJSON dataset parses its whole file when it opens and then holds every
// geometry: a cache file of them would only read them a second time.
bool parsesWholeFileOnOpen(GDALDataset* dataset)
{
    GDALDriver* driver = dataset != nullptr ? dataset->GetDriver() : nullptr;
    return driver != nullptr && EQUAL(driver->GetDescription(), "TopoJSON");
}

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
// The locator block's fixed head: version, index type, row count, shape
// type, extent and the geometry-caching flag.
constexpr qint64 kLocatorHeadBytes = 52;
// Cached points and part starts are decoded from the dataset's own
// coordinates: a Shapefile stores a point in the 16 bytes the cache spends
// on it (20 with a part start of its own), text in a few characters per
// coordinate. Eight bytes of cache per byte of data covers text of two and
// a half characters a point.
constexpr qint64 kGeometryRoomPerDataByte = 8;
// A compressed container (a KMZ, a zipped Shapefile) holds more than its
// size: deflate shrinks coordinate text some ten times over.
constexpr qint64 kCompressedExpansion = 16;

// The locator block's fixed head.
struct LocatorHead {
    qint32 version = 0;
    qint32 indexType = 0;
    qint32 rowCount = 0;
    qint32 shapeType = 0;
    GisExtent extent;
    qint32 cacheFlag = 0;
};

// False when the head is short or not one a source of `indexType` reads.
bool readLocatorHead(MappedReader& reader, qint32 indexType, LocatorHead& head)
{
    return readValue(reader, head.version) && head.version == kLocatorBlockVersion
        && readValue(reader, head.indexType) && head.indexType == indexType && readValue(reader, head.rowCount)
        && head.rowCount >= 0 && readValue(reader, head.shapeType) && reader.readExtent(head.extent)
        && readValue(reader, head.cacheFlag);
}

// Features read before each layer's last row that got no row themselves: a
// row's sequence counts every feature its layer read before it. Rows are in
// (layer, sequence) order, so each layer's last row is found by bisection.
qint64 featuresWithoutRowBeforeLastRows(const FeatureLocatorTable& rows)
{
    const qsizetype size = rows.size();
    qint64 missing = 0;
    for (qsizetype first = 0; first < size;) {
        const std::int32_t layer = rows.at(first).layerIndex;
        qsizetype last = first;
        for (qsizetype high = size - 1; last < high;) {
            const qsizetype middle = last + (high - last + 1) / 2;
            if (rows.at(middle).layerIndex == layer)
                last = middle;
            else
                high = middle - 1;
        }
        missing += qint64(rows.at(last).sequence) + 1 - (last - first + 1);
        first = last + 1;
    }
    return missing;
}

// The leaf entries met in a cache file: each row exactly once.
// Safe with one thread per part: each part marks ids of its own.
class EntryTally {
public:
    void reset(qsizetype rows)
    {
        m_rows = rows;
        for (Part& part : m_parts)
            part = Part();
    }
    // The ids of `count` entries, 36 bytes apart from `entries`: false when
    // one is out of range.
    bool take(int part, const unsigned char* entries, qint32 count)
    {
        Part& own = m_parts[std::size_t(part)];
        if (own.bits.empty())
            own.bits.assign(std::size_t((m_rows + 63) / 64), 0);
        for (qint32 i = 0; i < count; ++i) {
            const qint32 id = qFromLittleEndian<qint32>(entries + qint64(i) * leafEntryBytes);
            if (id < 0 || id >= m_rows)
                return false;
            own.bits[std::size_t(id) >> 6] |= quint64(1) << (id & 63);
        }
        own.taken += count;
        return true;
    }
    // As many entries as rows, and as many ids: each row's once.
    bool complete() const
    {
        qsizetype taken = 0;
        for (const Part& part : m_parts)
            taken += part.taken;
        if (taken != m_rows)
            return false;
        qsizetype marked = 0;
        for (std::size_t word = 0; word < std::size_t((m_rows + 63) / 64); ++word) {
            quint64 bits = 0;
            for (const Part& part : m_parts)
                bits |= part.bits.empty() ? 0 : part.bits[word];
            marked += std::popcount(bits);
        }
        return marked == m_rows;
    }

private:
    struct Part {
        std::vector<quint64> bits;
        qsizetype taken = 0;
    };
    std::array<Part, RTreeFileChecks::maxLeafParts> m_parts;
    qsizetype m_rows = 0;
};

qint64 saturatingAdd(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

// The rows of the layers read when GDAL knows each layer's count, else -1.
qint64 knownRowCount(const FeatureLocatorTable::RowLimits& limits)
{
    qint64 rows = 0;
    for (qint64 count : limits.featureCounts) {
        if (count <= 0)
            return -1;
        rows = saturatingAdd(rows, count);
    }
    return limits.featureCounts.empty() ? -1 : rows;
}

qint64 saturatingProduct(qint64 a, qint64 b)
{
    return b != 0 && a > std::numeric_limits<qint64>::max() / b ? std::numeric_limits<qint64>::max() : a * b;
}

bool isCompressedContainer(const QString& path)
{
    static const QStringList suffixes = {QStringLiteral("kmz"), QStringLiteral("zip"), QStringLiteral("shz"),
                                         QStringLiteral("gz")};
    return suffixes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

// What a good cache of a dataset can hold: its rows, and the bytes its
// cached geometries may take. Only the files that hold geometries count:
// attributes and indexes beside them (a Shapefile's .dbf, .shx) never
// make a cache larger. The writer asks `admits` of what it would save and
// the reader of what a file says, so a saved cache is one the next open takes.
struct CacheRoom {
    qint64 rows = 0;
    bool rowsKnown = false;
    qint64 geometryDataBytes = 0;

    CacheRoom(const FeatureLocatorTable::RowLimits& limits, const DatasetFilesKey& key, const QString& path)
    {
        geometryDataBytes =
            saturatingProduct(key.geometryBytes, isCompressedContainer(path) ? kCompressedExpansion : 1);
        const qint64 known = knownRowCount(limits);
        rowsKnown = known >= 0;
        rows = std::min<qint64>(rowsKnown ? known : std::numeric_limits<qint32>::max(),
                                std::numeric_limits<qint32>::max());
    }
    qint64 geometryBytes(qint64 rowCount) const
    {
        return saturatingAdd(rowCount * kGeometryHeaderBytes,
                             saturatingProduct(geometryDataBytes, kGeometryRoomPerDataByte));
    }
    // Whether a cache of `rowCount` rows whose cached geometries take
    // `geometryBytes`, written with `cacheFlag`, fits. Where GDAL does not
    // know the count, the data's size bounds nothing (a DXF's block inserts
    // make many features of few bytes): the rows are the cache's own word,
    // taken only from a file that holds every byte it is long
    // (`wholeOnDisk`), so that reading it allocates no more than it holds.
    bool admits(qint64 rowCount, qint64 geometryBytes, bool cacheFlag, bool wholeOnDisk) const
    {
        if (rowCount < 0 || rowCount > rows || (!rowsKnown && !wholeOnDisk))
            return false;
        if (geometryBytes == 0)
            return true;
        return geometryBytes > 0 && cacheFlag && geometryBytes <= this->geometryBytes(rowCount);
    }
};

// The bytes of the tree a build makes over `rows` records: its node
// records and one leaf entry per record.
qint64 builtTreeBytes(const RTreeSpatialIndex& tree, qint64 rows)
{
    return tree.builtNodeCount(rows) * recordBytes + rows * leafEntryBytes;
}

// A cache's size but for its cached geometries, which is fixed by its row
// count: the header, the locator head, the rows, the tree and the trailer.
qint64 layoutBytes(const RTreeSpatialIndex& tree, qint64 rows)
{
    return headerBytes + kLocatorHeadBytes + rows * kRowBytes + builtTreeBytes(tree, rows)
        + RTreeFileMapping::trailerBytes;
}

qint64 geometryRecordBytes(const GisFeatureGeometry& geometry)
{
    return kGeometryHeaderBytes + 4 * qint64(geometry.partStarts.size()) + 16 * qint64(geometry.points.size());
}

// The bytes the cached geometries of built rows take in a cache file. Rows
// read in place from a cache never hold geometries.
qint64 cachedGeometryBytes(const QList<FeatureLocator>& rows)
{
    qint64 bytes = 0;
    for (const FeatureLocator& row : rows) {
        if (row.hasCachedGeometry)
            bytes = saturatingAdd(bytes, geometryRecordBytes(row.geometry()));
    }
    return bytes;
}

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

bool rowInOrder(const FeatureLocator& row, const FeatureLocator* previous)
{
    return FeatureLocatorTable::followsInOrder(row.layerIndex, row.sequence, previous ? previous->layerIndex : 0,
                                               previous ? previous->sequence : -1);
}

// Whether `rowCount` rows without geometries follow: then they all have one
// size and can be read where they lie. An empty extent would leave its
// record without an index shape.
bool storedRowsValid(const MappedReader& reader, qint32 rowCount, const FeatureLocatorTable::RowLimits& limits,
                     GisExtent& extent, quint64& boxSum)
{
    return rowCount >= 0 && qint64(rowCount) * kRowBytes <= remaining(reader)
        && FeatureLocatorTable::storedRowsValid(reader.position, rowCount, limits, extent, &boxSum);
}

qint64 fileSizeOrZero(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace

QString GdalShapefileFeatureSource::spatialIndexCachePath() const
{
    return SpatialIndexCacheNames(m_path, m_sourceLayerIndex).first();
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
    return isPersistentSpatialIndexFormat() && !parsesWholeFileOnOpen(datasetForCurrentThread())
        && datasetFilesKey().complete;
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
    // Where GDAL cannot count the rows, the cache's count is its own word:
    // only the bytes tell this file from another of the same size and time.
    if (!m_datasetFilesKey) {
        GDALDataset* dataset = datasetForCurrentThread();
        m_datasetFilesKey = DatasetFilesKey::of(dataset, m_path, knownRowCount(storedRowLimits(dataset)) < 0);
    }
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

    // The base name's cache first, then the whole file name's: a folder
    // with roads.shp and roads.geojson keeps one of each.
    const SpatialIndexCacheNames names(m_path, m_sourceLayerIndex);
    // The reader decides the flag again; a miss must leave open's decision
    // for the rebuild that follows.
    const bool askedForGeometry = m_cacheLocatorGeometry;
    QString file = cachePath;
    bool hit = false;
    std::unique_ptr<Core::Spatial::ISpatialIndex> index;
    for (const QString& candidate : names.loadCandidates()) {
        file = candidate;
        m_cacheLocatorGeometry = askedForGeometry;
        index = createSpatialIndex();
        hit = loadSpatialIndexCacheFile(candidate, *index);
        if (hit)
            break;
        m_locators.clear();
        releaseSpatialIndex();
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

bool GdalShapefileFeatureSource::loadSpatialIndexCacheFile(const QString& file, Core::Spatial::ISpatialIndex& index)
{
    auto* rtree = dynamic_cast<RTreeSpatialIndex*>(&index);
    if (rtree == nullptr)
        return false;
    bool hit = false;
    std::shared_ptr<const void> mapping;
    // What a good cache of this dataset holds, checked by both readers
    // below in the pass that reads the file: nothing another program
    // writes there may hide, move or invent a feature.
    GDALDataset* dataset = datasetForCurrentThread();
    const FeatureLocatorTable::RowLimits limits = storedRowLimits(dataset);
    const CacheRoom room(limits, datasetFilesKey(), m_path);
    EntryTally tally;
    RTreeFileChecks checks;
    checks.maxFileBytes = saturatingAdd(layoutBytes(*rtree, room.rows), room.geometryBytes(room.rows));
    checks.headBytes = kLocatorHeadBytes;
    // The row count fixes every part of the file but its cached
    // geometries, which take the rest, and only in a file that says it
    // holds some: a file that is not exactly that size (padded, sparse
    // or cut) is refused before its body is read.
    checks.acceptHead = [&](const unsigned char* bytes, qint64 size, qint64 fileBytes, qint64 heldBytes) {
        MappedReader reader(bytes, size);
        LocatorHead head;
        return readLocatorHead(reader, qint32(m_spatialIndexType), head)
            && room.admits(head.rowCount, fileBytes - layoutBytes(*rtree, head.rowCount), head.cacheFlag != 0,
                           heldBytes >= fileBytes);
    };
    // Each row's entry exactly once, and with the row's extent: the sum of
    // the entries' box words must be the rows' sum. Each leaf is checked as
    // it lies, not by a visit to the row of each of its entries.
    std::atomic<quint64> entrySum{0};
    checks.acceptLeafEntries = [&](const unsigned char* entries, qint32 count, int part) {
        if (!tally.take(part, entries, count))
            return false;
        const bool byValue = !m_locators.usesStoredRows();
        const FeatureLocatorTable::BoxWords& words = FeatureLocatorTable::boxWords();
        quint64 sum = 0;
        for (qint32 i = 0; i < count; ++i) {
            const unsigned char* entry = entries + qint64(i) * leafEntryBytes;
            sum += words(qFromLittleEndian<qint32>(entry), entry + sizeof(qint32), byValue);
        }
        entrySum.fetch_add(sum, std::memory_order_relaxed);
        return true;
    };
    checks.leafEntriesConcurrently = true;
    checks.acceptTree = [&] { return tally.complete() && entrySum.load() == m_locators.boxSum(); };
    checks.nestedBoxes = true;
    checks.wholeBody = true;
    // The rows end where the tree a build makes over them begins.
    const auto treeFollows = [&](const MappedReader& reader) {
        return remaining(reader) == builtTreeBytes(*rtree, m_locators.size());
    };

    // The file is searched where it lies in memory: a view reads the
    // entries and rows of its own records, and neither a tree nor a
    // shape per record is built.
    auto fileIndex = std::make_unique<RTreeFileIndex>();
    hit = fileIndex->load(
        file, spatialIndexHeader(-1),
        [&](MappedReader& reader) -> qint64 {
            if (!readLocatorBlock(reader, limits) || !treeFollows(reader) || !everyRowHasAnExtent())
                return -1;
            tally.reset(m_locators.size());
            entrySum.store(0);
            return m_locators.size();
        },
        checks);
    if (hit) {
        mapping = fileIndex->mapping();
        m_fileIndex = std::move(fileIndex);
    } else if (fileIndex->namesOtherIds()) {
        // Entries naming records the table lacks are left out by the
        // tree, unless the checks refuse them as they do here.
        QList<GisShape*> shapes;
        std::shared_ptr<void> workspaceLease;
        hit = rtree->load(
            file, spatialIndexHeader(-1), shapes,
            [&](MappedReader& reader) {
                if (!readSpatialIndexMetadata(reader, shapes, workspaceLease, limits) || !treeFollows(reader))
                    return false;
                tally.reset(m_locators.size());
                entrySum.store(0);
                return true;
            },
            mapping, checks);
    }
    // The cache keeps rows only: their sequences tell the features
    // without one, as they did when it was saved.
    if (hit)
        m_featuresWithoutGeometry = featuresWithoutRowBeforeLastRows(m_locators);
    // Stored rows are read from the file's bytes as they are asked for.
    if (hit && m_locators.usesStoredRows())
        m_locators.keepMapping(std::move(mapping));
    return hit;
}

bool GdalShapefileFeatureSource::readSpatialIndexMetadata(MappedReader& reader, QList<GisShape*>& shapes,
                                                          std::shared_ptr<void>& lease,
                                                          const FeatureLocatorTable::RowLimits& limits)
{
    if (!readLocatorBlock(reader, limits) || !createSpatialIndexShapesFromLocators(shapes, lease))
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

bool GdalShapefileFeatureSource::readLocatorBlock(MappedReader& reader, const FeatureLocatorTable::RowLimits& limits)
{
    LocatorHead head;
    if (!readLocatorHead(reader, qint32(m_spatialIndexType), head))
        return false;
    const qint32 rowCount = head.rowCount;
    // A count the remaining bytes cannot hold is a damaged file, refused
    // before anything is reserved for it.
    if (qint64(rowCount) * kRowBytes > remaining(reader))
        return false;

    m_locators.clear();
    releaseSpatialIndex();
    m_extent = head.extent;
    m_shapeType = GisShapeType(head.shapeType);
    m_featureCount = 0;

    // Rows without geometries all have one size: checked here, then read
    // where they lie when asked for. A table with geometries is read whole.
    qint64 geometriesRead = 0;
    GisExtent rowsExtent;
    quint64 boxSum = 0;
    if (storedRowsValid(reader, rowCount, limits, rowsExtent, boxSum)) {
        m_locators.useStoredRows(reader.position, rowCount, boxSum);
        reader.position += qint64(rowCount) * FeatureLocatorTable::storedRowBytes;
    } else if (!readLocatorRows(reader, rowCount, limits, geometriesRead, rowsExtent)) {
        return false;
    }
    // The source's extent is the union of its rows', as the build makes it.
    if (!Core::Spatial::Detail::sameExtent(rowsExtent, head.extent))
        return false;

    const bool storedFlag = head.cacheFlag != 0;
    if (m_cacheLocatorGeometry && !m_geometryCacheAdmission) {
        if (!storedFlag || geometriesRead != rowCount)
            return false;
    } else {
        m_cacheLocatorGeometry = storedFlag && geometriesRead > 0;
    }
    m_featureCount = std::int32_t(m_locators.size());
    return true;
}

bool GdalShapefileFeatureSource::readLocatorRows(MappedReader& reader, qint32 rowCount,
                                                 const FeatureLocatorTable::RowLimits& limits,
                                                 qint64& geometriesRead, GisExtent& extent)
{
    reserveLocators(rowCount);
    QList<FeatureLocator>& rows = m_locators.built();
    for (qint32 row = 0; row < rowCount; ++row) {
        FeatureLocator locator;
        qint32 cachedFlag = 0;
        if (!FeatureLocatorTable::readStoredRow(reader, locator, cachedFlag)
            || !limits.admits(locator.layerIndex, locator.fid, locator.sequence))
            return false;
        extent = extent.expand(locator.extent);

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
    if (const std::function<void()> write = spatialIndexSaveJob())
        write();
}

void GdalShapefileFeatureSource::startSpatialIndexSave()
{
    if (std::function<void()> write = spatialIndexSaveJob())
        m_indexCacheWriter.start(std::move(write));
}

std::function<void()> GdalShapefileFeatureSource::spatialIndexSaveJob() const
{
    const QString cachePath = SpatialIndexCacheNames(m_path, m_sourceLayerIndex).saveName();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const quint32 indexType = quint32(m_spatialIndexType);
    const qint64 locatorCount = m_locators.size();
    const qint64 shapeCount = qint64(m_indexShapes.size());
    const auto record = [cachePath, timer, indexType, locatorCount, shapeCount](const QString& status,
                                                                                const QString& error) {
        writeIndexLifecycleRecord(QStringLiteral("save"), status, cachePath, indexType, timer->elapsed(),
                                  locatorCount, shapeCount, fileSizeOrZero(cachePath), error);
    };
    const auto* rtree = dynamic_cast<const RTreeSpatialIndex*>(m_spatialIndex.get());
    if (!isPersistentSpatialIndexSupported() || rtree == nullptr || cachePath.isEmpty()) {
        record(QStringLiteral("skipped"), QString());
        return {};
    }
    if (!rtree->isBuilt()) {
        record(QStringLiteral("skipped"), QStringLiteral("not_built"));
        return {};
    }
    // A table GDAL could not read to the end would hide the damage from
    // every later open: the next open builds again and meets it again.
    if (!readFailure().atOpen.isEmpty()) {
        record(QStringLiteral("skipped"), QStringLiteral("read_failed"));
        return {};
    }
    // Nor one that would hide records without a usable geometry from the next
    // open: rows that draw nothing, or features without a row after a
    // layer's last row, which no sequence tells.
    if (m_recordsWithoutUsableGeometry > 0 || featuresWithoutRowBeforeLastRows(m_locators) != m_featuresWithoutGeometry) {
        record(QStringLiteral("skipped"), QStringLiteral("without_geometry"));
        return {};
    }
    // A cache the next open would refuse is not written at all: every open
    // would otherwise build and write it again.
    const CacheRoom room(storedRowLimits(datasetForCurrentThread()), datasetFilesKey(), m_path);
    if (!room.admits(locatorCount, cachedGeometryBytes(m_locators.built()), m_cacheLocatorGeometry, true)) {
        record(QStringLiteral("skipped"), QStringLiteral("too_large"));
        return {};
    }

    // Everything the write reads is fixed until the source closes, and
    // close waits for it; the header is worked out here, on the opening
    // thread, which owns the dataset it asks.
    const RTreeIndexHeader header = spatialIndexHeader(int(shapeCount));
    return [this, rtree, header, cachePath, timer, record, locatorCount, shapeCount] {
        const auto failed = [&](const QString& error) {
            record(QStringLiteral("failed"), error);
            writeSourceDiagnostic(m_path, QStringLiteral("spatial_index.save"),
                                  QStringLiteral("status=failed;cachePath=%1;bytes=%2;locatorCount=%3;"
                                                 "shapeCount=%4;error=%5")
                                      .arg(cachePath, QString::number(fileSizeOrZero(cachePath)),
                                           QString::number(locatorCount), QString::number(shapeCount), error),
                                  timer->elapsed());
        };
        try {
            // The core writes through QSaveFile: a file another source has
            // mapped is replaced, never rewritten in place.
            rtree->save(cachePath, header, [this](QFile& file) { return writeSpatialIndexMetadata(file); });
            record(QStringLiteral("saved"), QString());
            writeSourceDiagnostic(m_path, QStringLiteral("spatial_index.save"),
                                  QStringLiteral("status=saved;cachePath=%1;bytes=%2;locatorCount=%3;"
                                                 "shapeCount=%4;cacheGeometry=%5")
                                      .arg(cachePath, QString::number(fileSizeOrZero(cachePath)),
                                           QString::number(locatorCount), QString::number(shapeCount),
                                           boolText(m_cacheLocatorGeometry)),
                                  timer->elapsed());
        } catch (const std::exception& error) {
            failed(QString::fromUtf8(error.what()));
        } catch (...) {
            failed(QStringLiteral("unknown"));
        }
    };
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
