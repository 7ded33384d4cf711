#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "core/spatial/index/QuadTreeSpatialIndex.h"
#include "core/spatial/index/RTreeFileIndex.h"
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "core/spatial/index/SpatialIndexType.h"
#include "viewer/data/DatasetFilesKey.h"
#include "viewer/data/FeatureLocator.h"
#include "viewer/data/FeatureLocatorTable.h"
#include "viewer/data/GdalGeometryDecodeState.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRecord.h"
#include "viewer/data/GisFeatureRequest.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/data/IdleTaskThread.h"
#include "viewer/data/SpatialIndexPreparationState.h"
#include "vantrel.viewer_export.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class GDALDataset;
class OGRFeature;
class OGRGeometry;
class OGRLayer;
class QFile;

namespace Vantrel::Core::Shapes {
class GisShape;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Core::Spatial {
class ISpatialIndex;
} // namespace Vantrel::Core::Spatial

namespace Vantrel::Viewer::FeatureSources {

class FidRangeRead;
class GeoPackageRTreeBoxes;
struct LayerRowTable;
class ShapefileRingRecords;
struct ThreadDatasetTable;

// A feature source over any vector dataset GDAL opens (the name is
// historical). Readers on many threads at once each read through their own
// GDAL dataset; open, close, releaseResources and destruction run on one
// thread while nobody reads. The members' layout is shared with the globe
// library, which links this class.
class VANTREL_VIEWER_EXPORT GdalShapefileFeatureSource : public GisFeatureSource {
public:
    // Takes a byte count and returns a lease that pays for it, or null to refuse.
    using MemoryAdmissionFunction = std::function<std::shared_ptr<void>(unsigned long long)>;

    // Paged reading of the records of a window or of several regions. Used by
    // one thread at a time; never keeps its source alive.
    class VANTREL_VIEWER_EXPORT QueryCursor {
    public:
        struct Page {
            QList<int> recordIds;
            unsigned long long scanned = 0;
            bool exhausted = false;
            bool valid = true;
            bool cancelled = false;
            std::int32_t regionIndex = -1;
            bool regionComplete = false;
        };

        QueryCursor();
        QueryCursor(QueryCursor&& other) noexcept;
        QueryCursor& operator=(QueryCursor&& other) noexcept;
        QueryCursor(const QueryCursor&) = delete;
        QueryCursor& operator=(const QueryCursor&) = delete;
        ~QueryCursor();

        Page readPage(unsigned long long maximumIds, unsigned long long maximumScanned,
                      const std::function<bool()>& cancel);

    private:
        friend class GdalShapefileFeatureSource;

        bool cancellationRequested(const std::function<bool()>& cancel) const;
        void readScanPage(Page& page, unsigned long long maximumIds, unsigned long long maximumScanned,
                          const std::function<bool()>& cancel);
        // False when the page is final: invalid, or no region cursor could be made.
        bool readUnionPage(Page& page, unsigned long long maximumIds, unsigned long long maximumScanned,
                           const std::function<bool()>& cancel);
        void swapState(QueryCursor& other) noexcept;

        const GdalShapefileFeatureSource* m_source = nullptr;
        std::weak_ptr<int> m_openToken;
        Core::Shapes::GisExtent m_extent;
        Core::Spatial::RTree::RTreeSpatialIndex::SearchCursor m_rtreeCursor;
        Core::Spatial::QuadTree::QuadTreeSpatialIndex::SearchCursor m_quadTreeCursor;
        Core::Spatial::RTree::RTreeFileIndex::SearchCursor m_fileCursor;
        QList<Core::Shapes::GisExtent> m_regions;
        std::unique_ptr<QueryCursor> m_regionCursor;
        qint64 m_regionIndex = 0;
        bool m_unionMode = false;
        bool m_stopAtRegionEnd = false;
        bool m_scanRegions = false;
        qint64 m_scanPosition = 0;
        bool m_useIndexCursor = false;
        bool m_useQuadTreeCursor = false;
        bool m_useFileCursor = false;
        bool m_cancelled = false;
    };

