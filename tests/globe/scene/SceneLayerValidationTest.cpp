// Scene layer settings checked rule by rule, in the order the rules run.

#include "globe/scene/GlobeSceneLayer.h"
#include "globe/scene/SceneLayerValidation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace SceneLayerValidationTest {

using namespace Vantrel3D::GlobeRuntime;

using Changes = std::vector<std::pair<const char*, QJsonValue>>;

const QJsonValue kAbsent(QJsonValue::Undefined); // removes the key

QJsonObject changed(QJsonObject settings, const Changes& changes)
{
    for (const auto& [key, value] : changes) {
        if (value.isUndefined())
            settings.remove(QLatin1String(key));
        else
            settings.insert(QLatin1String(key), value);
    }
    return settings;
}

QJsonObject modelSettings()
{
    return QJsonObject{{"path", "/data/house.glb"}, {"name", "House"}, {"visible", true}, {"kind", "model"},
                       {"longitude", 10.0},        {"latitude", 50.0},  {"height", 100.0},  {"heading", 0.0},
                       {"pitch", 0.0},             {"roll", 0.0},       {"scale", 1.0},     {"heightMode", "ellipsoidal"}};
}

QJsonObject buildingSettings()
{
    return QJsonObject{{"path", "/data/b.shp"}, {"name", "Buildings"}, {"visible", true}, {"kind", "buildings"},
                       {"defaultHeight", 10.0}, {"demPath", "/data/dem.tif"}};
}

QJsonObject mappedSettings()
{
    return changed(buildingSettings(), {{"path", "/data/b.gpkg"},
                                        {"mappedAttributes", true},
                                        {"heightField", "h"},
                                        {"baseField", ""},
                                        {"sourceCrs", ""},
                                        {"sourceLayer", 0.0},
                                        {"heightMultiplier", 1.0},
                                        {"baseMode", ""}});
}

QJsonObject colors(const QJsonObject& object)
{
    return changed(buildingSettings(), {{"buildingColors", object}});
}

QJsonArray categories(int count)
{
    QJsonArray rules;
    for (int i = 0; i < count; ++i)
        rules.append(QJsonObject{{"value", QString::number(i)}, {"color", "#336699"}});
    return rules;
}

struct Case {
    const char* label;
    QJsonObject settings;
    const char* message; // empty: valid
};

const char* const kIdentity = "Invalid 3D layer identity.";
const char* const kPlacement = "Invalid model placement.";
const char* const kStreaming = "Streaming requires mapped building settings.";
const char* const kStreamBase = "Streamed extrusion requires current terrain or an absolute base field. Enable a "
                                "local DEM as current terrain to use it.";
const char* const kMapping = "Invalid building attribute mapping.";
const char* const kBaseMode = "Invalid building base mode.";
const char* const kDem = "Select a local DEM, or map an absolute base elevation field.";
const char* const kColorCount = "Generate or enter 1 to 64 color classes.";
const char* const kUnique = "Category values must be unique.";
const char* const kUpper = "Upper bounds must be finite and strictly increasing.";
const char* const kFallback = "Invalid fallback color.";

