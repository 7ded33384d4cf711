#include "viewer3d/scene/LayerPlacementJson.h"

#include "ProjectErrorText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

using Vantrel3D::LayerHeightMode;
using Vantrel3D::LayerPlacement;

namespace {

QJsonObject layerPlacementValid()
{
    return QJsonObject{
        {"mode", "relative"}, {"sourceZ", true}, {"zUnit", "ft"}, {"offsetMetres", -12.5}, {"sceneDatum", false}};
}

QJsonObject layerPlacementWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = layerPlacementValid();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

TEST(LayerPlacementJson, MissingValueIsTheDefault)
{
    const LayerPlacement placement = Vantrel3D::readPlacement(QJsonObject().value("placement"));
    EXPECT_EQ(placement.mode, LayerHeightMode::Clamp);
    EXPECT_FALSE(placement.sourceZ);
    EXPECT_EQ(placement.zUnit, "m");
    EXPECT_EQ(placement.offsetMetres, 0.0);
    EXPECT_TRUE(placement.sceneDatum);
}

TEST(LayerPlacementJson, ReadsAValidObject)
{
    const LayerPlacement placement = Vantrel3D::readPlacement(layerPlacementValid());
    EXPECT_EQ(placement.mode, LayerHeightMode::Relative);
    EXPECT_TRUE(placement.sourceZ);
    EXPECT_EQ(placement.zUnit, "ft");
    EXPECT_EQ(placement.offsetMetres, -12.5);
    EXPECT_FALSE(placement.sceneDatum);
    EXPECT_EQ(Vantrel3D::readPlacement(layerPlacementWith("mode", "absolute")).mode, LayerHeightMode::Absolute);
    EXPECT_EQ(Vantrel3D::readPlacement(layerPlacementWith("mode", "clamp")).mode, LayerHeightMode::Clamp);
    EXPECT_EQ(Vantrel3D::readPlacement(layerPlacementWith("zUnit", "us-ft")).zUnit, "us-ft");
    EXPECT_EQ(Vantrel3D::readPlacement(layerPlacementWith("offsetMetres", 100000)).offsetMetres, 100000.0);
    EXPECT_EQ(Vantrel3D::readPlacement(layerPlacementWith("offsetMetres", -100000)).offsetMetres, -100000.0);
}

TEST(LayerPlacementJson, ErrorTable)
{
    const struct {
        const char* what;
        QJsonValue value;
        const char* error;
    } rows[] = {
        {"null", QJsonValue(QJsonValue::Null), "Invalid layer height settings."},
        {"text", QJsonValue("clamp"), "Invalid layer height settings."},
        {"array", QJsonArray{}, "Invalid layer height settings."},
        {"empty object", QJsonObject{}, "Invalid layer height mode."},
        {"mode in capitals", layerPlacementWith("mode", "Clamp"), "Invalid layer height mode."},
        {"mode as number", layerPlacementWith("mode", 2), "Invalid layer height mode."},
        {"sourceZ missing", layerPlacementWith("sourceZ", QJsonValue::Undefined), "Invalid layer height flags."},
        {"sceneDatum as number", layerPlacementWith("sceneDatum", 1), "Invalid layer height flags."},
        {"zUnit missing", layerPlacementWith("zUnit", QJsonValue::Undefined), "Invalid source Z unit."},
        {"zUnit in capitals", layerPlacementWith("zUnit", "US-FT"), "Invalid source Z unit."},
        {"zUnit yd", layerPlacementWith("zUnit", "yd"), "Invalid source Z unit."},
        {"offset missing", layerPlacementWith("offsetMetres", QJsonValue::Undefined),
         "Invalid or missing numeric project setting."},
        {"offset as text", layerPlacementWith("offsetMetres", "0"), "Invalid or missing numeric project setting."},
        {"offset 100000.5", layerPlacementWith("offsetMetres", 100000.5), "Layer offset exceeds supported range."},
        {"offset -100001", layerPlacementWith("offsetMetres", -100001), "Layer offset exceeds supported range."},
        // The first failing rule decides: a bad mode wins over bad flags.
        {"mode before flags", QJsonObject{{"mode", "up"}, {"sourceZ", 1}}, "Invalid layer height mode."},
        {"flags before unit", QJsonObject{{"mode", "clamp"}, {"zUnit", "yd"}}, "Invalid layer height flags."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readPlacement(row.value); }), row.error);
    }
}

TEST(LayerPlacementJson, WriterNamesEveryMode)
{
    LayerPlacement placement;
    EXPECT_EQ(Vantrel3D::placementJson(placement),
              (QJsonObject{{"mode", "clamp"}, {"sourceZ", false}, {"zUnit", "m"}, {"offsetMetres", 0.0},
                           {"sceneDatum", true}}));
    placement.mode = LayerHeightMode::Absolute;
    EXPECT_EQ(Vantrel3D::placementJson(placement).value("mode"), "absolute");
    placement.mode = LayerHeightMode::Relative;
    EXPECT_EQ(Vantrel3D::placementJson(placement).value("mode"), "relative");
    placement.mode = static_cast<LayerHeightMode>(7);
    EXPECT_EQ(Vantrel3D::placementJson(placement).value("mode"), "clamp");
}

TEST(LayerPlacementJson, RoundTrip)
{
    std::mt19937 random(151);
    std::uniform_real_distribution<double> offset(-100000.0, 100000.0);
    const QString units[] = {"m", "ft", "us-ft"};
    for (int i = 0; i < 200; ++i) {
        LayerPlacement placement;
        placement.mode = static_cast<LayerHeightMode>(random() % 3);
        placement.sourceZ = random() % 2 == 0;
        placement.zUnit = units[random() % 3];
        placement.offsetMetres = offset(random);
        placement.sceneDatum = random() % 2 == 0;
        const QJsonObject written = Vantrel3D::placementJson(placement);
        const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
        const QJsonObject reread = QJsonDocument::fromJson(text).object();
        EXPECT_EQ(Vantrel3D::placementJson(Vantrel3D::readPlacement(reread)), written);
    }
}
