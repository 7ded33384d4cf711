#include "CityPlacementFixtures.h"

#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CitySelectionSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using Vantrel3D::CityJsonModelData;
using Vantrel3D::CityJsonModelFace;

// The two-building city placed at LoD 2; tests edit copies of its data.
CityJsonModelData citySummaryPlacedData()
{
    Vantrel3DTest::TwoBuildings city;
    const auto model = Vantrel3D::placeCityJson(city.document, city.sourcePath, Vantrel3DTest::sceneReference(),
        Vantrel3DTest::lod2Settings(), {}, nullptr);
    return *model->cityJson;
}

std::size_t citySummaryIndex(const CityJsonModelData& data, const QString& object, const QString& type, int k = 0)
{
    const CityJsonModelFace* face = Vantrel3DTest::faceOf(data, object, type, k);
    EXPECT_NE(face, nullptr);
    return static_cast<std::size_t>(face - data.faces.data());
}

std::string citySummaryMessage(const CityJsonModelData& data, std::size_t surface)
{
    try {
        Vantrel3D::citySelectionSummaryJson(data, surface, "city.json");
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "summary";
}

} // namespace

TEST(CitySelectionSummary, TwoWallsAndARoofOfOneBuilding)
{
    CityJsonModelData data = citySummaryPlacedData();
    // B1 keeps its roof (5 m²) and two walls (10 m² each); the rest is hidden.
    const std::size_t roof = citySummaryIndex(data, "B1", "RoofSurface");
    const std::size_t south = citySummaryIndex(data, "B1", "WallSurface", 0);
    const std::size_t north = citySummaryIndex(data, "B1", "WallSurface", 2);
    for (std::size_t i = 0; i < data.faces.size(); ++i) {
        if (data.faces[i].objectId == "B1" && i != roof && i != south && i != north)
            data.faces[i].visible = false;
    }
    data.faces[roof].area = 5.0;
    data.faces[south].area = 10.0;
    data.faces[north].area = 10.0;

    const auto summary = Vantrel3D::citySelectionSummary(data, south);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->buildingGroup);
    EXPECT_EQ(summary->groupId, "B1");
    EXPECT_EQ(summary->lod, "2");
    EXPECT_EQ(summary->surfaceCount, 3u);
    EXPECT_EQ(summary->areaSquareMetres, 25.0);

    const QJsonObject json = Vantrel3D::citySelectionSummaryJson(data, south, "city.json");
    EXPECT_EQ(json.value("schema").toString(), "vantrel.city-surface-summary/1");
    EXPECT_EQ(json.value("sourceFile").toString(), "city.json");
    EXPECT_EQ(json.value("selectedObjectId").toString(), "B1");
    EXPECT_EQ(json.value("selectedFaceIndex"), QJsonValue(QString::number(south)));
    EXPECT_EQ(json.value("groupId").toString(), "B1");
    EXPECT_EQ(json.value("groupType").toString(), "building");
    EXPECT_EQ(json.value("lod").toString(), "2");
    EXPECT_EQ(json.value("surfaceCount"), QJsonValue("3"));
    EXPECT_EQ(json.value("areaSquareMetres"), QJsonValue(25.0));
    const QJsonArray types = json.value("surfaceTypes").toArray();
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(types[0].toObject(),
        (QJsonObject{{"type", "RoofSurface"}, {"surfaceCount", "1"}, {"areaSquareMetres", 5.0}}));
    EXPECT_EQ(types[1].toObject(),
        (QJsonObject{{"type", "WallSurface"}, {"surfaceCount", "2"}, {"areaSquareMetres", 20.0}}));
    EXPECT_EQ(json.value("importSettings").toObject(), Vantrel3D::cityJsonImportJson(data.settings));
    EXPECT_EQ(json.value("sceneTimeFilter").toObject(), Vantrel3D::sceneTimeJson(data.sceneTime));
    EXPECT_EQ(json.value("scope").toString(),
        "Visible source polygon area sum at active LoD; physical geometry, height scale ignored; overlaps counted "
        "separately; not footprint, floor area, union or volume");
    EXPECT_EQ(json.size(), 13);
}

TEST(CitySelectionSummary, PlacedBuildingSkipsTheTransparentWall)
{
    const CityJsonModelData data = citySummaryPlacedData();
    const auto summary = Vantrel3D::citySelectionSummary(data, citySummaryIndex(data, "B1", "RoofSurface"));
    ASSERT_TRUE(summary);
    // Ground and roof 80 m², south and north walls 60 m², west wall 48 m²;
    // the east wall has opacity 0.
    EXPECT_EQ(summary->surfaceCount, 5u);
    EXPECT_NEAR(summary->areaSquareMetres, 328.0, 1e-6);
    EXPECT_EQ(summary->surfaceTypes.at("WallSurface").surfaceCount, 3u);

    // The BuildingPart's faces belong to its building B2.
    const auto part = Vantrel3D::citySelectionSummary(data, citySummaryIndex(data, "P2", "GroundSurface"));
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->buildingGroup);
    EXPECT_EQ(part->groupId, "B2");
    EXPECT_EQ(part->surfaceCount, 2u);
    EXPECT_NEAR(part->areaSquareMetres, 128.0, 1e-6);
}

