#include "viewer3d/project/ProjectModel.h"

#include "tests/viewer3d/scene/ProjectErrorText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using Vantrel3D::CityJsonImportSettings;
using Vantrel3D::ModelHeightMode;
using Vantrel3D::ProjectModel;

namespace {

QJsonArray projectModelMatrix(double element15 = 1.0)
{
    // Rotation, scale and an ECEF translation, column-major.
    return QJsonArray{0.0, 2.0, 0.0, 0.0, -2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0,
                      4.2e6, 1.1e6, 4.6e6, element15};
}

QJsonObject projectModelValid()
{
    return QJsonObject{{"source", "models/house.glb"}, {"longitude", 8.5}, {"latitude", 47.3},
                       {"height", 410.0}, {"heading", 30.0}, {"pitch", -5.0}, {"roll", 720.0},
                       {"scale", 1.5}, {"heightMode", "terrain"}};
}

QJsonObject projectModelWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = projectModelValid();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

CityJsonImportSettings projectModelCitySettings()
{
    CityJsonImportSettings settings;
    settings.axes = 1;
    settings.lod = QStringLiteral("2.2");
    return settings;
}

} // namespace

TEST(ProjectModel, Defaults)
{
    const ProjectModel model;
    EXPECT_TRUE(model.source.isEmpty());
    EXPECT_FALSE(model.hasTileEcefTransform);
    EXPECT_EQ(model.scale, 1.0);
    EXPECT_EQ(model.longitude, 0.0);
    EXPECT_EQ(model.heightMode, ModelHeightMode::Terrain);
    EXPECT_FALSE(model.cityJson.has_value());
}

TEST(ProjectModel, ReadTable)
{
    const QDir folder("/srv/project");
    const QJsonObject cityJson = Vantrel3D::cityJsonImportJson(projectModelCitySettings());
    QJsonArray fifteen = projectModelMatrix();
    fifteen.removeLast();
    QJsonArray withText = projectModelMatrix();
    withText[5] = QStringLiteral("0");
    QJsonArray zeroRotation = projectModelMatrix();
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        zeroRotation[i] = 0.0;
    QJsonArray nullElement = projectModelMatrix();
    nullElement[12] = QJsonValue::Null;

    const struct {
        const char* what;
        QJsonValue value;
        const char* error;
    } rows[] = {
        {"valid", projectModelValid(), ""},
        {"longitude 180 and latitude -90",
         [] {
             QJsonObject o = projectModelValid();
             o.insert("longitude", 180.0);
             o.insert("latitude", -90.0);
             return o;
         }(),
         ""},
        {"scale 0", projectModelWith("scale", 0.0), "Model placement outside supported range."},
        {"scale 10000", projectModelWith("scale", 10000.0), ""},
        {"scale 10000.5", projectModelWith("scale", 10000.5), "Model placement outside supported range."},
        {"negative scale", projectModelWith("scale", -1.0), "Model placement outside supported range."},
        {"longitude -180.5", projectModelWith("longitude", -180.5), "Model placement outside supported range."},
        {"latitude 90.1", projectModelWith("latitude", 90.1), "Model placement outside supported range."},
        {"height 100000", projectModelWith("height", 100000.0), ""},
        {"height -100001", projectModelWith("height", -100001.0), "Model placement outside supported range."},
        {"huge heading has no range", projectModelWith("heading", 1e9), ""},
        {"not an object", QJsonValue(QJsonArray{}), "Invalid model record."},
        {"null", QJsonValue(QJsonValue::Null), "Invalid model record."},
        {"source missing", projectModelWith("source", QJsonValue::Undefined), "Missing model source."},
        {"source empty", projectModelWith("source", ""), "Missing model source."},
        {"source a number", projectModelWith("source", 3), "Missing model source."},
        {"city model alone", QJsonObject{{"source", "city.json"}, {"cityJson", cityJson}}, ""},
        {"city model with a scale",
         QJsonObject{{"source", "city.json"}, {"cityJson", cityJson}, {"scale", 1.0}},
         "CityJSON model cannot contain glTF placement fields"},
        {"city model without source", QJsonObject{{"cityJson", cityJson}}, "Missing model source."},
        {"scale as text", projectModelWith("scale", "1"), "Invalid or missing numeric project setting."},
        {"roll missing", projectModelWith("roll", QJsonValue::Undefined), "Invalid or missing numeric project setting."},
        {"without heightMode", projectModelWith("heightMode", QJsonValue::Undefined), "Invalid model height mode."},
        {"heightMode with a capital", projectModelWith("heightMode", "Terrain"), "Invalid model height mode."},
        {"heightMode as number", projectModelWith("heightMode", 2), "Invalid model height mode."},
        {"ellipsoidal", projectModelWith("heightMode", "ellipsoidal"), ""},
        {"scene datum", projectModelWith("heightMode", "scene-datum"), ""},
        {"matrix", projectModelWith("tileEcefTransform", projectModelMatrix()), ""},
        {"matrix of 15", projectModelWith("tileEcefTransform", fifteen), "Invalid tile matrix"},
        {"matrix as text", projectModelWith("tileEcefTransform", "identity"), "Invalid tile matrix"},
        {"matrix with a text element", projectModelWith("tileEcefTransform", withText), "Invalid tile matrix value"},
        {"matrix with a null element", projectModelWith("tileEcefTransform", nullElement),
         "Invalid tile matrix value"},
        {"element 15 is 2", projectModelWith("tileEcefTransform", projectModelMatrix(2.0)),
         "Tile transform must be nonsingular affine"},
        {"zero rotation", projectModelWith("tileEcefTransform", zeroRotation),
         "Tile transform must be nonsingular affine"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readProjectModel(row.value, folder); }), row.error);
    }
}

