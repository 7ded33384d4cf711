#pragma once

// Building pages and mapped building settings around one origin in Berlin,
// for the page import, the page job and the viewport stream tests.

#include "globe/vector/VectorImportResult.h"

#include "tests/globe/vector/VectorPolygonFixtures.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <cmath>
#include <numbers>
#include <utility>

namespace BuildingPageFixtures {

using namespace VectorPolygonFixtures;
using Vantrel3D::GlobeRuntime::VectorImportResult;

inline constexpr double lon0 = 13.4;
inline constexpr double lat0 = 52.5;
inline const QString sourcePath = QStringLiteral("/data/city/buildings.shp");

// Longitude and latitude `east` and `north` metres from the origin.
inline std::pair<double, double> shifted(double east, double north)
{
    return {lon0 + east / (earthRadius * std::cos(radians(lat0))) * 180.0 / std::numbers::pi,
            lat0 + north / earthRadius * 180.0 / std::numbers::pi};
}

// A 10 m square in a 16-column grid of 25 m cells east and north of the origin.
inline QList<Vec3> gridSquare(int index)
{
    const auto [lon, lat] = shifted(25.0 * (index % 16), 25.0 * (index / 16));
    return squareRing(lon, lat, 10.0);
}

// Mapped settings with an absolute base field; `changes` replace keys.
inline QJsonObject pageSettings(const QJsonObject& changes = {})
{
    QJsonObject settings{{"path", sourcePath},          {"name", "Buildings"},      {"visible", true},
                         {"kind", "buildings"},         {"mappedAttributes", true}, {"defaultHeight", 9.0},
                         {"demPath", ""},               {"heightField", "height"},  {"baseField", "base"},
                         {"baseDatum", "ellipsoidal"},  {"sourceCrs", ""},          {"sourceLayer", 0.0},
                         {"heightMultiplier", 3.0},     {"buildingColors", QJsonObject()}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

// Bases from the current terrain instead of a field.
inline QJsonObject terrainSettings(const QJsonObject& changes = {})
{
    QJsonObject settings = pageSettings({{"baseField", ""}, {"baseMode", "currentTerrain"}});
    for (auto it = changes.begin(); it != changes.end(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

inline QVariantMap building(const QVariant& height, const QVariant& base = 30.0, const QVariant& use = "shop")
{
    return {{"height", height}, {"base", base}, {"use", use}};
}

// `count` grid squares keyed "b<i>", each with a record of height 12 on base 30.
inline VectorImportResult loadedPage(int count)
{
    VectorImportResult page;
    page.path = sourcePath;
    page.sourceKey = QStringLiteral("layer-7");
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("b%1").arg(i);
        page.polygons.push_back(polygonOf(key, {gridSquare(i)}));
        page.attributes.insert(key, building(12.0, 30.0, i % 2 == 0 ? "shop" : "home"));
    }
    return page;
}

} // namespace BuildingPageFixtures
