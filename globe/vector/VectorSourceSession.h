#pragma once

// An opened vector source kept alive between requests: the GDAL dataset, the
// feature source prepared on it and five caches charged to the shared cache
// budget.

#include "globe/vector/CacheCounters.h"
#include "globe/vector/VectorPolygon.h"
#include "globe/vector/VectorPreparedFeatureCache.h"
#include "globe/vector/VectorSourceCaches.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
class CoordinateTransformer;
}
namespace Vantrel::Viewer::FeatureSources {
class GdalShapefileFeatureSource;
}

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// Always held by std::shared_ptr. Everything in `state` is guarded by its
// mutex (taken before any cache's own); see globe/THREADING.md.
class VANTREL_GLOBE_EXPORT VectorSourceSession {
public:
    // A page of attribute rows: keys in delivery order, rows by key.
    struct AttributeOrdinalPage {
        QList<QString> keys;
        QMap<QString, QMap<QString, QVariant>> rows;
        bool hasMore = false;
    };

    // A cache of record id lists with the counters its lookups keep, guarded
    // by the session lock.
    struct RecordIdCache {
        RecordIdCache(std::uint64_t byteLimit, std::uint64_t entryLimit);
        VectorRecordIdCache cache;
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
    };

    struct SourceFeatureCache {
        explicit SourceFeatureCache(std::uint64_t byteLimit);
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        VectorSourceFeatureCache cache;
    };

    // The caches' counters, the feature source's geometry cache and batch
    // reads, and the shared cache budget, read together under the lock.
    struct CacheSnapshot {
        CacheCounters cellCache;
        CacheCounters requestCache;
        std::uint64_t sourceHits = 0;
        std::uint64_t sourceMisses = 0;
        std::uint32_t sourceBytes = 0; // cut to 32 bits
        std::uint32_t sourceByteLimit = 0;
        std::uint32_t sourceEntries = 0;
        std::uint64_t preparedHits = 0;
        std::uint64_t preparedMisses = 0;
        std::uint32_t preparedBytes = 0; // cut to 32 bits
        std::uint32_t preparedByteLimit = 0;
        std::uint32_t preparedEntries = 0;
        std::uint64_t geometryHits = 0;
        std::uint64_t geometryMisses = 0;
        std::uint32_t geometryCost = 0;
        std::uint32_t geometryCostLimit = 0;
        std::uint64_t budgetUsed = 0;
        std::uint64_t budgetLimit = 0;
        std::uint64_t budgetPeak = 0;
        std::uint64_t budgetDenied = 0;
        std::array<std::uint64_t, 3> batchReads{}; // features read, seeks, rewinds
        std::uint64_t pageReads = 0;
    };

    struct VANTREL_GLOBE_EXPORT State {
        using DensitySummary = VectorDensitySummary;

        State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        // The feature source goes first, then the rest in reverse order.
        ~State();

        std::mutex mutex;
        QString path;
        QString sourceCrs;
        QString indexKind; // the spatial index type the feature source was made with
        int layerIndex = -1;
        std::unique_ptr<Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource> featureSource;
        std::unique_ptr<Vantrel::Core::CoordinateSystems::CoordinateTransformer> transformer; // to WGS84
        // The source CRS and WGS84 of `transformer`, as the first import
        // resolved them: every later call names the same source, CRS text and
        // layer, so pages skip parsing and set-up.
        std::shared_ptr<Vantrel::Core::CoordinateSystems::CoordinateSystem> resolvedCrs;
        std::shared_ptr<Vantrel::Core::CoordinateSystems::CoordinateSystem> resolvedWgs84;
        const std::atomic<bool>* activeCancel = nullptr; // the running call's flag
        std::function<void(const QString&, int, int)> progress;
        std::atomic<std::uint64_t> openGeneration{0}; // feature sources opened so far
        std::atomic<std::int64_t> denseRecordCount{-1}; // records of the dense attribute store
        std::uint64_t pageReads = 0; // query-cursor pages read through the session
        RecordIdCache cellRecordIds; // by cell key
        RecordIdCache requestRecordIds; // the last multi-cell request
        VectorPreparedFeatureCache preparedFeatures;
        SourceFeatureCache sourceFeatures; // by record id
        VectorSharedLruCache<QString, DensitySummary> densitySummaries; // by overview bounds
    };

    // Default limits of the caches.
    static constexpr std::uint64_t cellCacheBytes = 8'388'608;
    static constexpr std::uint64_t cellCacheEntries = 256;
    static constexpr std::uint64_t preparedCacheBytes = 67'108'864;
    static constexpr std::uint64_t sourceCacheBytes = 33'554'432;
    static constexpr std::uint64_t densityCacheBytes = 8'192;
    static constexpr std::uint64_t densityCacheEntries = 2;

    // Owns `dataset` (a GDAL dataset handle, may be null) once constructed;
    // when construction throws, the handle stays the caller's.
    explicit VectorSourceSession(void* dataset);
    VectorSourceSession(const VectorSourceSession&) = delete;
    VectorSourceSession& operator=(const VectorSourceSession&) = delete;
    // Destroys the state, then closes the dataset.
    ~VectorSourceSession();

    // Pages. Each clears `error`, checks its arguments before the lock and
    // answers empty with a message on failure; the session stays usable.
    // Rows of the record ordinals [offset, offset + count), count <= 1,024.
    AttributeOrdinalPage readAttributeOrdinalPage(
        int offset, int count, const QList<QString>& fields, const std::atomic<bool>& cancel, QString& error);
    // Rows of at most 1,024 records by decimal record id.
    QMap<QString, QMap<QString, QVariant>> readAttributePage(
        const QList<int>& recordIds, const QList<QString>& fields, const std::atomic<bool>& cancel, QString& error);
    // Full polygons of at most 256 records and 300,000 points, in the order
    // read; ring storage is charged to the shared CPU root.
    std::vector<VectorPolygon> readPolygonPage(
        const QList<int>& recordIds, const std::atomic<bool>& cancel, QString& error);
    // Rows of the layer in GDAL's reading order keyed "source-row:%1";
    // `probeNext` reads one row more to set `hasMore`.
    AttributeOrdinalPage readProviderAttributePage(int offset, int count, const QList<QString>& fields,
        const std::atomic<bool>& cancel, QString& error, bool probeNext);
    // The prepared record behind a provider row, negative when none.
    int resolveProviderRow(int row, const std::atomic<bool>& cancel, QString& error);

    // Feature-source opens so far; read without the lock.
    std::uint64_t sdkOpenCount() const;
    // Records of the dense attribute store the last import recorded; -1 until then.
    int denseAttributeRecordCount() const;
    // The request cache keeps at most one entry, none when `entries` is 0.
    void setCellCacheLimits(std::uint64_t bytes, std::uint64_t entries);
    // Byte limits; a negative value means 0. No entry limit.
    void setPreparedCacheLimit(int bytes);
    void setSourceCacheLimit(int bytes);
    CacheSnapshot cacheSnapshot() const;
    // Keeps the density overview of `result`, a paged overview of `bounds`
    // on this session that its cursor read to the end in one page, for later
    // overview requests of the same bounds; anything else is ignored, as is a
    // refusal of the cache.
    void cacheDensitySummary(const QJsonArray& bounds, const VectorImportResult& result);

    QList<QString> fieldNames;
    std::int64_t featureCount = -1; // unknown
    std::int32_t sourceEpsg = 0;
    std::unique_ptr<State> state;
    void* dataset = nullptr; // GDALDatasetH
};

} // namespace Vantrel3D::GlobeRuntime