TEST(ProjectModel, ReadValues)
{
    const QDir folder("/srv/project");
    const ProjectModel model =
        Vantrel3D::readProjectModel(projectModelWith("tileEcefTransform", projectModelMatrix()), folder);
    EXPECT_EQ(model.source, "/srv/project/models/house.glb");
    EXPECT_EQ(model.longitude, 8.5);
    EXPECT_EQ(model.latitude, 47.3);
    EXPECT_EQ(model.height, 410.0);
    EXPECT_EQ(model.heading, 30.0);
    EXPECT_EQ(model.pitch, -5.0);
    EXPECT_EQ(model.roll, 720.0);
    EXPECT_EQ(model.scale, 1.5);
    EXPECT_EQ(model.heightMode, ModelHeightMode::Terrain);
    ASSERT_TRUE(model.hasTileEcefTransform);
    EXPECT_EQ(model.tileEcefTransform[1], 2.0);
    EXPECT_EQ(model.tileEcefTransform[12], 4.2e6);
    EXPECT_FALSE(model.cityJson.has_value());

    // A city record keeps the placement defaults and skips their checks.
    const QJsonObject city{{"source", "/data/city.json"},
                           {"cityJson", Vantrel3D::cityJsonImportJson(projectModelCitySettings())}};
    const ProjectModel cityModel = Vantrel3D::readProjectModel(city, folder);
    EXPECT_EQ(cityModel.source, "/data/city.json");
    ASSERT_TRUE(cityModel.cityJson.has_value());
    EXPECT_EQ(cityModel.cityJson->lod, "2.2");
    EXPECT_EQ(cityModel.scale, 1.0);
    EXPECT_EQ(cityModel.heightMode, ModelHeightMode::Terrain);
}

TEST(ProjectModel, CitySettingsFaultsPassThrough)
{
    const QJsonObject city{{"source", "city.json"}, {"cityJson", 5}};
    EXPECT_THROW(Vantrel3D::readProjectModel(city, QDir("/srv")), std::invalid_argument);
    ProjectModel model;
    model.source = "/srv/city.json";
    model.cityJson = CityJsonImportSettings{};
    model.cityJson->axes = 7;
    EXPECT_THROW(Vantrel3D::modelProjectJson(model, QDir("/srv")), std::invalid_argument);
}

