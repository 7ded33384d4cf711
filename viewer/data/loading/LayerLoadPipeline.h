#pragma once

#include "core/layers/layers/GisLayer.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/data/loading/LayerLoadResult.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QString>

#include <memory>

namespace Vantrel::Formats::Common::Gdal {
class GisLayerGdalRaster;
} // namespace Vantrel::Formats::Common::Gdal

namespace Vantrel::Viewer::Loading {

// Turns a path into a layer the 2D viewer can show, with a prepared feature
// source for vector layers. Runs synchronously on the calling thread, which
// also receives every callback; holds no state.
class VANTREL_VIEWER_EXPORT LayerLoadPipeline {
public:
    LayerLoadPipeline() = delete;

    // Never throws for a load failure: the result carries the message.
    static LayerLoadResult loadFromPath(const QString& path, const LayerLoadOptions& options);
    // Throws what the layer's open throws.
    static void openLayer(Core::Layers::GisLayer& layer, const LayerLoadOptions& options);
    // Null when the layer gets no source or the preparation was cancelled;
    // throws std::runtime_error when the source fails to open otherwise.
    static std::shared_ptr<FeatureSources::GisFeatureSource>
    createFeatureSourceForLayer(const Core::Layers::GisLayer& layer, const LayerLoadOptions& options);

    static std::unique_ptr<Core::Layers::GisLayer> createLayerForPath(const QString& path);
    static QString formatNameForPath(const QString& path);
    static bool isSupportedPath(const QString& path);

private:
    friend struct LayerLoadPipelineTestAccess;

    static bool isCancellationRequested(const LayerLoadOptions& options);
    static void reportProgress(const LayerLoadOptions& options, int percent);
    static void reportStatus(const LayerLoadOptions& options, const QString& text);
    static LayerLoadOptions scaledProgressOptions(LayerLoadOptions options, int start, int end, QString status);

    static void prepareRasterLayer(Formats::Common::Gdal::GisLayerGdalRaster& layer, const LayerLoadOptions& options);
    static void logRasterPyramidLifecycle(const QString& action, const QString& status,
                                          const Formats::Common::Gdal::GisLayerGdalRaster& layer, qint64 elapsedMs,
                                          qint64 pixels, const QString& error);
    static QString joinOverviewFactors(const QList<int>& factors);
};

} // namespace Vantrel::Viewer::Loading
