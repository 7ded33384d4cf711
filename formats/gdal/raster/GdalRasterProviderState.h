#pragma once

#include "formats/gdal/raster/GdalRasterProvider.h"
#include "formats/gdal/raster/GdalWarpedViewTable.h"

#include <QCache>
#include <QImage>
#include <QString>

#include <gdal_priv.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Vantrel::Formats::Common::Gdal {

struct GdalRasterProvider::State {
    GDALDataset* dataset = nullptr;
    // Mirrors dataset != nullptr so isOpen never waits behind a read.
    std::atomic<bool> open{false};
    GdalWarpedViewTable warpedViews;
    mutable std::mutex mutex;
    QCache<QString, QImage> cache{16777216};
    bool enabled = true;
    int maximumItemPixels = 4194304;
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t insertions = 0;
    std::int64_t rejections = 0;
    std::int64_t evictions = 0;
    // What of the raster could not be read, first found; its own lock, so
    // that a host asking does not wait behind a read.
    mutable std::mutex damageMutex;
    QString damage;

    // The caller holds the mutex.
    void setDataset(GDALDataset* opened)
    {
        dataset = opened;
        open = opened != nullptr;
    }

    // Closes the views, then the dataset; the caller holds the mutex.
    void closeDataset()
    {
        {
            std::lock_guard<std::mutex> lock(damageMutex);
            damage.clear();
        }
        warpedViews.clear();
        if (dataset != nullptr)
            GDALClose(GDALDataset::ToHandle(dataset));
        setDataset(nullptr);
    }
};

} // namespace Vantrel::Formats::Common::Gdal