    // Holds one read transaction on the calling thread's dataset while it
    // lives (SQLite-based files only): reads by id then take the file lock
    // once instead of once per record. A run nested on the same dataset
    // adds nothing. Lives on one thread, inside the source's lifetime.
    class VANTREL_VIEWER_EXPORT ReadRun {
    public:
        explicit ReadRun(const GdalShapefileFeatureSource& source);
        ~ReadRun();
        ReadRun(const ReadRun&) = delete;
        ReadRun& operator=(const ReadRun&) = delete;

    private:
        GDALDataset* m_dataset = nullptr;
        const GDALDataset* m_outer = nullptr;
    };

    // While it lives on the calling thread, reads of geometries alone
    // (readGeometryAndAttributes without a row) of `recordIds`, asked in
    // their order, come through one ranged read of a GeoPackage table that
    // skips every attribute field, as batches of geometries do. Changes
    // nothing for other sources or for ids that are not a close ascending
    // run. Lives on one thread, inside the source's lifetime; no other read
    // of the source on that thread may come between.
    class VANTREL_VIEWER_EXPORT GeometryRun {
    public:
        GeometryRun(const GdalShapefileFeatureSource& source, const QList<int>& recordIds);
        // The same for reads with their rows (readGeometryAndAttributes with
        // a row): one ranged read that keeps every field.
        struct WithRows {};
        GeometryRun(const GdalShapefileFeatureSource& source, const QList<int>& recordIds, WithRows);
        ~GeometryRun();
        GeometryRun(const GeometryRun&) = delete;
        GeometryRun& operator=(const GeometryRun&) = delete;

    private:
        friend class GdalShapefileFeatureSource;
        GeometryRun(const GdalShapefileFeatureSource& source, const QList<int>& recordIds, bool rows);

        const GdalShapefileFeatureSource* m_source = nullptr;
        std::unique_ptr<FidRangeRead> m_range;
        bool m_rows = false;
        GeometryRun* m_outer = nullptr;
    };

    struct BatchReadSnapshot {
        unsigned long long featuresRead = 0;
        unsigned long long seeks = 0;
        unsigned long long rewinds = 0;
    };

    // Reads of a damaged file end where GDAL fails: `count` reads have
    // failed since the open, the last with GDAL's `message`. What was read
    // before a failure stays delivered. `atOpen` is the first failure of the
    // open's own reading of the dataset (its locator table), which left
    // records out of every later answer; empty when that read went through.
    struct ReadFailure {
        unsigned long long count = 0;
        QString message;
        QString atOpen;
    };

    struct GeometryCacheSnapshot {
        unsigned long long hits = 0;
        unsigned long long misses = 0;
        unsigned long long stores = 0;
        std::int32_t entries = 0;
        std::int32_t cost = 0;
        std::int32_t maxCost = 0;
    };

    // Touches no file and calls no callback. A negative layer index reads the
    // first layer. Any callback may be empty.
    GdalShapefileFeatureSource(QString path, Core::Spatial::SpatialIndexType spatialIndexType, bool useSpatialIndex,
                               std::function<void(int)> progress,
                               std::function<void(SpatialIndexPreparationState)> indexState,
                               std::function<bool()> cancel, std::int32_t sourceLayerIndex);
    GdalShapefileFeatureSource(const GdalShapefileFeatureSource&) = delete;
    GdalShapefileFeatureSource& operator=(const GdalShapefileFeatureSource&) = delete;
    ~GdalShapefileFeatureSource() override;