std::vector<Case> cases()
{
    const QJsonObject categorized{{"mode", "categorized"}, {"fallback", "#efeeeb"}, {"field", "use"}};
    const QJsonObject graduated{{"mode", "graduated"}, {"fallback", "white"}, {"field", "floors"}};
    const QJsonObject streamedMapped = changed(mappedSettings(), {{"streamedBuildings", true}});
    return {
        {"model", modelSettings(), ""},
        {"mapped buildings", mappedSettings(), ""},
        {"unmapped buildings", buildingSettings(), ""},
        // 1
        {"name of 160", changed(modelSettings(), {{"name", QString(160, QLatin1Char('n'))}}), ""},
        {"name of 161", changed(modelSettings(), {{"name", QString(161, QLatin1Char('n'))}}), kIdentity},
        {"161 with trailing blanks",
         changed(modelSettings(), {{"name", QString(150, QLatin1Char('n')) + QString(11, QLatin1Char(' '))}}),
         kIdentity},
        {"blank name", changed(modelSettings(), {{"name", "   "}}), kIdentity},
        {"name not text", changed(modelSettings(), {{"name", 5.0}}), kIdentity},
        {"empty path", changed(modelSettings(), {{"path", ""}}), kIdentity},
        {"visible as 1", changed(modelSettings(), {{"visible", 1.0}}), kIdentity},
        {"visible missing", changed(modelSettings(), {{"visible", kAbsent}}), kIdentity},
        // 2-4
        {"streaming flag as text", changed(modelSettings(), {{"streamedBuildings", "yes"}}),
         "Invalid extrusion streaming flag."},
        {"streaming flag false", changed(modelSettings(), {{"streamedBuildings", false}}), ""},
        {"streamed model", changed(modelSettings(), {{"streamedBuildings", true}}), kStreaming},
        {"streamed unmapped buildings", changed(buildingSettings(), {{"streamedBuildings", true}}), kStreaming},
        {"streamed without base", streamedMapped, kStreamBase},
        {"streamed on current terrain", changed(streamedMapped, {{"baseMode", "currentTerrain"}}), ""},
        {"streamed on a base field",
         changed(streamedMapped, {{"baseField", "base"}, {"baseDatum", "ellipsoidal"}}), ""},
        // 5
        {"heightMode missing", changed(modelSettings(), {{"heightMode", kAbsent}}), kPlacement},
        {"heightMode geoid", changed(modelSettings(), {{"heightMode", "geoid"}}), kPlacement},
        {"scale as text", changed(modelSettings(), {{"scale", "1"}}), kPlacement},
        {"scale at its minimum", changed(modelSettings(), {{"scale", 0.0001}}), ""},
        {"scale zero", changed(modelSettings(), {{"scale", 0.0}}), kPlacement},
        {"longitude 180", changed(modelSettings(), {{"longitude", 180.0}}), ""},
        {"longitude 180.5", changed(modelSettings(), {{"longitude", 180.5}}), kPlacement},
        {"height 100001", changed(modelSettings(), {{"height", 100001.0}}), kPlacement},
        {"heading -360", changed(modelSettings(), {{"heading", -360.0}}), ""},
        {"roll missing", changed(modelSettings(), {{"roll", kAbsent}}), kPlacement},
        {"Model.GLB", changed(modelSettings(), {{"path", "/data/Model.GLB"}}), ""},
        {"model.gltf", changed(modelSettings(), {{"path", "/data/model.gltf"}}), ""},
        {"model.obj", changed(modelSettings(), {{"path", "/data/model.obj"}}),
         "Select a glTF or GLB model supported by the SDK."},
        {"suffix only in the folder", changed(modelSettings(), {{"path", "/data.glb/model"}}),
         "Select a glTF or GLB model supported by the SDK."},
        {"model ignores building keys", changed(modelSettings(), {{"demPath", 3.0}, {"buildingColors", "x"}}), ""},
        // 6
        {"other kind", changed(modelSettings(), {{"kind", "mesh"}}), "Unsupported 3D layer kind."},
        // 8-9
        {"colours as text", changed(buildingSettings(), {{"buildingColors", "red"}}), "Invalid building colors."},
        {"empty colours", colors({}), ""},
        {"uniform without fallback", colors({{"mode", "uniform"}}), kFallback},
        {"uniform with fallback", colors({{"mode", "uniform"}, {"fallback", "#efeeeb"}}), ""},
        {"mode in capitals", colors({{"mode", "Uniform"}, {"fallback", "#efeeeb"}}), "Invalid building color mode."},
        {"bad fallback", colors({{"mode", "uniform"}, {"fallback", "#12"}}), kFallback},
        {"categorized without field", colors(changed(categorized, {{"field", kAbsent}, {"rules", categories(1)}})),
         "Select a building color field."},
        {"no rules", colors(categorized), kColorCount},
        {"64 rules", colors(changed(categorized, {{"rules", categories(64)}})), ""},
        {"65 rules", colors(changed(categorized, {{"rules", categories(65)}})), kColorCount},
        {"bad class colour",
         colors(changed(categorized, {{"rules", QJsonArray{QJsonObject{{"value", "a"}, {"color", "nocolour"}}}}})),
         "Invalid class color."},
        {"repeated category",
         colors(changed(categorized, {{"rules", QJsonArray{QJsonObject{{"value", "a"}, {"color", "red"}},
                                                           QJsonObject{{"value", "a"}, {"color", "blue"}}}}})),
         kUnique},
        {"numeric category",
         colors(changed(categorized, {{"rules", QJsonArray{QJsonObject{{"value", 3.0}, {"color", "red"}}}}})),
         kUnique},
        {"graduated 10, 20",
         colors(changed(graduated, {{"rules", QJsonArray{QJsonObject{{"upper", 10.0}, {"color", "red"}},
                                                         QJsonObject{{"upper", 20.0}, {"color", "blue"}}}}})),
         ""},
        {"graduated 10, 10",
         colors(changed(graduated, {{"rules", QJsonArray{QJsonObject{{"upper", 10.0}, {"color", "red"}},
                                                         QJsonObject{{"upper", 10.0}, {"color", "blue"}}}}})),
         kUpper},
        {"graduated bound as text",
         colors(changed(graduated, {{"rules", QJsonArray{QJsonObject{{"upper", "10"}, {"color", "red"}}}}})), kUpper},
        {"graduated infinite bound",
         colors(changed(graduated, {{"rules", QJsonArray{QJsonObject{{"upper", std::numeric_limits<double>::infinity()},
                                                                     {"color", "red"}}}}})),
         kUpper},
        // 10
        {"fallback height 0.05", changed(buildingSettings(), {{"defaultHeight", 0.05}}),
         "A positive fallback height is required."},
        {"fallback height missing", changed(buildingSettings(), {{"defaultHeight", kAbsent}}),
         "A positive fallback height is required."},
        // 11
        {"null base mode, mapped", changed(mappedSettings(), {{"baseMode", QJsonValue::Null}}), kBaseMode},
        {"null base mode, unmapped", changed(buildingSettings(), {{"baseMode", QJsonValue::Null}}), ""},
        {"base mode dem", changed(mappedSettings(), {{"baseMode", "dem"}}), kBaseMode},
        {"base mode absent", changed(mappedSettings(), {{"baseMode", kAbsent}}), ""},
        // 12
        {"source layer 2.5", changed(mappedSettings(), {{"sourceLayer", 2.5}}), kMapping},
        {"source layer -1", changed(mappedSettings(), {{"sourceLayer", -1.0}}), ""},
        {"source layer -2", changed(mappedSettings(), {{"sourceLayer", -2.0}}), kMapping},
        {"multiplier 0", changed(mappedSettings(), {{"heightMultiplier", 0.0}}), kMapping},
        {"height field missing", changed(mappedSettings(), {{"heightField", kAbsent}}), kMapping},
        {"CRS not text", changed(mappedSettings(), {{"sourceCrs", 4326.0}}), kMapping},
        // 13
        {"base field without datum", changed(mappedSettings(), {{"baseField", "base"}}),
         "Absolute base elevations must explicitly use WGS84 ellipsoidal metres."},
        // 14
        {"unmapped with empty DEM", changed(buildingSettings(), {{"demPath", ""}}), kDem},
        {"unmapped without DEM key", changed(buildingSettings(), {{"demPath", kAbsent}}), kDem},
        {"mapped without DEM key", changed(mappedSettings(), {{"demPath", kAbsent}, {"baseMode", "currentTerrain"}}),
         kDem},
        {"DEM path as number", changed(buildingSettings(), {{"demPath", 1.0}}), kDem},
        {"current terrain with empty DEM",
         changed(mappedSettings(), {{"demPath", ""}, {"baseMode", "currentTerrain"}}), ""},
        {"base field with empty DEM",
         changed(mappedSettings(), {{"demPath", ""}, {"baseField", "base"}, {"baseDatum", "ellipsoidal"}}), ""},
        {"mapped with empty DEM", changed(mappedSettings(), {{"demPath", ""}}), kDem},
        // 15
        {".SHP", changed(buildingSettings(), {{"path", "/data/B.SHP"}}), ""},
        {"GeoPackage unmapped", changed(buildingSettings(), {{"path", "/data/b.gpkg"}}),
         "This SDK scene loader requires a polygon Shapefile (.shp with .shx, .dbf and .prj sidecars)."},
        // first failure wins
        {"bad name and longitude", changed(modelSettings(), {{"name", ""}, {"longitude", 500.0}}), kIdentity},
        {"bad colours and height", changed(colors({{"mode", "x"}}), {{"defaultHeight", 0.0}}),
         "Invalid building color mode."},
    };
}

