#include "viewer/data/loading/LayerLoadPipeline.h"

#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/common/CsvCoordinateColumns.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/gdal/vector/dxf/GisLayerDXF.h"
#include "formats/gdal/vectorlayer/GdalOpenedDatasetKeep.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/loading/LayerFormatRegistry.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

namespace Vantrel::Viewer::Loading {

namespace {

using Core::Layers::GisLayer;
using Core::Layers::GisLayerVector;
using Formats::Common::Gdal::GdalOpenedDatasetKeep;
using Formats::Common::Gdal::GisLayerGdalRaster;
using Formats::Common::Gdal::GisLayerGdalVector;
using Formats::Vector::Dxf::GisLayerDXF;
using FeatureSources::GdalShapefileFeatureSource;
using FeatureSources::GisFeatureSource;

const QString& layerLoadingText()
{
    static const QString text = QStringLiteral("Layer is loading...");
    return text;
}

const QString& indexPreparingText()
{
    static const QString text = QStringLiteral("Spatial Index is preparing...");
    return text;
}

bool hasDrawableContent(const GisLayerVector& layer, const GisFeatureSource* source)
{
    if (layer.count() > 0 || !layer.extent().isEmpty()) {
        return true;
    }
    return source != nullptr && source->featureCount() >= 1 && !source->extent().isEmpty();
}

} // namespace

LayerLoadResult LayerLoadPipeline::loadFromPath(const QString& path, const LayerLoadOptions& options)
{
    LayerLoadResult result;
    // The layer's open and its source's each parse the file: what GDAL says
    // goes to the log once for the whole load, with how often it came.
    const Formats::Common::Gdal::GdalErrorWatch messages(path);
    try {
        if (isCancellationRequested(options)) {
            result.cancelled = true;
            return result;
        }
        result.layer = LayerFormatRegistry::createLayerForPath(path);
        if (!result.layer) {
            result.errorMessage = QStringLiteral("Unsupported layer format.");
            return result;
        }
        if (options.sourceLayerIndex >= 0) {
            auto* gdalVector = dynamic_cast<GisLayerGdalVector*>(result.layer.get());
            if (gdalVector == nullptr) {
                result.errorMessage = QStringLiteral("Source-layer selection is not supported by this format.");
                result.layer.reset();
                return result;
            }
            gdalVector->setSourceLayerIndex(options.sourceLayerIndex);
        }
        if (options.applyDefaultStyle) {
            result.layer->style() = options.defaultStyle;
        }

        auto* vectorLayer = dynamic_cast<GisLayerVector*>(result.layer.get());
        const bool buildSource = options.buildFeatureSource && vectorLayer != nullptr
                                 && dynamic_cast<GisLayerDXF*>(result.layer.get()) == nullptr;

        {
            // The source opened below takes over the dataset the layer's open read.
            std::optional<GdalOpenedDatasetKeep> keep;
            if (buildSource)
                keep.emplace();
            openLayer(*result.layer, scaledProgressOptions(options, 0, buildSource ? 70 : 100, layerLoadingText()));
        }
        if (isCancellationRequested(options)) {
            result.cancelled = true;
            // No source takes the dataset kept for it: the files are not held open.
            if (auto* gdalVector = dynamic_cast<GisLayerGdalVector*>(result.layer.get()); gdalVector && buildSource)
                gdalVector->takeOpenedDataset();
            return result;
        }
        if (buildSource) {
            result.featureSource =
                createFeatureSourceForLayer(*result.layer, scaledProgressOptions(options, 70, 100, indexPreparingText()));
            auto* gdalVector = dynamic_cast<GisLayerGdalVector*>(result.layer.get());
            if (gdalVector != nullptr && result.featureSource)
                gdalVector->setExtentFromReader(result.featureSource->extent());
        }
        if (vectorLayer != nullptr && !hasDrawableContent(*vectorLayer, result.featureSource.get())) {
            // A CSV file whose columns none of the names GDAL looks for names
            // is told which names those are.
            const QString columns = Formats::Common::Gdal::CsvCoordinateColumns::missingFor(path);
            result.errorMessage
                = columns.isEmpty() ? QStringLiteral("Vector dataset contains no drawable geometry.") : columns;
            result.featureSource.reset();
            result.layer.reset();
            return result;
        }
        if (isCancellationRequested(options)) {
            result.cancelled = true;
            return result;
        }
        reportProgress(options, 100);
    } catch (const std::exception& error) {
        if (isCancellationRequested(options)) {
            result.cancelled = true;
        } else {
            result.errorMessage = QString::fromUtf8(error.what());
        }
    }
    return result;
}

void LayerLoadPipeline::openLayer(GisLayer& layer, const LayerLoadOptions& options)
{
    reportStatus(options, layerLoadingText());
    if (isCancellationRequested(options)) {
        return;
    }
    if (auto* vectorLayer = dynamic_cast<GisLayerVector*>(&layer)) {
        vectorLayer->setSpatialIndexType(options.spatialIndexType);
        vectorLayer->setUseSpatialIndex(options.useSpatialIndex);
    }
    if (auto* gdalVector = dynamic_cast<GisLayerGdalVector*>(&layer)) {
        gdalVector->openMetadataOnly(options.progressCallback);
        return;
    }
    if (auto* raster = dynamic_cast<GisLayerGdalRaster*>(&layer)) {
        prepareRasterLayer(*raster, options);
        return;
    }
    layer.open();
    reportProgress(options, 100);
}

std::shared_ptr<GisFeatureSource> LayerLoadPipeline::createFeatureSourceForLayer(const GisLayer& layer,
                                                                                 const LayerLoadOptions& options)
{
    const auto* vectorLayer = dynamic_cast<const GisLayerVector*>(&layer);
    if (vectorLayer == nullptr || vectorLayer->path().isEmpty()) {
        return nullptr;
    }
    if (dynamic_cast<const GisLayerDXF*>(&layer) != nullptr) {
        return nullptr;
    }
    reportStatus(options, indexPreparingText());
    const bool useIndex = options.useSpatialIndex && vectorLayer->useSpatialIndex();
    const auto* gdalVector = dynamic_cast<const GisLayerGdalVector*>(&layer);
    const int sourceLayerIndex = gdalVector != nullptr ? gdalVector->sourceLayerIndex() : -1;

    auto source = std::make_shared<GdalShapefileFeatureSource>(
        vectorLayer->path(), options.spatialIndexType, useIndex, options.progressCallback,
        options.spatialIndexStateCallback, options.cancellationCallback, sourceLayerIndex);
    if (gdalVector != nullptr) {
        source->setOpenedDataset(gdalVector->takeOpenedDataset());
        if (const std::optional<int> count = gdalVector->openedFeatureCount())
            source->setOpenedFeatureCount(*count);
        source->setExtentWanted(gdalVector->extentLeftToReader());
    }
    // The layer is drawn as soon as it loads; its index cache file is for
    // the next open and is written while nothing else needs the cores.
    source->setIndexCacheWriteDeferred(true);
    if (source->open()) {
        return source;
    }
    if (isCancellationRequested(options)) {
        return nullptr;
    }
    throw std::runtime_error("GDAL feature source could not be prepared.");
}

std::unique_ptr<GisLayer> LayerLoadPipeline::createLayerForPath(const QString& path)
{
    return LayerFormatRegistry::createLayerForPath(path);
}

QString LayerLoadPipeline::formatNameForPath(const QString& path)
{
    return LayerFormatRegistry::formatNameForPath(path);
}

bool LayerLoadPipeline::isSupportedPath(const QString& path)
{
    return LayerFormatRegistry::isSupportedPath(path);
}

bool LayerLoadPipeline::isCancellationRequested(const LayerLoadOptions& options)
{
    return options.cancellationCallback && options.cancellationCallback();
}

void LayerLoadPipeline::reportProgress(const LayerLoadOptions& options, int percent)
{
    if (isCancellationRequested(options)) {
        return;
    }
    if (options.progressCallback) {
        options.progressCallback(std::clamp(percent, 0, 100));
    }
}

void LayerLoadPipeline::reportStatus(const LayerLoadOptions& options, const QString& text)
{
    if (isCancellationRequested(options)) {
        return;
    }
    if (options.statusCallback) {
        options.statusCallback(text);
    }
}

LayerLoadOptions LayerLoadPipeline::scaledProgressOptions(LayerLoadOptions options, int start, int end, QString status)
{
    options.progressCallback = [previous = std::move(options.progressCallback), start, end](int percent) {
        if (!previous) {
            return;
        }
        const int clamped = std::clamp(percent, 0, 100);
        // 64-bit so that no stage bounds can overflow the product.
        const qint64 mapped = start + static_cast<qint64>(end - start) * clamped / 100;
        previous(static_cast<int>(std::clamp<qint64>(mapped, 0, 100)));
    };
    if (!status.isEmpty()) {
        options.statusCallback = [previous = std::move(options.statusCallback),
                                  status = std::move(status)](const QString&) {
            if (previous) {
                previous(status);
            }
        };
    }
    return options;
}

} // namespace Vantrel::Viewer::Loading