    // Opens or reopens on the calling thread, which also runs the callbacks.
    // False with state Failed when the dataset or its layer cannot be opened,
    // false with state Cancelled when cancellation stops it.
    bool open() override;
    // A dataset of this source's path that another reader has just opened
    // (a layer's metadata open), used by the next open as its own thread's
    // dataset instead of opening the file again. Only before open.
    void setOpenedDataset(std::shared_ptr<GDALDataset> dataset);
    // GDAL's count of the same layers, as that reader has just read it
    // without a forced scan: the next open takes it instead of asking GDAL
    // again, which for a view is a scan. Only before open.
    void setOpenedFeatureCount(qint64 count);
    // Whether that reader left its extent to this source: an open that
    // reads no rows then asks GDAL for it, scanning where GDAL must.
    void setExtentWanted(bool wanted);
    // Whether open leaves the index cache file it writes to a background
    // thread of idle priority (so that a first frame drawn right after open
    // does not wait for it) instead of writing it before it returns. Its
    // save record follows the file. Close waits for the write.
    void setIndexCacheWriteDeferred(bool deferred);
    // Waits for a deferred index cache write, if one is under way.
    void finishIndexCacheWrite();
    // Whether open keeps the index cache write it would do until
    // releaseIndexCacheWrite, for a reader that may still refuse the layer
    // (for its size, say) and then leaves nothing beside the file. Close
    // drops a write still held. Only before open.
    void setIndexCacheWriteHeld(bool held);
    // Writes (or, deferred, starts writing) the cache file open held back;
    // nothing when none is held.
    void releaseIndexCacheWrite();
    bool isOpen() const override;
    void releaseResources() override;
    QString path() const override;
    Core::Shapes::GisShapeType shapeType() const override;
    Core::Shapes::GisExtent extent() const override;
    int featureCount() const override;
    QList<int> query(const GisFeatureRequest& request) const override;
    QList<int> query(const Core::Shapes::GisExtent& extent) const override;

    // The records a query reads through GDAL's spatial filter, handed on as
    // a read of each by id with `request` gives them (the geometry, and the
    // row when `withAttributes`), so that a caller about to read them need
    // not read them again. `wanted` is asked first, so that records the
    // caller does not keep cost no decoding; records without a readable
    // geometry are not handed on.
    struct QueryReads {
        GisFeatureRequest request;
        bool withAttributes = false;
        std::function<bool(int)> wanted;
        std::function<void(int, GisFeatureGeometry&&, QMap<QString, QVariant>&&)> keep;
    };
    // query(request), handing records on to `reads` where the query reads them anyway.
    QList<int> query(const GisFeatureRequest& request, const QueryReads& reads) const;
    // query(request), stopped as soon as it holds more than `maximumIds` ids:
    // a caller that refuses larger answers needs no more. A list longer than
    // `maximumIds` need not hold every record.
    QList<int> queryAtMost(const GisFeatureRequest& request, qsizetype maximumIds) const;
    // True when the records query() gives for `regions` together are known,
    // without reading a feature, to be more than `count`: a GeoPackage's
    // R-tree holds more boxes than that inside one region, or inside regions
    // that do not meet, together. False tells nothing.
    bool regionsHoldMoreThan(const QList<Core::Shapes::GisExtent>& regions, qsizetype count) const;

    // Paged queries; null when the source is closed, has no locator table or
    // is being cancelled. The union form throws std::invalid_argument unless
    // it gets 1 to 128 regions.
    std::unique_ptr<QueryCursor> queryCursor(const GisFeatureRequest& request) const;
    std::unique_ptr<QueryCursor> queryUnionCursor(const QList<Core::Shapes::GisExtent>& regions) const;
    std::unique_ptr<QueryCursor> queryUnionCursor(const QList<Core::Shapes::GisExtent>& regions,
                                                  bool stopAtRegionEnd) const;
    std::unique_ptr<QueryCursor> queryUnionCursor(const QList<Core::Shapes::GisExtent>& regions,
                                                  bool stopAtRegionEnd, bool scanRegions) const;

