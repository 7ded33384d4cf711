#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "core/spatial/index/SpatialIndexType.h"
#include "viewer/data/SpatialIndexPreparationState.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::Viewer::Loading {

// What a layer load does and whom it tells. Field names 1 to 12 are also the
// keys of these options in option JSON and project files.
struct LayerLoadOptions {
    Core::Spatial::SpatialIndexType spatialIndexType = Core::Spatial::SpatialIndexType::RTree;
    bool useSpatialIndex = true;
    bool buildFeatureSource = true;
    bool prepareRasterOverviews = true;
    std::int64_t rasterOverviewMinimumPixels = 4194304;
    QString rasterOverviewResampling = QStringLiteral("AVERAGE");
    bool rasterTileCacheEnabled = true;
    std::int32_t rasterTileCachePixelBudget = 33554432;
    std::int32_t rasterTileCacheMaximumItemPixels = 4194304;
    bool applyDefaultStyle = false;
    Core::Layers::GisLayerStyle defaultStyle;
    std::int32_t sourceLayerIndex = -1;
    std::function<void(int)> progressCallback;
    std::function<void(const QString&)> statusCallback;
    std::function<bool()> cancellationCallback;
    std::function<void(FeatureSources::SpatialIndexPreparationState)> spatialIndexStateCallback;
    // The automatic pyramid build on load is skipped when its estimated
    // uncompressed size exceeds this (or the target folder's free space);
    // an explicit buildOverviews call is not limited.
    std::int64_t rasterOverviewMaximumBytes = std::int64_t(1) << 30;
};

} // namespace Vantrel::Viewer::Loading
