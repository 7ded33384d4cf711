#include "viewer/widget/GisViewer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "formats/web/wms/GisLayerWMS.h"
#include "formats/web/wmts/GisLayerWMTS.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/data/loading/LayerLoadPipeline.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel::Viewer {

using Formats::Raster::Wfs::GisLayerWFS;
using Formats::Raster::Wms::GisLayerWMS;
using Formats::Raster::Wmts::GisLayerWMTS;
using Formats::Raster::Xyz::GisLayerXYZ;

namespace {

QString text(const QXmlStreamAttributes& attributes, const char* name, const QString& fallback = QString())
{
    const QStringView value = attributes.value(QLatin1String(name));
    return value.isNull() ? fallback : value.toString();
}

// 2^63 as a double: the first value that no longer fits a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

} // namespace

std::unique_ptr<GisLayer> GisViewer::createProjectXyzLayer(const QXmlStreamAttributes& attributes,
                                                           const QString& projectPath)
{
    QString urlTemplate = text(attributes, "urlTemplate");
    if (urlTemplate.isEmpty())
        urlTemplate = QDir::fromNativeSeparators(text(attributes, "path"));
    if (urlTemplate.isEmpty())
        throw std::runtime_error("XYZ project layer has no URL template.");
    auto layer = std::make_unique<GisLayerXYZ>(
        text(attributes, "name", QStringLiteral("XYZ Layer")), urlTemplate,
        parseIntAttribute(attributes, QStringLiteral("minZoom"), 0),
        parseIntAttribute(attributes, QStringLiteral("maxZoom"), 19),
        parseIntAttribute(attributes, QStringLiteral("tileSize"), 256), text(attributes, "attribution"));
    layer->setLocalCacheEnabled(
        parseBoolAttribute(attributes, QStringLiteral("localCacheEnabled"), layer->localCacheEnabled()));
    const QString resolved = resolveProjectDirectoryPath(
        projectPath, QDir::fromNativeSeparators(text(attributes, "cacheDirectory")),
        QDir::fromNativeSeparators(text(attributes, "relativeCacheDirectory")));
    const QString accepted = acceptedProjectCacheDirectory(projectPath, resolved);
    if (!accepted.isEmpty())
        layer->setCacheDirectory(accepted);
    return layer;
}

namespace {

template <typename Layer, typename Accept>
void applyServiceCache(Layer& layer, const QXmlStreamAttributes& attributes, Accept accept)
{
    const QString cache = QDir::fromNativeSeparators(text(attributes, "cacheDirectory"));
    const QString accepted = accept(cache);
    if (!accepted.isEmpty())
        layer.setCacheDirectory(accepted);
}

} // namespace

std::unique_ptr<GisLayer> GisViewer::createProjectWmsLayer(const QXmlStreamAttributes& attributes,
                                                           const QString& projectPath)
{
    auto layer = std::make_unique<GisLayerWMS>(
        text(attributes, "name", QStringLiteral("WMS Layer")), text(attributes, "serviceUrl"),
        text(attributes, "layers"), text(attributes, "styles"), text(attributes, "version", QStringLiteral("1.3.0")),
        text(attributes, "crs", QStringLiteral("EPSG:3857")), text(attributes, "format", QStringLiteral("image/png")),
        parseBoolAttribute(attributes, QStringLiteral("transparent"), true),
        parseIntAttribute(attributes, QStringLiteral("minZoom"), 0),
        parseIntAttribute(attributes, QStringLiteral("maxZoom"), 19),
        parseIntAttribute(attributes, QStringLiteral("tileSize"), 256), text(attributes, "attribution"));
    layer->setLocalCacheEnabled(
        parseBoolAttribute(attributes, QStringLiteral("localCacheEnabled"), layer->localCacheEnabled()));
    applyServiceCache(*layer, attributes,
                      [&](const QString& dir) { return acceptedProjectCacheDirectory(projectPath, dir); });
    return layer;
}