    // Whether a read of one record by id may read the whole layer (a view of
    // an SQLite file): many records are then read in one pass, by a query's
    // own read (QueryReads) or readFeatureBatch.
    bool readsByIdThroughLayer() const;
    // True when `out` holds a geometry with content; otherwise `out` is not
    // to be used.
    bool readGeometry(int recordId, const GisFeatureRequest& request, GisFeatureGeometry& out) const;
    bool readGeometry(int recordId, GisFeatureGeometry& out) const;
    // readGeometry, then the fields attributes(recordId) gives into `row` when
    // given and the geometry was read. A source addressed by FID reads the
    // feature once for both and keeps neither in its caches: bulk readers such
    // as an import keep what they decode themselves, and filling the caches
    // only to clear them at close cost more than the reads.
    bool readGeometryAndAttributes(int recordId, const GisFeatureRequest& request, GisFeatureGeometry& out,
                                   QMap<QString, QVariant>* row) const;
    GisFeatureRecord record(int recordId) const;
    Core::Shapes::GisExtent recordExtent(int recordId) const;
    Core::Shapes::GisShapeType recordShapeType(int recordId) const;

    bool usesFeatureLocatorTable() const;
    SpatialIndexPreparationState spatialIndexState() const;
    bool isSpatialIndexReady() const;
    // The feature count when record ids are the dense rows of the locator table, else -1.
    int denseRecordCount() const;
    // The vector layer's row of a record: the position of its feature among
    // the features with a present, non-empty geometry, in reading order over
    // the source layers (the rows that layer edits and write-back address).
    // Record ids are locator rows or FIDs, so a FID-addressed source (a
    // GeoPackage's FIDs start at 1, a Shapefile's skip null shapes) maps
    // through a table read once per open. -1 for records without a row.
    int layerRowForRecord(int recordId) const;
    // The inverse: the record of a layer row, -1 when the source has none.
    int recordForLayerRow(int row) const;
    BatchReadSnapshot batchReadSnapshot() const;
    ReadFailure readFailure() const;
    // Of the features the open read for its locator table: those without a
    // present, non-empty geometry, which get no record, and the records whose
    // geometry has nothing to draw (a line of one vertex, a curve). Where the
    // open reads no features (a source addressed by FID), none and, for a
    // GeoPackage table, the records its R-tree holds no box for (a NULL or
    // empty geometry); otherwise 0.
    qint64 featuresWithoutGeometry() const;
    qint64 recordsWithoutUsableGeometry() const;
    GeometryCacheSnapshot geometryCacheSnapshot() const;

    // OGR geometry type (Z and M ignored) to the shape type of a record.
    static Core::Shapes::GisShapeType mapGeometryType(int ogrGeometryType);

    // Storage the locator table holds (rows it has room for × row size).
    unsigned long long locatorPayloadBytes() const;

    // Memory admission for what the source allocates in proportion to the
    // data. Only before open (or after releaseResources); a late call throws
    // std::logic_error and keeps the previous function.
    void setLocatorAdmission(MemoryAdmissionFunction admission);
    void setIndexShapeAdmission(MemoryAdmissionFunction admission);
    void setIndexWorkspaceAdmission(MemoryAdmissionFunction admission);
    void setRTreeNodeAdmission(MemoryAdmissionFunction admission);
    void setQuadTreeNodeAdmission(MemoryAdmissionFunction admission);
    void setGeometryCacheAdmission(MemoryAdmissionFunction admission);

    // Attribute values and rows; unknown records and fields give invalid
    // values or empty rows. Field names of single values ignore case.
    QVariant attributeValue(int recordId, const QString& name) const;
    QHash<QString, QVariant> attributes(int recordId) const;
    // Fills the value cache for one field in one sequential pass per layer.
    void prefetchAttributeValues(const QList<int>& recordIds, const QString& name) const;
    // Rows restricted to `names` (all fields when empty); the callback returns false to stop.
    bool readAttributeBatch(const QList<int>& recordIds, const QList<QString>& names,
                            const std::function<bool(int, const QHash<QString, QVariant>&)>& rowCallback) const;
    bool readAttributeOrdinalPage(int first, int count, const QList<QString>& names,
                                  const std::function<bool(int, const QHash<QString, QVariant>&)>& rowCallback) const;
    static bool readProviderAttributePage(GDALDataset* dataset, int layerIndex, int first, int count,
                                          const QList<QString>& names, const std::function<bool()>& cancel,
                                          const std::function<bool(long long, const QHash<QString, QVariant>&)>& rowCallback,
                                          bool* reachedEnd);
    int recordIdForProviderRow(int layerIndex, int row, long long fid) const;
    // Geometries (and rows when asked) of many records in one ordered pass per
    // layer. Without rows the pass may skip every attribute field: the
    // callback reads no rows of this source on the calling thread. The
    // geometry handed over lives for the call only (its lists may keep the
    // room of earlier records): a callback that keeps it copies its points.
    bool readFeatureBatch(const QList<int>& recordIds, const GisFeatureRequest& request, bool withAttributes,
                          const std::function<bool(int, const GisFeatureGeometry&, const QHash<QString, QVariant>&)>&
                              callback) const;

private:
    friend struct GdalShapefileFeatureSourceTestAccess;