TEST(ProjectModel, WriteTable)
{
    const QDir folder("/srv/project");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ProjectModel valid;
    valid.source = "/srv/project/models/house.glb";
    valid.longitude = 8.5;
    valid.latitude = 47.3;

    const struct {
        const char* what;
        void (*change)(ProjectModel&, double, double);
        const char* error;
    } rows[] = {
        {"valid", [](ProjectModel&, double, double) {}, ""},
        {"empty source", [](ProjectModel& m, double, double) { m.source.clear(); }, "Missing model source."},
        {"NaN longitude", [](ProjectModel& m, double n, double) { m.longitude = n; }, "Invalid model placement."},
        {"infinite scale", [](ProjectModel& m, double, double i) { m.scale = i; }, "Invalid model placement."},
        {"infinite roll", [](ProjectModel& m, double, double i) { m.roll = -i; }, "Invalid model placement."},
        {"scale 0", [](ProjectModel& m, double, double) { m.scale = 0.0; }, "Model placement outside supported range."},
        {"scale 10000.5", [](ProjectModel& m, double, double) { m.scale = 10000.5; },
         "Model placement outside supported range."},
        {"height mode 3", [](ProjectModel& m, double, double) { m.heightMode = ModelHeightMode(3); },
         "Invalid model height mode."},
        {"height mode -1", [](ProjectModel& m, double, double) { m.heightMode = ModelHeightMode(-1); },
         "Invalid model height mode."},
        {"non-finite matrix",
         [](ProjectModel& m, double n, double) {
             m.tileEcefTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             m.tileEcefTransform[13] = n;
             m.hasTileEcefTransform = true;
         },
         "Non-finite tile transform"},
        {"singular matrix",
         [](ProjectModel& m, double, double) {
             m.tileEcefTransform = {};
             m.tileEcefTransform[15] = 1.0;
             m.hasTileEcefTransform = true;
         },
         "Tile transform must be nonsingular affine"},
        {"matrix ignored while the flag is clear",
         [](ProjectModel& m, double n, double) { m.tileEcefTransform.fill(n); }, ""},
        {"city model skips placement",
         [](ProjectModel& m, double n, double) {
             m.scale = n;
             m.heightMode = ModelHeightMode(9);
             m.cityJson = projectModelCitySettings();
         },
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProjectModel model = valid;
        row.change(model, nan, inf);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::modelProjectJson(model, folder); }), row.error);
    }
}

TEST(ProjectModel, WrittenKeys)
{
    ProjectModel model;
    model.source = "/srv/project/models/house.glb";
    model.heightMode = ModelHeightMode::SceneDatum;
    model.tileEcefTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    model.hasTileEcefTransform = true;
    const QJsonObject json = Vantrel3D::modelProjectJson(model, QDir("/srv/project"));
    EXPECT_EQ(json.keys(), (QStringList{"heading", "height", "heightMode", "latitude", "longitude", "pitch", "roll",
                                        "scale", "source", "tileEcefTransform"}));
    EXPECT_EQ(json.value("source").toString(), "models/house.glb");
    EXPECT_EQ(json.value("heightMode").toString(), "scene-datum");
    EXPECT_EQ(json.value("scale").toDouble(), 1.0);
    EXPECT_EQ(json.value("tileEcefTransform").toArray().at(13).toDouble(), 20.0);
    model.heightMode = ModelHeightMode::Ellipsoidal;
    EXPECT_EQ(Vantrel3D::modelProjectJson(model, QDir("/srv/project")).value("heightMode").toString(), "ellipsoidal");

    model.cityJson = projectModelCitySettings();
    const QJsonObject city = Vantrel3D::modelProjectJson(model, QDir("/srv/project"));
    EXPECT_EQ(city.keys(), (QStringList{"cityJson", "source"}));
    EXPECT_EQ(city.value("cityJson").toObject().value("lod").toString(), "2.2");
}

TEST(ProjectModel, RoundTripWithMovedFolder)
{
    const QDir written("/srv/old/project");
    const QDir moved("/home/user/copies/project");
    std::mt19937 random(152);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const ModelHeightMode modes[] = {ModelHeightMode::Ellipsoidal, ModelHeightMode::SceneDatum,
                                     ModelHeightMode::Terrain};
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        ProjectModel model;
        model.source = written.absoluteFilePath(QStringLiteral("models/m%1.glb").arg(i));
        if (i % 7 == 0) {
            model.cityJson = projectModelCitySettings();
        } else {
            model.longitude = unit(random) * 360.0 - 180.0;
            model.latitude = unit(random) * 180.0 - 90.0;
            model.height = unit(random) * 200000.0 - 100000.0;
            model.heading = unit(random) * 720.0 - 360.0;
            model.pitch = unit(random) * 180.0 - 90.0;
            model.roll = unit(random) * 100.0;
            model.scale = 1e-6 + unit(random) * 9999.0;
            model.heightMode = modes[random() % 3];
            if (i % 2 == 0) {
                const double s = 0.5 + unit(random);
                model.tileEcefTransform = {s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0,
                                           unit(random) * 6e6, unit(random) * 6e6, unit(random) * 6e6, 1};
                model.hasTileEcefTransform = true;
            }
        }
        const QJsonObject first = Vantrel3D::modelProjectJson(model, written);
        const ProjectModel read = Vantrel3D::readProjectModel(first, moved);
        EXPECT_EQ(read.source, moved.absoluteFilePath(QStringLiteral("models/m%1.glb").arg(i)));
        EXPECT_EQ(read.hasTileEcefTransform, model.hasTileEcefTransform);
        EXPECT_EQ(Vantrel3D::modelProjectJson(read, moved), first);
    }
}