TEST(SceneLayerValidation, RulesRunInOrderAndTheFirstFailureWins)
{
    for (const Case& test : cases()) {
        QString error = QStringLiteral("stale");
        const bool valid = validateSceneLayerState(test.settings, error);
        EXPECT_EQ(valid, *test.message == '\0') << test.label;
        EXPECT_EQ(error.toStdString(), std::string(test.message)) << test.label;
    }
}

TEST(SceneLayerValidation, SettingInRangeTakesFiniteJsonNumbersWithinInclusiveBounds)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const QJsonObject settings{{"low", 1.0}, {"high", 5.0}, {"text", "3"}, {"flag", true}, {"inf", infinity}};
    struct Probe {
        const char* key;
        double minimum;
        double maximum;
        bool inRange;
    } probes[] = {
        {"low", 1.0, 5.0, true},          {"high", 1.0, 5.0, true},   {"high", 1.0, 4.999, false},
        {"low", 1.0001, 5.0, false},      {"text", 0.0, 9.0, false},  {"flag", 0.0, 9.0, false},
        {"missing", -infinity, infinity, false}, {"inf", -infinity, infinity, false},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(settingInRange(settings, QLatin1String(probe.key), probe.minimum, probe.maximum), probe.inRange)
            << probe.key << " " << probe.minimum << " " << probe.maximum;
}

