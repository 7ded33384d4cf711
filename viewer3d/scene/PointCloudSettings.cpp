#include "viewer3d/scene/PointCloudSettings.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

QJsonObject pointProjectJson(const PointCloudSettings& settings, const QDir& projectFolder)
{
    if (settings.source.trimmed().isEmpty() || settings.crs.trimmed().isEmpty())
        throw std::runtime_error("Missing point cloud source or CRS.");
    if (settings.unit != QLatin1String("m") && settings.unit != QLatin1String("ft")
        && settings.unit != QLatin1String("us-ft"))
        throw std::runtime_error("Invalid point height unit.");
    if (settings.style < 0 || settings.style > 3)
        throw std::runtime_error("Invalid point style.");
    return QJsonObject{
        {QStringLiteral("source"), storedProjectPath(projectFolder, settings.source)},
        {QStringLiteral("crs"), settings.crs},
        {QStringLiteral("unit"), settings.unit},
        {QStringLiteral("sceneDatum"), settings.sceneDatum},
        {QStringLiteral("cameraLod"), settings.cameraLod},
        {QStringLiteral("style"), settings.style},
    };
}

PointCloudSettings readProjectPoint(const QJsonValue& value, const QDir& projectFolder)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid point cloud record.");
    const QJsonObject object = value.toObject();

    const QJsonValue source = object.value(QLatin1String("source"));
    const QJsonValue crs = object.value(QLatin1String("crs"));
    const QJsonValue unit = object.value(QLatin1String("unit"));
    if (!source.isString() || source.toString().trimmed().isEmpty() || !crs.isString() || !unit.isString())
        throw std::runtime_error("Invalid point source/CRS/unit.");
    const QJsonValue sceneDatum = object.value(QLatin1String("sceneDatum"));
    const QJsonValue cameraLod = object.value(QLatin1String("cameraLod"));
    if (!sceneDatum.isBool() || !cameraLod.isBool())
        throw std::runtime_error("Invalid point height/LOD flags.");

    PointCloudSettings settings;
    settings.source = resolvedProjectPath(projectFolder, source.toString());
    settings.crs = crs.toString();
    settings.unit = unit.toString();
    settings.sceneDatum = sceneDatum.toBool();
    settings.cameraLod = cameraLod.toBool();

    const double style = requiredProjectNumber(object, "style");
    if (style != std::floor(style) || style < 0.0 || style > 3.0)
        throw std::runtime_error("Invalid point style.");
    settings.style = int(style);

    (void)pointProjectJson(settings, projectFolder);
    return settings;
}

HeightReference pointCloudHeight(const PointCloudSettings& settings, const SceneReference& scene)
{
    HeightReference height;
    if (settings.sceneDatum) {
        height = scene.terrainHeight;
    } else {
        // The default reference carries no geoid grid, model or sampler.
        height.datum = HeightDatum::Ellipsoidal;
    }
    height.unit = settings.unit;
    height.unitAssumed = false;
    height.scale = 1.0;
    height.offset = 0.0;
    return height;
}

} // namespace Vantrel3D