TEST(CitySelectionSummary, UnusableSelectionsGiveNone)
{
    const CityJsonModelData placed = citySummaryPlacedData();
    const std::size_t roof = citySummaryIndex(placed, "B1", "RoofSurface");
    const std::size_t ground = citySummaryIndex(placed, "B1", "GroundSurface");
    const std::size_t eastWall = citySummaryIndex(placed, "B1", "WallSurface", 1);
    const struct {
        const char* name;
        std::function<void(CityJsonModelData&)> edit;
        std::size_t selected;
    } rows[] = {
        {"out of range", [](CityJsonModelData&) {}, placed.faces.size()},
        {"opacity 0", [](CityJsonModelData&) {}, eastWall},
        {"opacity 0 set on the selection", [roof](CityJsonModelData& d) { d.faces[roof].opacity = 0.0f; }, roof},
        {"opacity NaN", [roof](CityJsonModelData& d) { d.faces[roof].opacity = std::nanf(""); }, roof},
        {"filtered out", [roof](CityJsonModelData& d) { d.faces[roof].visible = false; }, roof},
        {"another LoD", [](CityJsonModelData& d) { d.activeLod = "1"; }, roof},
        {"LoD compared as text", [](CityJsonModelData& d) { d.activeLod = "2.0"; }, roof},
        {"negative member area", [ground](CityJsonModelData& d) { d.faces[ground].area = -1.0; }, roof},
        {"NaN member area", [ground](CityJsonModelData& d) { d.faces[ground].area = std::nan(""); }, roof},
        {"total overflows",
            [roof, ground](CityJsonModelData& d) {
                d.faces[roof].area = std::numeric_limits<double>::max();
                d.faces[ground].area = std::numeric_limits<double>::max();
            },
            roof},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CityJsonModelData data = placed;
        row.edit(data);
        EXPECT_FALSE(Vantrel3D::citySelectionSummary(data, row.selected));
        EXPECT_EQ(citySummaryMessage(data, row.selected), "Select a visible city surface with valid area measurements");
    }

    // A hidden member with a negative area is not part of the group.
    CityJsonModelData hiddenMember = placed;
    hiddenMember.faces[ground].area = -1.0;
    hiddenMember.faces[ground].visible = false;
    EXPECT_TRUE(Vantrel3D::citySelectionSummary(hiddenMember, roof));
}

TEST(CitySelectionSummary, ObjectGroupsAndResidentObjects)
{
    CityJsonModelData data = citySummaryPlacedData();
    // Two building ids, or none, make the selection's group its own object.
    const std::size_t roof = citySummaryIndex(data, "P2", "RoofSurface");
    const std::size_t ground = citySummaryIndex(data, "P2", "GroundSurface");
    data.faces[roof].buildingIds = {"B2", "B9"};
    const auto object = Vantrel3D::citySelectionSummary(data, roof);
    ASSERT_TRUE(object);
    EXPECT_FALSE(object->buildingGroup);
    EXPECT_EQ(object->groupId, "P2");
    EXPECT_EQ(object->surfaceCount, 2u) << "every face of the object, whatever its building ids";
    EXPECT_EQ(Vantrel3D::citySelectionSummaryJson(data, roof, "x").value("groupType").toString(), "object");

    // The building group of the ground no longer holds the two-building roof.
    const auto building = Vantrel3D::citySelectionSummary(data, ground);
    ASSERT_TRUE(building);
    EXPECT_TRUE(building->buildingGroup);
    EXPECT_EQ(building->surfaceCount, 1u);
    EXPECT_EQ(building->surfaceTypes.count("RoofSurface"), 0u);

    // Resident objects make every LoD active.
    data.activeLod = "1";
    EXPECT_FALSE(Vantrel3D::citySelectionSummary(data, ground));
    data.settings.residentObjects = QJsonObject{{"building:B2", "2"}};
    EXPECT_TRUE(Vantrel3D::citySelectionSummary(data, ground));
}

TEST(CitySelectionSummary, JsonPassesOnTheModelsOwnSettingErrors)
{
    CityJsonModelData data = citySummaryPlacedData();
    const std::size_t roof = citySummaryIndex(data, "B1", "RoofSurface");
    data.sceneTime.enabled = true;
    EXPECT_TRUE(Vantrel3D::citySelectionSummary(data, roof));
    EXPECT_EQ(citySummaryMessage(data, roof), "Time filter requires an instant and distinct validity fields");
}
