#include "viewer3d/scene/PointCloudSettings.h"

#include "ProjectErrorText.h"

#include "viewer3d/geometry/SceneReference.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

using Vantrel3D::HeightDatum;
using Vantrel3D::HeightReference;
using Vantrel3D::PointCloudSettings;

namespace {

QJsonObject pointCloudValid()
{
    return QJsonObject{{"source", "clouds/site.copc.laz"}, {"crs", "EPSG:2056"}, {"unit", "ft"},
                       {"sceneDatum", true},                {"cameraLod", false},   {"style", 3}};
}

QJsonObject pointCloudWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = pointCloudValid();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

Vantrel3D::SceneReference pointCloudScene()
{
    Vantrel3D::SceneReference scene;
    scene.terrainHeight.unit = QStringLiteral("us-ft");
    scene.terrainHeight.datum = HeightDatum::Orthometric;
    scene.terrainHeight.unitAssumed = true;
    scene.terrainHeight.geoidGrid = QStringLiteral("/grids/geoid.tif");
    scene.terrainHeight.geoidModel = QStringLiteral("EGM2008");
    scene.terrainHeight.geoid = [](double, double) { return 47.5; };
    scene.terrainHeight.scale = 0.1;
    scene.terrainHeight.offset = -30.0;
    return scene;
}

} // namespace

TEST(PointCloudSettings, Defaults)
{
    const PointCloudSettings settings;
    EXPECT_TRUE(settings.source.isEmpty());
    EXPECT_TRUE(settings.crs.isEmpty());
    EXPECT_EQ(settings.unit, "m");
    EXPECT_FALSE(settings.sceneDatum);
    EXPECT_FALSE(settings.cameraLod);
    EXPECT_EQ(settings.style, 0);
}

TEST(PointCloudSettings, ReadTable)
{
    const QDir folder("/srv/project");
    const struct {
        const char* what;
        QJsonValue value;
        const char* error;
    } rows[] = {
        {"valid", pointCloudValid(), ""},
        {"not an object", QJsonValue("cloud.laz"), "Invalid point cloud record."},
        {"source missing", pointCloudWith("source", QJsonValue::Undefined), "Invalid point source/CRS/unit."},
        {"source blank", pointCloudWith("source", "  \t"), "Invalid point source/CRS/unit."},
        {"source a number", pointCloudWith("source", 1), "Invalid point source/CRS/unit."},
        {"crs missing", pointCloudWith("crs", QJsonValue::Undefined), "Invalid point source/CRS/unit."},
        {"unit a number", pointCloudWith("unit", 0), "Invalid point source/CRS/unit."},
        {"crs blank passes the type checks", pointCloudWith("crs", "   "), "Missing point cloud source or CRS."},
        {"unit km", pointCloudWith("unit", "km"), "Invalid point height unit."},
        {"unit with a capital", pointCloudWith("unit", "M"), "Invalid point height unit."},
        {"sceneDatum as text", pointCloudWith("sceneDatum", "true"), "Invalid point height/LOD flags."},
        {"cameraLod missing", pointCloudWith("cameraLod", QJsonValue::Undefined), "Invalid point height/LOD flags."},
        {"style 2.0", pointCloudWith("style", 2.0), ""},
        {"style 0", pointCloudWith("style", 0), ""},
        {"style 2.5", pointCloudWith("style", 2.5), "Invalid point style."},
        {"style 4", pointCloudWith("style", 4), "Invalid point style."},
        {"style -1", pointCloudWith("style", -1), "Invalid point style."},
        {"style as text", pointCloudWith("style", "2"), "Invalid or missing numeric project setting."},
        {"style missing", pointCloudWith("style", QJsonValue::Undefined),
         "Invalid or missing numeric project setting."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readProjectPoint(row.value, folder); }), row.error);
    }
}

TEST(PointCloudSettings, ReadValues)
{
    const PointCloudSettings settings =
        Vantrel3D::readProjectPoint(pointCloudWith("source", " clouds/a b.las"), QDir("/srv/project"));
    // The stored text is resolved untrimmed.
    EXPECT_EQ(settings.source, "/srv/project/ clouds/a b.las");
    EXPECT_EQ(settings.crs, "EPSG:2056");
    EXPECT_EQ(settings.unit, "ft");
    EXPECT_TRUE(settings.sceneDatum);
    EXPECT_FALSE(settings.cameraLod);
    EXPECT_EQ(settings.style, 3);
}

