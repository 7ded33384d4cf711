#include "globe/scene/SceneLayerValidation.h"

#include <QColor>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <cmath>
#include <limits>

namespace Vantrel3D::GlobeRuntime {

namespace {

bool refuse(QString& error, const char* message)
{
    error = QString::fromLatin1(message);
    return false;
}

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

bool isColor(const QString& name)
{
    return QColor(name).isValid();
}

// Text after the last dot of the file name, lower-cased.
QString pathSuffix(const QJsonObject& settings)
{
    return QFileInfo(text(settings, "path")).suffix().toLower();
}

bool validIdentity(const QJsonObject& settings)
{
    const QJsonValue path = settings.value(QLatin1String("path"));
    const QJsonValue name = settings.value(QLatin1String("name"));
    return path.isString() && !path.toString().isEmpty() && name.isString()
        && !name.toString().trimmed().isEmpty() && name.toString().size() <= 160
        && settings.value(QLatin1String("visible")).isBool();
}

bool validPlacement(const QJsonObject& settings)
{
    struct Range {
        const char* key;
        double minimum;
        double maximum;
    };
    static constexpr Range ranges[] = {
        {"longitude", -180.0, 180.0}, {"latitude", -90.0, 90.0}, {"height", -10000.0, 100000.0},
        {"heading", -360.0, 360.0},   {"pitch", -180.0, 180.0},  {"roll", -180.0, 180.0},
        {"scale", 0.0001, 10000.0},
    };
    for (const Range& range : ranges) {
        if (!settingInRange(settings, QLatin1String(range.key), range.minimum, range.maximum))
            return false;
    }
    return text(settings, "heightMode") == QLatin1String("ellipsoidal");
}

bool validMapping(const QJsonObject& settings)
{
    for (const char* key : {"heightField", "baseField", "sourceCrs"}) {
        if (!settings.value(QLatin1String(key)).isString())
            return false;
    }
    const QString sourceLayer = QStringLiteral("sourceLayer");
    return settingInRange(settings, sourceLayer, -1.0, 100000.0)
        && std::floor(settings.value(sourceLayer).toDouble()) == settings.value(sourceLayer).toDouble()
        && settingInRange(settings, QStringLiteral("heightMultiplier"), 0.01, 100.0);
}

} // namespace

bool settingInRange(const QJsonObject& settings, const QString& key, double minimum, double maximum)
{
    const QJsonValue value = settings.value(key);
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && minimum <= number && number <= maximum;
}

bool validateBuildingColors(const QJsonObject& colors, QString& error)
{
    if (colors.isEmpty())
        return true;
    const QString mode = text(colors, "mode");
    const bool graduated = mode == QLatin1String("graduated");
    const bool categorized = mode == QLatin1String("categorized");
    if (!graduated && !categorized && mode != QLatin1String("uniform"))
        return refuse(error, "Invalid building color mode.");
    if (!isColor(text(colors, "fallback")))
        return refuse(error, "Invalid fallback color.");
    if (!graduated && !categorized)
        return true;
    if (text(colors, "field").isEmpty())
        return refuse(error, "Select a building color field.");
    const QJsonArray rules = colors.value(QLatin1String("rules")).toArray();
    if (rules.isEmpty() || rules.size() > 64)
        return refuse(error, "Generate or enter 1 to 64 color classes.");

    double previousUpper = -std::numeric_limits<double>::infinity();
    QSet<QString> values;
    for (const QJsonValue& entry : rules) {
        const QJsonObject rule = entry.toObject();
        if (!isColor(text(rule, "color")))
            return refuse(error, "Invalid class color.");
        if (graduated) {
            const QJsonValue upper = rule.value(QLatin1String("upper"));
            if (!upper.isDouble() || !std::isfinite(upper.toDouble()) || !(upper.toDouble() > previousUpper))
                return refuse(error, "Upper bounds must be finite and strictly increasing.");
            previousUpper = upper.toDouble();
        } else {
            const QJsonValue value = rule.value(QLatin1String("value"));
            if (!value.isString() || values.contains(value.toString()))
                return refuse(error, "Category values must be unique.");
            values.insert(value.toString());
        }
    }
    return true;
}

bool validateSceneLayerState(const QJsonObject& settings, QString& error)
{
    if (!validIdentity(settings))
        return refuse(error, "Invalid 3D layer identity.");

    const QJsonValue streamedValue = settings.value(QLatin1String("streamedBuildings"));
    if (!streamedValue.isUndefined() && !streamedValue.isBool())
        return refuse(error, "Invalid extrusion streaming flag.");
    const bool streamed = streamedValue.toBool(false);
    const QString kind = text(settings, "kind");
    const bool mapped = settings.value(QLatin1String("mappedAttributes")).toBool(false);
    const bool currentTerrain = text(settings, "baseMode") == QLatin1String("currentTerrain");
    const bool baseField = !text(settings, "baseField").isEmpty();
    if (streamed && (kind != QLatin1String("buildings") || !mapped))
        return refuse(error, "Streaming requires mapped building settings.");
    if (streamed && !currentTerrain && !baseField)
        return refuse(error, "Streamed extrusion requires current terrain or an absolute base field. "
                             "Enable a local DEM as current terrain to use it.");

    if (kind == QLatin1String("model")) {
        if (!validPlacement(settings))
            return refuse(error, "Invalid model placement.");
        const QString suffix = pathSuffix(settings);
        if (suffix != QLatin1String("glb") && suffix != QLatin1String("gltf"))
            return refuse(error, "Select a glTF or GLB model supported by the SDK.");
        error.clear();
        return true;
    }
    if (kind != QLatin1String("buildings"))
        return refuse(error, "Unsupported 3D layer kind.");

    const QJsonValue colors = settings.value(QLatin1String("buildingColors"));
    if (!colors.isUndefined() && !colors.isObject())
        return refuse(error, "Invalid building colors.");
    if (!validateBuildingColors(colors.toObject(), error))
        return false;
    if (!settingInRange(settings, QStringLiteral("defaultHeight"), 0.1, 10000.0))
        return refuse(error, "A positive fallback height is required.");

    if (mapped) {
        const QJsonValue baseMode = settings.value(QLatin1String("baseMode"));
        if (!baseMode.isUndefined()
            && !(baseMode.isString() && (baseMode.toString().isEmpty() || currentTerrain)))
            return refuse(error, "Invalid building base mode.");
        if (!validMapping(settings))
            return refuse(error, "Invalid building attribute mapping.");
        if (baseField && text(settings, "baseDatum") != QLatin1String("ellipsoidal"))
            return refuse(error, "Absolute base elevations must explicitly use WGS84 ellipsoidal metres.");
    }

    const QJsonValue demPath = settings.value(QLatin1String("demPath"));
    if (!demPath.isString()
        || !((mapped && (currentTerrain || baseField)) || !demPath.toString().isEmpty()))
        return refuse(error, "Select a local DEM, or map an absolute base elevation field.");

    if (!mapped && pathSuffix(settings) != QLatin1String("shp"))
        return refuse(error, "This SDK scene loader requires a polygon Shapefile (.shp with .shx, .dbf and .prj "
                             "sidecars).");
    error.clear();
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