std::unique_ptr<GisLayer> GisViewer::createProjectWmtsLayer(const QXmlStreamAttributes& attributes,
                                                            const QString& projectPath)
{
    QString urlTemplate = text(attributes, "urlTemplate");
    if (urlTemplate.isEmpty())
        urlTemplate = QDir::fromNativeSeparators(text(attributes, "path"));
    if (urlTemplate.isEmpty()) {
        urlTemplate = GisLayerWMTS::buildKvpUrlTemplate(
            text(attributes, "serviceUrl"), text(attributes, "layer"), text(attributes, "style", QStringLiteral("default")),
            text(attributes, "format", QStringLiteral("image/png")),
            text(attributes, "tileMatrixSet", QStringLiteral("WebMercatorQuad")));
    }
    auto layer = std::make_unique<GisLayerWMTS>(
        text(attributes, "name", QStringLiteral("WMTS Layer")), urlTemplate,
        parseIntAttribute(attributes, QStringLiteral("minZoom"), 0),
        parseIntAttribute(attributes, QStringLiteral("maxZoom"), 19),
        parseIntAttribute(attributes, QStringLiteral("tileSize"), 256), text(attributes, "attribution"));
    layer->setLocalCacheEnabled(
        parseBoolAttribute(attributes, QStringLiteral("localCacheEnabled"), layer->localCacheEnabled()));
    applyServiceCache(*layer, attributes,
                      [&](const QString& dir) { return acceptedProjectCacheDirectory(projectPath, dir); });
    return layer;
}

std::unique_ptr<GisLayer> GisViewer::createProjectWfsLayer(const QXmlStreamAttributes& attributes)
{
    return std::make_unique<GisLayerWFS>(
        text(attributes, "name", QStringLiteral("WFS Layer")), text(attributes, "serviceUrl"),
        text(attributes, "typeName"), text(attributes, "version", QStringLiteral("1.1.0")),
        text(attributes, "srsName", QStringLiteral("EPSG:4326")),
        text(attributes, "outputFormat", QStringLiteral("application/json")),
        parseIntAttribute(attributes, QStringLiteral("maxFeatures"), 0));
}

void GisViewer::openProjectLayer(GisLayer& layer, const QXmlStreamAttributes& attributes,
                                 const std::function<void(int)>& progress)
{
    Loading::LayerLoadOptions options;
    options.buildFeatureSource = false;
    options.progressCallback = progress;
    if (const auto* vector = dynamic_cast<const GisLayerVector*>(&layer)) {
        options.spatialIndexType = vector->spatialIndexType();
        options.useSpatialIndex = vector->useSpatialIndex();
    }
    if (dynamic_cast<const Formats::Common::Gdal::GisLayerGdalRaster*>(&layer)) {
        options.prepareRasterOverviews =
            parseBoolAttribute(attributes, QStringLiteral("prepareRasterOverviews"), options.prepareRasterOverviews);
        options.rasterOverviewResampling =
            parseStringAttribute(attributes, QStringLiteral("rasterOverviewResampling"),
                                 options.rasterOverviewResampling);
        // Clamped before the conversion: +inf and values from 2^63 on do not fit.
        const double minimum = parseDoubleAttribute(attributes, QStringLiteral("rasterOverviewMinimumPixels"),
                                                    static_cast<double>(options.rasterOverviewMinimumPixels));
        if (std::isnan(minimum) || minimum < 0.0)
            options.rasterOverviewMinimumPixels = 0;
        else if (minimum >= kInt64Limit)
            options.rasterOverviewMinimumPixels = std::numeric_limits<std::int64_t>::max();
        else
            options.rasterOverviewMinimumPixels = static_cast<std::int64_t>(minimum);
        options.rasterTileCacheEnabled =
            parseBoolAttribute(attributes, QStringLiteral("rasterTileCacheEnabled"), options.rasterTileCacheEnabled);
        options.rasterTileCachePixelBudget = parseIntAttribute(
            attributes, QStringLiteral("rasterTileCachePixelBudget"), options.rasterTileCachePixelBudget);
        options.rasterTileCacheMaximumItemPixels =
            parseIntAttribute(attributes, QStringLiteral("rasterTileCacheMaximumItemPixels"),
                              options.rasterTileCacheMaximumItemPixels);
    }
    Loading::LayerLoadPipeline::openLayer(layer, options);
}

