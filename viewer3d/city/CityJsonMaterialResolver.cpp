#include "viewer3d/city/CityJsonMaterialResolver.h"

#include "viewer3d/city/CityJsonAppearanceRules.h"
#include "viewer3d/city/CityJsonReader.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using cityjson_detail::poll;
using cityjson_detail::refuse;
using cityjson_detail::appearanceOf;
using cityjson_detail::themeName;

} // namespace

float materialComponent(const QJsonValue& value)
{
    const double number = value.toDouble(-1.0);
    if (!value.isDouble() || !std::isfinite(number) || number < 0.0 || number > 1.0)
        refuse("CityJSON material component outside [0,1]");
    return static_cast<float>(number);
}

std::array<float, 3> materialColour(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 3)
        refuse("CityJSON material color requires RGB");
    return {materialComponent(array.at(0)), materialComponent(array.at(1)), materialComponent(array.at(2))};
}

CityJsonMaterialResolver::CityJsonMaterialResolver(
    const CityJsonDocument& document, QString selectedTheme, std::function<void()> cancelCheck)
    : objects(expandedCityObjects(document))
    , appearance(appearanceOf(document))
    , theme(std::move(selectedTheme))
    , cancel(std::move(cancelCheck))
{
    const auto definitions = appearance.constFind(QLatin1String("materials"));
    if (definitions != appearance.constEnd()) {
        if (!definitions.value().isArray())
            refuse("Invalid CityJSON material definitions");
        materials = definitions.value().toArray();
    }
    const auto defaultTheme = appearance.constFind(QLatin1String("default-theme-material"));
    if (defaultTheme != appearance.constEnd() && !defaultTheme.value().isString())
        refuse("Invalid CityJSON default material theme");
}

void CityJsonMaterialResolver::checkMaterialIndex(const QJsonValue& value) const
{
    if (value.isNull())
        return;
    if (!cityjson_detail::isIndexBelow(value, static_cast<double>(materials.size())))
        refuse("Invalid CityJSON material index");
}

void CityJsonMaterialResolver::checkMaterialValues(
    const QJsonValue& boundaries, const QJsonValue& values, int depth) const
{
    poll(cancel);
    if (depth <= 0) {
        checkMaterialIndex(values);
        return;
    }
    const QJsonArray boundaryArray = boundaries.toArray();
    const QJsonArray valueArray = values.toArray();
    if (!boundaries.isArray() || !values.isArray() || boundaryArray.size() != valueArray.size())
        refuse("CityJSON material values shape does not match boundaries");
    for (qsizetype i = 0; i < valueArray.size(); ++i)
        checkMaterialValues(boundaryArray.at(i), valueArray.at(i), depth - 1);
}

CityJsonSurfaceMaterial CityJsonMaterialResolver::resolve(const CityJsonSurface& surface)
{
    poll(cancel);
    const std::pair<QString, std::uint64_t> key{surface.objectId, static_cast<std::uint64_t>(surface.geometryIndex)};
    auto cached = geometryCache.find(key);
    if (cached == geometryCache.end()) {
        const QJsonArray& objectGeometries
            = cityjson_detail::objectGeometries(objects, surface.objectId, geometriesOf, geometries);
        if (surface.geometryIndex < 0 || surface.geometryIndex >= objectGeometries.size())
            refuse("Missing material geometry");
        const QJsonObject geometry = objectGeometries.at(surface.geometryIndex).toObject();
        QString name;
        QJsonObject entry;
        const auto found = geometry.constFind(QLatin1String("material"));
        if (found != geometry.constEnd()) {
            if (!found.value().isObject())
                refuse("Invalid CityJSON material themes");
            const QJsonObject themes = found.value().toObject();
            if (!themes.isEmpty()) {
                name = themeName(themes, theme, appearance, "default-theme-material",
                    "Multiple CityJSON material themes require default-theme-material");
                const QJsonValue member = themes.value(name);
                if (!member.isObject())
                    refuse("Default CityJSON material theme missing in geometry");
                entry = member.toObject();
                const bool hasValue = entry.contains(QLatin1String("value"));
                const bool hasValues = entry.contains(QLatin1String("values"));
                if (hasValue == hasValues)
                    refuse("CityJSON material requires either value or values");
                if (hasValue) {
                    checkMaterialIndex(entry.value(QLatin1String("value")));
                } else {
                    checkMaterialValues(geometry.value(QLatin1String("boundaries")),
                        entry.value(QLatin1String("values")), static_cast<int>(surface.boundaryPath.size()));
                }
            }
        }
        cached = geometryCache.emplace(key, std::make_pair(name, entry)).first;
    }

    CityJsonSurfaceMaterial result;
    result.theme = cached->second.first;
    const QJsonObject& entry = cached->second.second;
    if (entry.isEmpty())
        return result;
    QJsonValue value = entry.value(QLatin1String("value"));
    if (entry.contains(QLatin1String("values"))) {
        value = entry.value(QLatin1String("values"));
        for (const int step : surface.boundaryPath) {
            const QJsonArray level = value.toArray();
            if (step < 0 || step >= level.size())
                refuse("Invalid material boundary path");
            value = level.at(step);
        }
    }
    if (value.isNull())
        return result;
    checkMaterialIndex(value);
    const auto index = static_cast<std::int32_t>(value.toDouble());
    if (const auto known = materialCache.find(index); known != materialCache.end()) {
        CityJsonSurfaceMaterial shared = known->second;
        shared.theme = result.theme;
        return shared;
    }

    const QJsonValue definition = materials.at(index);
    if (!definition.isObject())
        refuse("Invalid CityJSON material object");
    result.material = definition.toObject();
    result.index = index;
    result.present = true;
    const QJsonObject& material = result.material;
    if (!material.value(QLatin1String("name")).isString())
        refuse("CityJSON material name is required");
    if (material.contains(QLatin1String("diffuseColor"))) {
        result.diffuse = materialColour(material.value(QLatin1String("diffuseColor")));
        result.hasDiffuse = true;
    }
    if (material.contains(QLatin1String("emissiveColor")))
        result.emissive = materialColour(material.value(QLatin1String("emissiveColor")));
    if (material.contains(QLatin1String("specularColor")))
        (void)materialColour(material.value(QLatin1String("specularColor")));
    for (const char* component : {"ambientIntensity", "shininess"}) {
        if (material.contains(QLatin1String(component)))
            (void)materialComponent(material.value(QLatin1String(component)));
    }
    if (material.contains(QLatin1String("transparency")))
        result.opacity = 1.0f - materialComponent(material.value(QLatin1String("transparency")));
    if (material.contains(QLatin1String("isSmooth")) && !material.value(QLatin1String("isSmooth")).isBool())
        refuse("Invalid CityJSON smooth flag");
    materialCache.emplace(index, result);
    return result;
}

} // namespace Vantrel3D
