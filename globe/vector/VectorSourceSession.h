#pragma once

// An opened vector source kept alive between requests: the GDAL dataset, the
// feature source prepared on it and five caches charged to the shared cache
// budget.

#include "globe/vector/VectorPreparedFeatureCache.h"
#include "globe/vector/VectorSourceCaches.h"

#include "vantrel.globe_export.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}
namespace Vantrel::Viewer::FeatureSources {
class GdalShapefileFeatureSource;
}

namespace Vantrel3D::GlobeRuntime {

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

    QList<QString> fieldNames;
    std::int64_t featureCount = -1; // unknown
    std::int32_t sourceEpsg = 0;
    std::unique_ptr<State> state;
    void* dataset = nullptr; // GDALDatasetH
};

} // namespace Vantrel3D::GlobeRuntime