TEST(PointCloudSettings, WriteTable)
{
    const QDir folder("/srv/project");
    const struct {
        const char* what;
        void (*change)(PointCloudSettings&);
        const char* error;
    } rows[] = {
        {"valid", [](PointCloudSettings&) {}, ""},
        {"empty source", [](PointCloudSettings& s) { s.source.clear(); }, "Missing point cloud source or CRS."},
        {"blank crs", [](PointCloudSettings& s) { s.crs = " "; }, "Missing point cloud source or CRS."},
        {"empty unit", [](PointCloudSettings& s) { s.unit.clear(); }, "Invalid point height unit."},
        {"us-ft", [](PointCloudSettings& s) { s.unit = "us-ft"; }, ""},
        {"style 4", [](PointCloudSettings& s) { s.style = 4; }, "Invalid point style."},
        {"style -1", [](PointCloudSettings& s) { s.style = -1; }, "Invalid point style."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PointCloudSettings settings;
        settings.source = "/srv/project/clouds/a.laz";
        settings.crs = "EPSG:4326";
        row.change(settings);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::pointProjectJson(settings, folder); }), row.error);
    }

    PointCloudSettings settings;
    settings.source = "/srv/project/clouds/a.laz";
    settings.crs = "EPSG:4326";
    settings.cameraLod = true;
    settings.style = 2;
    const QJsonObject json = Vantrel3D::pointProjectJson(settings, folder);
    EXPECT_EQ(json, (QJsonObject{{"source", "clouds/a.laz"}, {"crs", "EPSG:4326"}, {"unit", "m"},
                                 {"sceneDatum", false}, {"cameraLod", true}, {"style", 2}}));
}

TEST(PointCloudSettings, HeightWithoutSceneDatumIsEllipsoidal)
{
    PointCloudSettings settings;
    settings.unit = "ft";
    for (HeightDatum datum : {HeightDatum::Unknown, HeightDatum::Ellipsoidal, HeightDatum::Orthometric}) {
        Vantrel3D::SceneReference scene = pointCloudScene();
        scene.terrainHeight.datum = datum;
        const HeightReference height = Vantrel3D::pointCloudHeight(settings, scene);
        EXPECT_EQ(height.datum, HeightDatum::Ellipsoidal);
        EXPECT_EQ(height.unit, "ft");
        EXPECT_FALSE(height.unitAssumed);
        EXPECT_EQ(height.scale, 1.0);
        EXPECT_EQ(height.offset, 0.0);
        EXPECT_TRUE(height.geoidGrid.isEmpty());
        EXPECT_TRUE(height.geoidModel.isEmpty());
        EXPECT_FALSE(height.geoid);
    }
}

TEST(PointCloudSettings, HeightWithSceneDatumKeepsTheGeoid)
{
    PointCloudSettings settings;
    settings.unit = "m";
    settings.sceneDatum = true;
    const HeightReference height = Vantrel3D::pointCloudHeight(settings, pointCloudScene());
    EXPECT_EQ(height.datum, HeightDatum::Orthometric);
    EXPECT_EQ(height.unit, "m");
    EXPECT_FALSE(height.unitAssumed);
    EXPECT_EQ(height.scale, 1.0);
    EXPECT_EQ(height.offset, 0.0);
    EXPECT_EQ(height.geoidGrid, "/grids/geoid.tif");
    EXPECT_EQ(height.geoidModel, "EGM2008");
    ASSERT_TRUE(height.geoid);
    EXPECT_EQ(height.geoid(8.0, 47.0), 47.5);
    EXPECT_EQ(height.ellipsoidal(10.0, 8.0, 47.0), 57.5);
}

TEST(PointCloudSettings, RoundTripWithMovedFolder)
{
    const QDir written("/srv/old/project");
    const QDir moved("/home/user/copies/project");
    const char* const units[] = {"m", "ft", "us-ft"};
    const char* const crses[] = {"EPSG:4326", "EPSG:2056", "+proj=utm +zone=32 +datum=WGS84"};
    std::mt19937 random(1152);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        PointCloudSettings settings;
        settings.source = written.absoluteFilePath(QStringLiteral("clouds/c%1.laz").arg(i));
        settings.crs = QString::fromLatin1(crses[random() % 3]);
        settings.unit = QString::fromLatin1(units[random() % 3]);
        settings.sceneDatum = random() % 2 == 0;
        settings.cameraLod = random() % 2 == 0;
        settings.style = int(random() % 4);
        const QJsonObject first = Vantrel3D::pointProjectJson(settings, written);
        const PointCloudSettings read = Vantrel3D::readProjectPoint(first, moved);
        EXPECT_EQ(read.source, moved.absoluteFilePath(QStringLiteral("clouds/c%1.laz").arg(i)));
        EXPECT_EQ(read.style, settings.style);
        EXPECT_EQ(Vantrel3D::pointProjectJson(read, moved), first);
    }
}