    // query(request, reads), stopped once it holds more than `maximumIds` ids.
    QList<int> queryIds(const GisFeatureRequest& request, const QueryReads& reads, qsizetype maximumIds) const;
    // The R-tree counter of a GeoPackage layer, made at the first use after
    // an open (with the caller's dataset); null for any other source.
    std::shared_ptr<GeoPackageRTreeBoxes> rtreeBoxes(GDALDataset* dataset) const;

    void cacheAttributeValueForRecord(int recordId, const QString& name, const QVariant& value) const;
    bool cachedAttributeValueForRecord(int recordId, const QString& name, QVariant& out) const;
    void cacheAttributesForRecord(int recordId, const QHash<QString, QVariant>& row) const;
    bool cachedAttributesForRecord(int recordId, QHash<QString, QVariant>& out) const;
    // Visits the records in (layer, sequence) order, those of a layer whose
    // order changed since the open in its new one; the feature is only valid
    // during the call.
    bool visitFeatureBatch(const QList<int>& recordIds, const std::function<bool(int, OGRFeature*)>& visitor,
                           bool ignoreAttributeFields) const;

    // The calling thread's own dataset, opened on first use; null when it
    // cannot be opened or has no layer. Valid until the source closes.
    GDALDataset* datasetForCurrentThread() const;
    // Makes the handed-over dataset, if any, the calling thread's, and the
    // handed-over count the open's.
    void adoptOpenedDataset();
    bool isCancellationRequested() const;
    void reportIndexProgress(int percent) const;
    void setIndexState(SpatialIndexPreparationState state) const;
    void reportIndexState(SpatialIndexPreparationState state) const { setIndexState(state); }
    void close();
    // FID-addressed sources only: built on first use, dropped at close.
    std::shared_ptr<const LayerRowTable> layerRowTable() const;

    // Locator table, run-time spatial index and its cache file. Where the
    // FIDs are scanned, also notes whether they find the rows again.
    bool useFeatureLocatorTableForDataset(GDALDataset* dataset);
    // Whether the source builds its own spatial index, and so the table.
    bool wantsRuntimeSpatialIndex() const;
    bool shouldCacheLocatorGeometry(GDALDataset* dataset) const;
    // GDAL's count without a forced scan, asked once an open: a view's is a scan.
    qint64 expectedFeatureCount(GDALDataset* dataset) const;
    void buildFeatureLocatorTable(GDALDataset* dataset, bool cacheGeometry);
    bool tryLoadSpatialIndexFromDisk();
    void reserveLocators(qint64 count);
    std::unique_ptr<Core::Spatial::ISpatialIndex> createSpatialIndex() const;
    bool buildSpatialIndexFromLocators();
    bool createSpatialIndexShapesFromLocators(QList<Core::Shapes::GisShape*>& shapes, std::shared_ptr<void>& lease);
    // Deletes the index, then the shapes it points to, and their lease.
    void releaseSpatialIndex();
    void trySaveSpatialIndexToDisk() const;
    // trySaveSpatialIndexToDisk with the write left to m_indexCacheWriter.
    void startSpatialIndexSave();
    // The checks of a save, run now; the write itself, or an empty
    // function when the checks skipped it (and recorded so).
    std::function<void()> spatialIndexSaveJob() const;
    void configureGeometryCacheBudget();

