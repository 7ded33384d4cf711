#include "viewer3d/project/ProjectDisplay.h"

#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int kAppearanceCount = 3;

double checkedOpacity(double opacity)
{
    if (!std::isfinite(opacity) || opacity < 0.0 || opacity > 1.0)
        throw std::runtime_error("Invalid layer opacity.");
    return opacity;
}

QColor readLayerColor(const QJsonValue& value)
{
    if (!value.isString())
        throw std::runtime_error("Invalid layer color.");
    const QString text = value.toString();
    if (text.isEmpty())
        return QColor();
    const QColor color(text);
    if (!color.isValid() || color.alpha() != 255)
        throw std::runtime_error("Invalid layer color.");
    return color;
}

} // namespace

QJsonObject projectDisplayJson(const ProjectDisplaySettings& settings)
{
    QJsonArray appearance;
    for (int slot = 0; slot < kAppearanceCount; ++slot) {
        QJsonObject layer{{QStringLiteral("opacity"), checkedOpacity(settings.opacity[std::size_t(slot)])}};
        if (slot > 0) {
            const std::size_t styled = std::size_t(slot - 1);
            const QColor& color = settings.color[styled];
            layer.insert(QStringLiteral("color"), color.isValid() ? color.name(QColor::HexRgb) : QString());
            layer.insert(QStringLiteral("field"), settings.filter[styled].field);
            layer.insert(QStringLiteral("text"), settings.filter[styled].text);
            layer.insert(QStringLiteral("themeField"), settings.themeField[styled]);
        }
        appearance.append(layer);
    }
    return QJsonObject{
        {QStringLiteral("buildingHeight"), settings.buildingHeight},
        {QStringLiteral("terrainResolution"), settings.terrainResolution},
        {QStringLiteral("exaggeration"), double(settings.exaggeration)},
        {QStringLiteral("visibility"),
         QJsonObject{
             {QStringLiteral("imagery"), settings.imageryVisible},
             {QStringLiteral("roads"), settings.roadsVisible},
             {QStringLiteral("buildings"), settings.buildingsVisible},
         }},
        {QStringLiteral("appearance"), appearance},
    };
}

ProjectDisplaySettings readProjectDisplay(const QJsonObject& project)
{
    ProjectDisplaySettings settings;
    const double buildingHeight = requiredProjectNumber(project, "buildingHeight");
    const double resolution = requiredProjectNumber(project, "terrainResolution");
    if (std::floor(resolution) != resolution || resolution < 16.0 || resolution > 1024.0)
        throw std::runtime_error("Invalid terrain resolution.");
    if (buildingHeight < 1.0 || buildingHeight > 200.0)
        throw std::runtime_error("Project rendering settings out of range.");
    settings.buildingHeight = buildingHeight;
    settings.terrainResolution = int(resolution);

    const float exaggeration = float(requiredProjectNumber(project, "exaggeration"));
    if (!(exaggeration >= 0.25f && exaggeration <= 10.0f))
        throw std::runtime_error("Invalid exaggeration.");
    settings.exaggeration = exaggeration;

    const QJsonObject visibility = project.value(QLatin1String("visibility")).toObject();
    const QJsonValue imagery = visibility.value(QLatin1String("imagery"));
    const QJsonValue roads = visibility.value(QLatin1String("roads"));
    const QJsonValue buildings = visibility.value(QLatin1String("buildings"));
    if (!imagery.isBool() || !roads.isBool() || !buildings.isBool())
        throw std::runtime_error("Invalid layer visibility.");
    settings.imageryVisible = imagery.toBool();
    settings.roadsVisible = roads.toBool();
    settings.buildingsVisible = buildings.toBool();

    if (!project.contains(QLatin1String("appearance")))
        return settings;
    const QJsonValue appearanceValue = project.value(QLatin1String("appearance"));
    if (!appearanceValue.isArray())
        throw std::runtime_error("Invalid appearance settings.");
    const QJsonArray appearance = appearanceValue.toArray();
    if (appearance.size() != kAppearanceCount)
        throw std::runtime_error("Invalid appearance count.");
    for (int slot = 0; slot < kAppearanceCount; ++slot) {
        const QJsonValue layerValue = appearance.at(slot);
        if (!layerValue.isObject())
            throw std::runtime_error("Invalid layer style.");
        const QJsonObject layer = layerValue.toObject();
        settings.opacity[std::size_t(slot)] = float(checkedOpacity(requiredProjectNumber(layer, "opacity")));
        if (slot == 0)
            continue;
        const std::size_t styled = std::size_t(slot - 1);
        settings.color[styled] = readLayerColor(layer.value(QLatin1String("color")));
        const QJsonValue field = layer.value(QLatin1String("field"));
        const QJsonValue text = layer.value(QLatin1String("text"));
        if (!field.isString() || !text.isString())
            throw std::runtime_error("Invalid attribute filter.");
        settings.filter[styled].field = field.toString();
        settings.filter[styled].text = text.toString();
        if (layer.contains(QLatin1String("themeField"))) {
            const QJsonValue themeField = layer.value(QLatin1String("themeField"));
            if (!themeField.isString())
                throw std::runtime_error("Invalid thematic field.");
            settings.themeField[styled] = themeField.toString();
        }
    }
    return settings;
}

} // namespace Vantrel3D