void GisViewer::openProjectLayer(GisLayer& layer, const std::function<void(int)>& progress)
{
    openProjectLayer(layer, QXmlStreamAttributes(), progress);
}

std::unique_ptr<GisLayer> GisViewer::readProjectLayer(QXmlStreamReader& reader, const QString& projectPath,
                                                      SpatialIndexType indexType,
                                                      const std::function<void(const GisLayer&)>& created,
                                                      const std::function<void(int)>& progress)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString type = text(attributes, "type").trimmed().toLower();
    const QString name = text(attributes, "name").trimmed();
    // The provider decides first: a data file named "x.xyz" is written with
    // type "xyz" and provider "gdal". Older files without a provider use the type.
    const QString provider = text(attributes, "provider").trimmed().toLower();
    const bool isService = provider == QLatin1String("xyz") || provider == QLatin1String("wms")
        || provider == QLatin1String("wmts") || provider == QLatin1String("wfs");
    QString kind = type;
    if (provider == QLatin1String("gdal"))
        kind = QString();
    else if (isService)
        kind = provider;

    std::unique_ptr<GisLayer> layer;
    if (kind == QLatin1String("xyz")) {
        layer = createProjectXyzLayer(attributes, projectPath);
    } else if (kind == QLatin1String("wms")) {
        layer = createProjectWmsLayer(attributes, projectPath);
    } else if (kind == QLatin1String("wmts")) {
        layer = createProjectWmtsLayer(attributes, projectPath);
    } else if (kind == QLatin1String("wfs")) {
        layer = createProjectWfsLayer(attributes);
    } else {
        const QString path = resolveProjectLayerPath(projectPath, QDir::fromNativeSeparators(text(attributes, "path")),
                                                     QDir::fromNativeSeparators(text(attributes, "relativePath")));
        if (path.isEmpty() || !QFileInfo::exists(path))
            return nullptr;
        layer = createProjectLayerForPath(path);
        if (auto* gdalVector = dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector*>(layer.get()))
            gdalVector->setSourceLayerIndex(parseIntAttribute(attributes, QStringLiteral("sourceLayerIndex"), -1));
    }

    if (auto* vector = dynamic_cast<GisLayerVector*>(layer.get())) {
        const bool useIndex = attributes.value(QLatin1String("useSpatialIndex")).isNull()
            ? parseBoolAttribute(attributes, QStringLiteral("useRTree"), true)
            : parseBoolAttribute(attributes, QStringLiteral("useSpatialIndex"), true);
        vector->setUseSpatialIndex(useIndex);
        vector->setSpatialIndexType(parseSpatialIndexType(attributes, QStringLiteral("spatialIndexType"), indexType));
    }
    layer->setVisible(parseBoolAttribute(attributes, QStringLiteral("visible"), true));
    layer->setMinVisibleScale(parseDoubleAttribute(attributes, QStringLiteral("minVisibleScale"), 0.0));
    layer->setMaxVisibleScale(parseDoubleAttribute(attributes, QStringLiteral("maxVisibleScale"), 0.0));

    GisLayerStyle style = layer->style();
    std::unique_ptr<Core::Symbology::GisSymbolRenderer> renderer;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Layer"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Style"))
            readStyleElement(reader, style);
        else if (reader.name() == QLatin1String("Symbology"))
            renderer = readSymbologyElement(reader, style);
    }
    layer->style() = style;
    layer->setSymbolRenderer(std::move(renderer));

    if (created)
        created(*layer);
    openProjectLayer(*layer, attributes, progress);
    if (!name.isEmpty())
        layer->setName(name);
    return layer;
}

} // namespace Vantrel::Viewer