    // The ".pgidx" cache file beside the source.
    QString spatialIndexCachePath() const;
    Core::Spatial::RTree::RTreeIndexHeader spatialIndexHeader(int shapeCount) const;
    bool isPersistentSpatialIndexSupported() const;
    // One cache file read into a fresh table and `index` (an R-tree); false
    // on a miss, which may leave a part of the table behind.
    bool loadSpatialIndexCacheFile(const QString& file, Core::Spatial::ISpatialIndex& index);
    // The format and index type alone, before the dataset's files are asked.
    bool isPersistentSpatialIndexFormat() const;
    // Listed and stat'ed once per open, on the opening thread.
    const DatasetFilesKey& datasetFilesKey() const;
    bool writeSpatialIndexMetadata(QFile& file) const;
    bool readSpatialIndexMetadata(Core::Spatial::RTree::RTreeSpatialIndex::MappedReader& reader,
                                  QList<Core::Shapes::GisShape*>& shapes, std::shared_ptr<void>& lease,
                                  const FeatureLocatorTable::RowLimits& limits);
    // The locator block alone: table, extent, shape type, feature count and
    // the geometry-caching flag; false when the block is refused, its rows
    // included (`limits`) and its extent not theirs.
    bool readLocatorBlock(Core::Spatial::RTree::RTreeSpatialIndex::MappedReader& reader,
                          const FeatureLocatorTable::RowLimits& limits);
    // Whether every row has an extent, as every row needs an index entry.
    bool everyRowHasAnExtent() const;
    // The locator block's rows read into the built table, geometries
    // included; `extent` becomes the union of their extents.
    bool readLocatorRows(Core::Spatial::RTree::RTreeSpatialIndex::MappedReader& reader, qint32 rowCount,
                         const FeatureLocatorTable::RowLimits& limits, qint64& geometriesRead,
                         Core::Shapes::GisExtent& extent);
    // What the dataset lets the rows of a cache file say (layers, sequences, FIDs).
    FeatureLocatorTable::RowLimits storedRowLimits(GDALDataset* dataset) const;

    // Geometry reading: the feature behind a record (owned by the caller),
    // single-flight decoding and the shared cache.
    OGRFeature* featureForRecord(GDALDataset* dataset, int recordId, OGRLayer** layer) const;
    // Records GDAL's last error as a read failure (and logs it) when a read
    // that came back empty-handed ended in one; GDAL's error state must have
    // been reset before that read.
    void noteReadFailure() const;
    // Records `message` as a read failure and logs it (once while it stays the same).
    void noteReadFailure(const QString& message) const;
    // Records as a read failure that the dataset no longer holds what the
    // open found: feature `fid` is not where the source's records put it.
    void noteSourceChanged(qint64 fid) const;
    // False, and said as a read failure, once another program changed the
    // index cache's bytes under the source before it could copy them (the
    // process was stopped for longer than the kernel waits for a lease):
    // what was read from them since the open is not to be trusted.
    bool indexCacheIntact() const;
    // Whether the keys of a layer whose FIDs the open read (a view) hold
    // other than integers since: looked at again only after another
    // connection committed a change, as SQLite's data version tells.
    bool keysChanged(GDALDataset* dataset, OGRLayer* layer) const;
    // The layer whose FIDs are the record ids of a source without a locator table.
    OGRLayer* fidLayer(GDALDataset* dataset) const;
    // The range of the geometry run open on this thread for this source, if any.
    FidRangeRead* openGeometryRange() const;
    // The ranged read of an open run with rows, else null.
    FidRangeRead* openRowRange() const;
    // readGeometry's body; `row` and `fillCache` as readGeometryAndAttributes
    // asks on a FID-addressed source; the feature comes from `range` when given.
    bool readRecordGeometry(int recordId, const GisFeatureRequest& request, GisFeatureGeometry& out,
                            QMap<QString, QVariant>* row, bool fillCache, FidRangeRead* range = nullptr) const;
    GdalGeometryDecodeState prepareGeometryDecode(int recordId, const GisFeatureRequest& request,
                                                  GisFeatureGeometry& out) const;
    // Must follow every DecodeRequired exactly once, also after a failure.
    void finishGeometryDecode(int recordId, GisFeatureGeometry* decoded) const;
    void cacheGeometryForRecord(int recordId, GisFeatureGeometry& geometry) const;
    bool admitGeometryCache(GisFeatureGeometry& geometry) const;
    bool tryCreateSimplifiedGeometry(const GisFeatureRecord& record, const GisFeatureRequest& request,
                                     GisFeatureGeometry& out) const;
    // What a read by FID makes of `feature` for `request`: a stand-in
    // collapsed for the request (`collapsed` set), else the decoded geometry.
    // False when the feature has no geometry with content.
    // Hands one feature a filtered query read on to `reads`.
    void handOver(const QueryReads& reads, OGRFeature* feature, OGRLayer* layer, int recordId) const;
    bool decodeUnlocatedFeature(const OGRFeature* feature, OGRLayer* layer, const GisFeatureRequest& request,
                                GisFeatureGeometry& out, bool& collapsed) const;
    // `out` becomes the feature's geometry with the given type and extent.
    static bool decodeFeatureGeometry(const OGRFeature* feature, Core::Shapes::GisShapeType shapeType,
                                      const Core::Shapes::GisExtent& extent, GisFeatureGeometry& out);