TEST(GlobeSceneLayer, StartsEmptyFramingTheGlobeWithItsOwnBracedId)
{
    const GlobeSceneLayer layer;
    const GlobeSceneLayer other;
    EXPECT_TRUE(layer.settings.isEmpty());
    EXPECT_FALSE(layer.payload);
    EXPECT_TRUE(layer.pages.empty());
    EXPECT_TRUE(layer.description.isEmpty());
    EXPECT_TRUE(layer.error.isEmpty());
    EXPECT_EQ(layer.focus.target.x, 1.0);
    EXPECT_EQ(layer.focus.target.y, 0.0);
    EXPECT_EQ(layer.focus.target.z, 0.0);
    EXPECT_EQ(layer.focus.distance, 2.5);
    EXPECT_EQ(layer.focus.pitch, 0.0);
    EXPECT_EQ(layer.focus.heading, 0.0);
    EXPECT_EQ(layer.focus.clearance, 0.0);
    EXPECT_EQ(layer.focus.targetHeight, 0.0);
    static const QRegularExpression braced(QStringLiteral("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$"));
    EXPECT_TRUE(braced.match(layer.id).hasMatch()) << layer.id.toStdString();
    EXPECT_NE(layer.id, other.id);
    const GlobeSceneLayer copy = layer;
    EXPECT_EQ(copy.id, layer.id);
}

} // namespace SceneLayerValidationTest
