#include "viewer/interop/LayerLoadOptionsJson.h"

#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace Vantrel::Viewer::Interop {

using Core::Spatial::SpatialIndexType;

namespace {

std::optional<int> wholeNumber(const QJsonObject& object, const char* key)
{
    return wholeJsonNumber(object.value(QLatin1String(key)));
}

void readBool(const QJsonObject& object, const char* key, bool& target)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isBool())
        target = value.toBool();
}

// Truncated toward zero and kept inside the 64-bit range, so that no number
// makes the conversion undefined.
std::int64_t truncatedInt64(double number)
{
    if (std::isnan(number))
        return 0;
    const double truncated = std::trunc(number);
    if (truncated <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    if (truncated >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(truncated);
}

} // namespace

Loading::LayerLoadOptions loadOptionsFromJson(const QString& text, SpatialIndexType viewerType)
{
    Loading::LayerLoadOptions options;
    int indexType = static_cast<int>(viewerType);
    const QJsonObject object = jsonObjectFromText(text.trimmed()).value_or(QJsonObject());
    if (const auto value = wholeNumber(object, "spatialIndexType"))
        indexType = *value;
    options.spatialIndexType = indexType >= 0 && indexType <= 3 ? static_cast<SpatialIndexType>(indexType)
                                                                : SpatialIndexType::RTree;
    readBool(object, "useSpatialIndex", options.useSpatialIndex);
    readBool(object, "buildFeatureSource", options.buildFeatureSource);
    readBool(object, "prepareRasterOverviews", options.prepareRasterOverviews);
    const QJsonValue minimumPixels = object.value(QLatin1String("rasterOverviewMinimumPixels"));
    if (minimumPixels.isDouble())
        options.rasterOverviewMinimumPixels = truncatedInt64(minimumPixels.toDouble());
    const QJsonValue resampling = object.value(QLatin1String("rasterOverviewResampling"));
    if (resampling.isString())
        options.rasterOverviewResampling = resampling.toString();
    readBool(object, "rasterTileCacheEnabled", options.rasterTileCacheEnabled);
    if (const auto value = wholeNumber(object, "rasterTileCachePixelBudget"))
        options.rasterTileCachePixelBudget = *value;
    if (const auto value = wholeNumber(object, "rasterTileCacheMaximumItemPixels"))
        options.rasterTileCacheMaximumItemPixels = *value;
    readBool(object, "applyDefaultStyle", options.applyDefaultStyle);
    if (const auto value = wholeNumber(object, "sourceLayerIndex"))
        options.sourceLayerIndex = *value;
    const QJsonValue defaultStyle = object.value(QLatin1String("defaultStyle"));
    if (defaultStyle.isObject())
        options.defaultStyle = styleFromJson(defaultStyle.toObject(), options.defaultStyle);
    return options;
}

} // namespace Vantrel::Viewer::Interop
