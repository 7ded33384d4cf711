#include "viewer3d/scene/LayerPlacementJson.h"

#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr double kMaxLayerOffsetMetres = 100000.0;

QString placementModeName(LayerHeightMode mode)
{
    switch (mode) {
    case LayerHeightMode::Absolute:
        return QStringLiteral("absolute");
    case LayerHeightMode::Relative:
        return QStringLiteral("relative");
    default:
        return QStringLiteral("clamp");
    }
}

} // namespace

QJsonObject placementJson(const LayerPlacement& placement)
{
    return QJsonObject{
        {QStringLiteral("mode"), placementModeName(placement.mode)},
        {QStringLiteral("sourceZ"), placement.sourceZ},
        {QStringLiteral("zUnit"), placement.zUnit},
        {QStringLiteral("offsetMetres"), placement.offsetMetres},
        {QStringLiteral("sceneDatum"), placement.sceneDatum},
    };
}

LayerPlacement readPlacement(const QJsonValue& value)
{
    LayerPlacement placement;
    if (value.isUndefined())
        return placement;
    if (!value.isObject())
        throw std::runtime_error("Invalid layer height settings.");
    const QJsonObject object = value.toObject();

    const QString mode = object.value(QLatin1String("mode")).toString();
    if (mode == QLatin1String("clamp"))
        placement.mode = LayerHeightMode::Clamp;
    else if (mode == QLatin1String("relative"))
        placement.mode = LayerHeightMode::Relative;
    else if (mode == QLatin1String("absolute"))
        placement.mode = LayerHeightMode::Absolute;
    else
        throw std::runtime_error("Invalid layer height mode.");

    const QJsonValue sourceZ = object.value(QLatin1String("sourceZ"));
    const QJsonValue sceneDatum = object.value(QLatin1String("sceneDatum"));
    if (!sourceZ.isBool() || !sceneDatum.isBool())
        throw std::runtime_error("Invalid layer height flags.");
    placement.sourceZ = sourceZ.toBool();
    placement.sceneDatum = sceneDatum.toBool();

    const QString zUnit = object.value(QLatin1String("zUnit")).toString();
    if (zUnit != QLatin1String("m") && zUnit != QLatin1String("ft") && zUnit != QLatin1String("us-ft"))
        throw std::runtime_error("Invalid source Z unit.");
    placement.zUnit = zUnit;

    const double offset = requiredProjectNumber(object, "offsetMetres");
    if (std::abs(offset) > kMaxLayerOffsetMetres)
        throw std::runtime_error("Layer offset exceeds supported range.");
    placement.offsetMetres = offset;
    return placement;
}

} // namespace Vantrel3D