    // A located single-ring polygon of a shapefile read without OGR, as
    // decodeFeatureGeometry would give it; false when OGR has to read it.
    bool readRingRecord(const FeatureLocator& locator, GisFeatureGeometry& out) const;
    const ShapefileRingRecords* ringRecords() const;

    // OGR geometry to flat parts and points (x and y only).
    static bool appendGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out);
    // Bytes a cached geometry of this size asks the geometry-cache admission for.
    static quint64 geometryCacheBytes(quint64 parts, quint64 points);
    static Core::Shapes::GisExtent geometryExtent(const OGRGeometry* geometry);
    Core::Shapes::GisExtent normalizedGeometryExtent(const OGRGeometry* geometry) const;
    void normalizeGeometryAxes(GisFeatureGeometry& geometry) const;

    QString m_path;
    std::int32_t m_sourceLayerIndex;
    bool m_isOpen = false;
    Core::Shapes::GisShapeType m_shapeType = Core::Shapes::GisShapeType::None;
    Core::Shapes::GisExtent m_extent;
    std::int32_t m_featureCount = 0;
    bool m_usesFeatureLocatorTable = false;
    bool m_cacheLocatorGeometry = false;
    Core::Spatial::SpatialIndexType m_spatialIndexType;
    bool m_useSpatialIndex;
    std::function<void(int)> m_progress;
    std::function<void(SpatialIndexPreparationState)> m_indexStateCallback;
    std::function<bool()> m_cancel;
    mutable std::atomic<std::int32_t> m_indexState{0};
    std::shared_ptr<int> m_openToken;

    MemoryAdmissionFunction m_locatorAdmission;
    std::shared_ptr<void> m_locatorLease;
    FeatureLocatorTable m_locators;

    MemoryAdmissionFunction m_indexShapeAdmission;
    MemoryAdmissionFunction m_indexWorkspaceAdmission;
    MemoryAdmissionFunction m_rtreeNodeAdmission;
    MemoryAdmissionFunction m_quadTreeNodeAdmission;
    MemoryAdmissionFunction m_geometryCacheAdmission;

    std::shared_ptr<void> m_indexShapeLease;
    std::vector<std::unique_ptr<Core::Shapes::GisShape>> m_indexShapes;
    std::unique_ptr<Core::Spatial::ISpatialIndex> m_spatialIndex;
    // In place of the two above: the index cache file searched where it lies.
    std::unique_ptr<Core::Spatial::RTree::RTreeFileIndex> m_fileIndex;
    // What the cache file is keyed on; made at the first need after an open.
    mutable std::optional<DatasetFilesKey> m_datasetFilesKey;

