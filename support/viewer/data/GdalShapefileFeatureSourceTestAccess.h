#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/RTreeIndexHeader.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/ThreadDatasetTable.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

namespace Vantrel::Viewer::FeatureSources {

struct GdalShapefileFeatureSourceTestAccess {
    static GDALDataset* datasetForCurrentThread(const GdalShapefileFeatureSource& source)
    {
        return source.datasetForCurrentThread();
    }
    static std::size_t datasetCount(const GdalShapefileFeatureSource& source)
    {
        std::lock_guard<std::mutex> guard(source.m_threadDatasets->lock);
        return source.m_threadDatasets->datasets.size();
    }
    static void reportIndexProgress(const GdalShapefileFeatureSource& source, int percent)
    {
        source.reportIndexProgress(percent);
    }
    static void setIndexState(const GdalShapefileFeatureSource& source, SpatialIndexPreparationState state)
    {
        source.setIndexState(state);
    }

    // Locator table, spatial index and index cache.
    // The rows as a list, whether built or read from a cache file.
    static QList<FeatureLocator> locators(const GdalShapefileFeatureSource& source)
    {
        if (!source.m_locators.usesStoredRows())
            return source.m_locators.built();
        QList<FeatureLocator> rows;
        rows.reserve(source.m_locators.size());
        for (qsizetype row = 0; row < source.m_locators.size(); ++row)
            rows.append(source.m_locators.at(row));
        return rows;
    }
    static bool usesStoredLocatorRows(const GdalShapefileFeatureSource& source)
    {
        return source.m_locators.usesStoredRows();
    }
    static quint64 builtLocatorCapacity(const GdalShapefileFeatureSource& source)
    {
        return quint64(source.m_locators.built().capacity());
    }
    // The index built in memory; null when the index is read from its cache file.
    static const Core::Spatial::ISpatialIndex* spatialIndex(const GdalShapefileFeatureSource& source)
    {
        return source.m_spatialIndex.get();
    }
    static bool searchesIndexFile(const GdalShapefileFeatureSource& source) { return source.m_fileIndex != nullptr; }
    // The ids whose index boxes meet `window`, ascending, from whichever index the source has.
    static QList<int> searchIndex(const GdalShapefileFeatureSource& source, const Core::Shapes::GisExtent& window)
    {
        QList<int> ids;
        if (source.m_fileIndex) {
            source.m_fileIndex->searchIds(window, ids);
        } else if (source.m_spatialIndex) {
            for (const Core::Shapes::GisShape* shape : source.m_spatialIndex->search(window))
                ids.append(shape->id());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static bool cacheLocatorGeometry(const GdalShapefileFeatureSource& source)
    {
        return source.m_cacheLocatorGeometry;
    }
    static void setCacheLocatorGeometry(GdalShapefileFeatureSource& source, bool cache)
    {
        source.m_cacheLocatorGeometry = cache;
    }
    static bool shouldCacheLocatorGeometry(const GdalShapefileFeatureSource& source)
    {
        return source.shouldCacheLocatorGeometry(source.datasetForCurrentThread());
    }
    static bool useFeatureLocatorTableForDataset(GdalShapefileFeatureSource& source)
    {
        return source.useFeatureLocatorTableForDataset(source.datasetForCurrentThread());
    }
    static void reserveLocators(GdalShapefileFeatureSource& source, qint64 count)
    {
        source.reserveLocators(count);
    }
    static bool tryLoadSpatialIndexFromDisk(GdalShapefileFeatureSource& source)
    {
        return source.tryLoadSpatialIndexFromDisk();
    }
    static QString spatialIndexCachePath(const GdalShapefileFeatureSource& source)
    {
        return source.spatialIndexCachePath();
    }
    static Core::Spatial::RTree::RTreeIndexHeader spatialIndexHeader(const GdalShapefileFeatureSource& source,
                                                                     int shapeCount)
    {
        return source.spatialIndexHeader(shapeCount);
    }
    // For benchmarks: a table filled in code, and the steps of open on it.
    static void setLocators(GdalShapefileFeatureSource& source, QList<FeatureLocator> locators)
    {
        source.m_locators.clear();
        source.m_locators.built() = std::move(locators);
        source.m_featureCount = std::int32_t(source.m_locators.size());
    }
    static bool buildSpatialIndexFromLocators(GdalShapefileFeatureSource& source)
    {
        return source.buildSpatialIndexFromLocators();
    }
    static void buildFeatureLocatorTable(GdalShapefileFeatureSource& source)
    {
        source.buildFeatureLocatorTable(source.datasetForCurrentThread(), false);
    }
    static void trySaveSpatialIndexToDisk(const GdalShapefileFeatureSource& source)
    {
        source.trySaveSpatialIndexToDisk();
    }
    // For the first-frame benchmark: the steps of open one at a time, in the
    // order open runs them on a Shapefile with a run-time index.
    static bool beginOpenSteps(GdalShapefileFeatureSource& source)
    {
        GDALDataset* dataset = source.datasetForCurrentThread();
        if (dataset == nullptr)
            return false;
        source.m_cacheLocatorGeometry = source.shouldCacheLocatorGeometry(dataset);
        source.m_usesFeatureLocatorTable = true;
        return true;
    }
    static void buildFeatureLocatorTableAsOpenDoes(GdalShapefileFeatureSource& source)
    {
        source.buildFeatureLocatorTable(source.datasetForCurrentThread(), source.m_cacheLocatorGeometry);
    }
    static void finishOpenSteps(GdalShapefileFeatureSource& source)
    {
        source.m_isOpen = true;
        source.configureGeometryCacheBudget();
        source.setIndexState(SpatialIndexPreparationState::Ready);
    }
    static bool appendGeometry(const OGRGeometry* geometry, GisFeatureGeometry& out)
    {
        return GdalShapefileFeatureSource::appendGeometry(geometry, out);
    }
    // The budget for a source that holds `featureCount` records of `shapeType`.
    static int geometryCacheBudget(GdalShapefileFeatureSource& source, int featureCount,
                                   Core::Shapes::GisShapeType shapeType, bool usesLocator)
    {
        source.m_featureCount = featureCount;
        source.m_shapeType = shapeType;
        source.m_usesFeatureLocatorTable = usesLocator;
        source.configureGeometryCacheBudget();
        return source.geometryCacheSnapshot().maxCost;
    }
};

} // namespace Vantrel::Viewer::FeatureSources
