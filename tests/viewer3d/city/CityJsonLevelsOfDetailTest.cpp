#include "viewer3d/city/CityJsonLevelsOfDetail.h"

#include "CityJsonFixtures.h"

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

CityJsonSurface surface(const QString& object, const QString& lod, const QStringList& buildings = {})
{
    CityJsonSurface s;
    s.objectId = object;
    s.lod = lod;
    s.buildingIds = buildings;
    return s;
}

struct Row {
    const char* name;
    std::vector<CityJsonSurface> surfaces;
    const char* message;
    QStringList lods = {};
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class CityJsonAutomaticLodRow : public ::testing::TestWithParam<Row> {};

TEST_P(CityJsonAutomaticLodRow, ListsOrRefuses)
{
    const Row& row = GetParam();
    QStringList lods;
    const Thrown thrown = thrownBy([&] { lods = cityJsonAutomaticLods(row.surfaces); });
    EXPECT_EQ(thrown.message, row.message);
    if (thrown.message == "no exception")
        EXPECT_EQ(lods, row.lods);
    else
        EXPECT_EQ(thrown.kind, "invalid_argument");
}

const QStringList kB {"b"};

INSTANTIATE_TEST_SUITE_P(Lods, CityJsonAutomaticLodRow,
    ::testing::Values(
        Row {"oneAndTwoPointTwo",
            {surface("a", "1"), surface("a", "2.2"), surface("c", "2.2"), surface("c", "1")}, "no exception",
            {"1", "2.2"}},
        Row {"threePointOne", {surface("a", "1"), surface("a", "2.2"), surface("c", "3.1")},
            "Automatic CityJSON LoD requires numeric levels 0 to 3"},
        Row {"textLabel", {surface("a", "high"), surface("a", "1")}, "Automatic CityJSON LoD requires numeric levels 0 to 3"},
        Row {"unequalObjects", {surface("a", "1"), surface("a", "2"), surface("c", "2")},
            "Automatic CityJSON LoD requires the same levels on every building or independent object"},
        Row {"parentAndParts",
            {surface("b", "1", kB), surface("p1", "2", kB), surface("p1", "3", kB), surface("p2", "2", kB),
                surface("p2", "3", kB), surface("o", "1"), surface("o", "2"), surface("o", "3")},
            "no exception", {"1", "2", "3"}},
        Row {"parentMixesWithPartialChild",
            {surface("b", "1", kB), surface("b", "2", kB), surface("p1", "2", kB)},
            "Automatic CityJSON LoD cannot mix parent and partial child representations at the same level"},
        Row {"partsDiffer",
            {surface("b", "1", kB), surface("p1", "2", kB), surface("p1", "3", kB), surface("p2", "2", kB)},
            "Automatic CityJSON LoD requires the same detailed levels on every building part"},
        Row {"twoAndTwoPointZero", {surface("a", "2"), surface("a", "2.0")}, "Duplicate numeric CityJSON LoD"},
        Row {"twoBuildingAncestors", {surface("p", "1", {"b1", "b2"})},
            "Automatic CityJSON LoD requires an unambiguous building hierarchy"},
        Row {"oneLevel", {surface("a", "1")}, "Automatic CityJSON LoD requires 2 to 4 levels"},
        Row {"noSurfaces", {}, "Automatic CityJSON LoD requires 2 to 4 levels"},
        Row {"fiveLevels",
            {surface("a", "0"), surface("a", "1"), surface("a", "2"), surface("a", "2.5"), surface("a", "3")},
            "Automatic CityJSON LoD requires 2 to 4 levels"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(CityJsonChooseLod, HysteresisWalk)
{
    const QStringList lods {"1", "2", "3"};
    EXPECT_EQ(chooseCityJsonLod(lods, "1", 400), "3");
    EXPECT_EQ(chooseCityJsonLod(lods, "3", 300), "3");
    EXPECT_EQ(chooseCityJsonLod(lods, "3", 200), "2");
    EXPECT_EQ(chooseCityJsonLod(lods, "2", 200), "2");
    EXPECT_EQ(chooseCityJsonLod(lods, "2", 100), "1");
    EXPECT_EQ(chooseCityJsonLod(lods, "9", 100), "1");
    EXPECT_EQ(chooseCityJsonLod(lods, "9", 193), "2");
    EXPECT_EQ(chooseCityJsonLod(lods, "2", std::nan("")), "2");
    EXPECT_EQ(chooseCityJsonLod(lods, "2", -1), "2");
    EXPECT_EQ(chooseCityJsonLod({}, "x", 1000), "x");
}

} // namespace
