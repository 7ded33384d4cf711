#include "viewer3d/city/CityJsonFaceMatching.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

QJsonObject minimal()
{
    return QJsonObject{{"axes", 1}, {"ellipsoidalMetres", false}, {"lod", "2.2"}, {"planarityToleranceMetres", 0.05}};
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

std::string readMessage(const QJsonValue& value)
{
    try {
        readCityJsonImportJson(value);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "read";
}

} // namespace

TEST(CityJsonImportSettings, DefaultsAndRoundTrip)
{
    const CityJsonImportSettings defaults;
    EXPECT_EQ(defaults.axes, 0);
    EXPECT_EQ(defaults.planarityToleranceMetres, 0.05);
    EXPECT_EQ(defaults.sourceShellFilter, -1);
    EXPECT_FALSE(defaults.timeFilter.enabled);
    EXPECT_EQ(defaults.timeFilter.fromField, "valid_from");
    EXPECT_EQ(defaults.timeFilter.toField, "valid_to");

    const CityJsonImportSettings settings = readCityJsonImportJson(minimal());
    EXPECT_EQ(settings.lod, "2.2");
    EXPECT_EQ(settings.axes, 1);
    const QJsonObject json = cityJsonImportJson(settings);
    EXPECT_EQ(json.size(), 20);
    EXPECT_EQ(readCityJsonImportJson(json).lod, "2.2");
    EXPECT_EQ(readCityJsonImportJson(with(minimal(), "hiddenSurfaceTypes",
                                          QJsonArray{"RoofSurface", "RoofSurface", "WallSurface"}))
                  .hiddenSurfaceTypes,
        (QStringList{"RoofSurface", "WallSurface"}));
}

TEST(CityJsonImportSettings, ReadingAndWritingRules)
{
    QJsonObject tooMany;
    for (int i = 0; i < 33; ++i)
        tooMany.insert(QString("f%1").arg(i), "2");
    const struct {
        QJsonValue value;
        const char* message;
    } rows[] = {
        {5, "Invalid CityJSON import record"},
        {with(minimal(), "axes", 1.5), "Invalid CityJSON import record"},
        {with(minimal(), "axes", 3), "Invalid CityJSON import settings"},
        {with(minimal(), "planarityToleranceMetres", 1.5), "Invalid CityJSON import settings"},
        {with(minimal(), "lod", ""), "Invalid CityJSON import settings"},
        {with(minimal(), "materialTheme", 1), "Invalid CityJSON theme setting"},
        {with(minimal(), "hiddenSurfaceTypes", "Roof"), "Invalid CityJSON surface filter"},
        {with(minimal(), "hiddenSurfaceTypes", QJsonArray{1}), "Invalid CityJSON surface type"},
        {with(minimal(), "attributeField", false), "Invalid CityJSON attribute filter"},
        {with(minimal(), "timeFilter", 3), "Invalid project time filter"},
        {with(minimal(), "automaticLod", "yes"), "Invalid CityJSON LoD mode"},
        {with(minimal(), "sourceCityGml", 1), "Invalid city source format"},
        {with(minimal(), "etrs89VisualApproximation", 1), "Invalid ETRS89 reference policy"},
        {with(minimal(), "sourceGeometryFilter", "polygon"), "Invalid city source type filter"},
        {with(minimal(), "sourceCollectionFilter", 2), "Invalid city source collection filter"},
        {with(minimal(), "sourceSolidFilter", 2), "Invalid city source solid filter"},
        {with(minimal(), "sourceShellFilter", 0.5), "Invalid city source shell filter"},
        {with(minimal(), "sourceShellFilter", 2), "Invalid city source shell filter"},
        {with(minimal(), "sourceShellFilter", -1), "read"},
        {with(minimal(), "objectScope", 1), "Invalid city object scope"},
        {with(minimal(), "residentObjects", QJsonArray{}), "Invalid resident city scope record"},
        {with(minimal(), "residentObjects", tooMany),
            "Resident city selection exceeds 32 families; reduce the selected area or object count"},
        {with(minimal(), "residentObjects", QJsonObject{{"a", "4.5"}}), "Invalid resident city LoD"},
        {with(minimal(), "residentObjects", QJsonObject{{"a", 2}}), "Invalid resident city LoD"},
        {with(with(minimal(), "residentObjects", QJsonObject{{"a", "2"}}), "automaticLod", true),
            "Invalid resident city scope"},
        {with(minimal(), "attributeContains", "x"), "Choose a CityJSON attribute field"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(readMessage(row.value), row.message);
    }
}

TEST(CityJsonImportSettings, FaceMatching)
{
    CityJsonModelFace face;
    face.objectId = "part";
    face.shellIndex = 0;
    face.solidId = "s1";
    face.multiGeometryIds = {"c1"};
    face.semantics = QJsonObject{{"type", "WallSurface"}};
    face.sourceGeometryType = "Polygon";
    face.attributes = QJsonObject{{"name", "Part"}, {"valid_from", 2020}};
    face.buildingAttributes = QJsonObject{{"year", 1985}, {"valid_to", "2030-01-01"}};

    const std::function<void(CityJsonImportSettings&)> none = [](CityJsonImportSettings&) {};
    const struct {
        const char* name;
        std::function<void(CityJsonImportSettings&)> change;
        bool expected;
    } rows[] = {
        {"defaults", none, true},
        {"exterior shell", [](CityJsonImportSettings& s) { s.sourceShellFilter = 0; }, true},
        {"interior shells", [](CityJsonImportSettings& s) { s.sourceShellFilter = 1; }, false},
        {"solid", [](CityJsonImportSettings& s) { s.sourceSolidFilter = "s2"; }, false},
        {"collection", [](CityJsonImportSettings& s) { s.sourceCollectionFilter = "c1"; }, true},
        {"hidden walls", [](CityJsonImportSettings& s) { s.hiddenSurfaceTypes = {"WallSurface"}; }, false},
        {"geometry filter", [](CityJsonImportSettings& s) { s.sourceGeometryFilter = "Surface"; }, false},
        {"patch filter", [](CityJsonImportSettings& s) { s.sourcePatchFilter = "Triangle"; }, false},
        {"building year 98",
            [](CityJsonImportSettings& s) {
                s.attributeField = "year";
                s.attributeContains = "98";
            },
            true},
        {"name ignoring case",
            [](CityJsonImportSettings& s) {
                s.attributeField = "name";
                s.attributeContains = "pAR";
            },
            true},
        {"missing field",
            [](CityJsonImportSettings& s) {
                s.attributeField = "nothing";
                s.attributeContains = "x";
            },
            false},
        {"numeric time never passes",
            [](CityJsonImportSettings& s) {
                s.timeFilter.enabled = true;
                s.timeFilter.instant = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
            },
            false},
        {"time from the building",
            [](CityJsonImportSettings& s) {
                s.timeFilter.enabled = true;
                s.timeFilter.fromField = "start";
                s.timeFilter.instant = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
            },
            true},
        {"after the building's end",
            [](CityJsonImportSettings& s) {
                s.timeFilter.enabled = true;
                s.timeFilter.fromField = "start";
                s.timeFilter.instant = QDateTime(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC);
            },
            false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CityJsonImportSettings settings;
        settings.lod = "2";
        row.change(settings);
        EXPECT_EQ(cityJsonFaceMatches(settings, face), row.expected);
    }
    CityJsonSurface noShell;
    CityJsonImportSettings exterior;
    exterior.sourceShellFilter = 0;
    EXPECT_FALSE(cityJsonSurfaceVisible(exterior, noShell));
    EXPECT_TRUE(cityJsonSurfaceVisible(CityJsonImportSettings(), noShell));
}

TEST(CityJsonImportSettings, HiddenTypesKeepFirstSeenOrderInLongLists)
{
    // Duplicates spread across a long list: each text stays where it first
    // appeared.
    QJsonArray types;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        const QString type = QString("Type%1").arg(i % 1000);
        types.append(type);
        if (i < 1000)
            expected.append(type);
        if (i % 7 == 0)
            types.append("RoofSurface");
    }
    expected.insert(1, "RoofSurface");
    const CityJsonImportSettings settings = readCityJsonImportJson(with(minimal(), "hiddenSurfaceTypes", types));
    EXPECT_EQ(settings.hiddenSurfaceTypes, expected);
}

TEST(CityJsonImportSettings, LodActiveAndShownSurfaces)
{
    const struct {
        const char* name;
        QString activeLod;
        QString surfaceLod;
        bool resident;
        bool expected;
    } rows[] = {
        {"same text", "2.2", "2.2", false, true},
        {"same number, other text", "2.0", "2", false, false},
        {"other LoD", "2", "1", false, false},
        {"resident objects activate every LoD", "2", "1", true, true},
        {"resident objects, empty LoD", "2", "", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CityJsonModelData model;
        model.activeLod = row.activeLod;
        if (row.resident)
            model.settings.residentObjects = QJsonObject{{"B1", "2"}};
        CityJsonModelFace face;
        face.lod = row.surfaceLod;
        face.visible = true;
        EXPECT_EQ(cityJsonLodActive(model, face), row.expected);
        EXPECT_EQ(cityJsonSurfaceShown(model, face), row.expected);
    }

    CityJsonModelData model;
    model.activeLod = "2";
    const struct {
        const char* name;
        bool visible;
        float opacity;
        bool expected;
    } faces[] = {
        {"shown", true, 0.5f, true},
        {"filtered out", false, 1.0f, false},
        {"transparent", true, 0.0f, false},
        {"negative opacity", true, -1.0f, false},
        {"NaN opacity", true, std::nanf(""), false},
    };
    for (const auto& row : faces) {
        SCOPED_TRACE(row.name);
        CityJsonModelFace face;
        face.lod = "2";
        face.visible = row.visible;
        face.opacity = row.opacity;
        EXPECT_EQ(cityJsonSurfaceShown(model, face), row.expected);
    }
}