    mutable std::mutex m_geometryCacheMutex;
    mutable std::condition_variable m_geometryDecodeFinished;
    mutable QCache<int, GisFeatureGeometry> m_geometryCache;
    mutable std::set<int> m_geometryDecodesInFlight;
    mutable std::atomic<unsigned long long> m_geometryCacheHits{0};
    mutable std::atomic<unsigned long long> m_geometryCacheMisses{0};
    mutable std::atomic<unsigned long long> m_geometryCacheStores{0};

    mutable std::mutex m_attributeCacheMutex;
    mutable QCache<int, QHash<QString, QVariant>> m_attributeRowCache;
    mutable QCache<QString, QVariant> m_attributeValueCache;

    // Holds the dataset lock and the per-thread datasets.
    std::shared_ptr<ThreadDatasetTable> m_threadDatasets;
    // From setOpenedDataset (setOpenedFeatureCount) until the next open takes it.
    std::shared_ptr<GDALDataset> m_openedDataset;
    std::optional<qint64> m_openedFeatureCount;
    bool m_extentWanted = false;

    mutable std::atomic<unsigned long long> m_batchFeaturesRead{0};
    mutable std::atomic<unsigned long long> m_batchSeeks{0};
    mutable std::atomic<unsigned long long> m_batchRewinds{0};
    mutable std::mutex m_readFailureMutex;
    mutable ReadFailure m_readFailure;
    // A view whose key is missing or repeated on some rows: the table
    // numbers its rows, and finds each again by its position alone. Set by
    // open, cleared by close.
    bool m_fidsFindNoRow = false;
    // Whether the open's key scan stopped early, for the build to finish.
    bool m_fidsLeftToCheck = false;
    // Whether the open read every FID of a layer without a key's ends (a
    // view) and found them all record ids: one past them later is a change.
    bool m_fidsReadAtOpen = false;
    // Whether that read met FID 0: where it did not, a row of FID 0 later is
    // one whose key was set NULL or to text since (OGR reads them as 0).
    bool m_fidZeroAtOpen = false;
    // Whether a query read the layer without its filter to hear why a
    // window over all of it came back short; cleared by close.
    mutable std::atomic<bool> m_unfilteredReadDone{false};
    // SQLite's data version each thread's dataset last showed, and whether a
    // change since the open left keys without an integer (see keysChanged).
    mutable std::mutex m_keyVersionsMutex;
    mutable std::map<const GDALDataset*, qint64> m_keyVersions;
    mutable std::atomic<bool> m_keysChanged{false};
    // expectedFeatureCount's answer; cleared by close.
    mutable std::optional<qint64> m_expectedFeatureCount;
    bool m_indexCacheWriteDeferred = false;
    bool m_indexCacheWriteHeld = false;
    // The write open held back; cleared by release and by close.
    std::function<void()> m_heldIndexCacheWrite;
    // The deferred index cache write; it reads the table and the index.
    IdleTaskThread m_indexCacheWriter;
    // Set by the locator table's build (the first also by its cache, the
    // second for a GeoPackage table read by FID by its R-tree), cleared by close.
    qint64 m_featuresWithoutGeometry = 0;
    mutable qint64 m_recordsWithoutUsableGeometry = 0;

    mutable std::mutex m_layerRowMutex;
    mutable std::shared_ptr<const LayerRowTable> m_layerRows;

    // Made at the first count after an open; dropped by close.
    mutable std::mutex m_rtreeBoxesMutex;
    mutable bool m_rtreeBoxesTried = false;
    mutable std::shared_ptr<GeoPackageRTreeBoxes> m_rtreeBoxes;
    // Set by the open of a GeoPackage table read by FID: its R-tree's rows
    // are counted at the first ask for its records without a geometry.
    mutable bool m_recordsWithoutBoxPending = false;

    // Opened at the first read after an open; dropped by close.
    mutable std::mutex m_ringRecordsMutex;
    mutable std::atomic<bool> m_ringRecordsTried{false};
    mutable std::shared_ptr<const ShapefileRingRecords> m_ringRecords;
};

} // namespace Vantrel::Viewer::FeatureSources
