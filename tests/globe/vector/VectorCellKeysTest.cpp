#include "globe/vector/VectorCellKeys.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <random>

namespace {

using Vantrel3D::GlobeRuntime::cellKeysForBounds;
using Vantrel3D::GlobeRuntime::fineCellsAtLevel;
using Vantrel3D::GlobeRuntime::GeoBox;
using Vantrel3D::GlobeRuntime::GeographicQueryCell;
using Vantrel3D::GlobeRuntime::parseVectorCellKey;
using Vantrel3D::GlobeRuntime::planFineCells;
using Vantrel3D::GlobeRuntime::vectorCellKey;
using Vantrel3D::GlobeRuntime::wrapLonLatBounds;

TEST(VectorCellKeysTest, CanonicalKeysParseAndOthersDoNot)
{
    const struct {
        const char* key;
        bool parses;
        GeographicQueryCell cell;
    } cases[] = {
        {"wgs84-grid-v1/100/3/4", true, {3, 4, 0, 0}},
        {"wgs84-grid-v2/2/10/20", true, {10, 20, 2, 0}},
        {"wgs84-grid-v3/16/0/0", true, {0, 0, 0, 16}},
        {"wgs84-grid-v2/0/1/1", false, {}},
        {"wgs84-grid-v2/7/1/1", false, {}},
        {"wgs84-grid-v3/17/0/0", false, {}},
        {"wgs84-grid-v3/16/1/0", false, {}},
        {"wgs84-grid-v1/50/1/1", false, {}},
        {"wgs84-grid-v1/100/01/1", false, {}},
        {"wgs84-grid-v1/100/+1/1", false, {}},
        {"wgs84-grid-v1/100/ 1/1", false, {}},
        {"wgs84-grid-v1/100/36000/0", false, {}},
        {"wgs84-grid-v1/100/-1/0", false, {}},
        {"wgs84-grid-v1/100/1/1/2", false, {}},
        {"wgs84-grid-v1/100/1", false, {}},
        {"WGS84-grid-v1/100/1/1", false, {}},
        {"wgs84-grid-v3/02/0/0", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseVectorCellKey(QString::fromLatin1(c.key));
        EXPECT_EQ(parsed.has_value(), c.parses) << c.key;
        if (parsed && c.parses) {
            EXPECT_EQ(*parsed, c.cell) << c.key;
        }
    }
}

TEST(VectorCellKeysTest, KeysRoundTripOverEveryLevel)
{
    std::mt19937 random(233);
    int checked = 0;
    for (std::uint32_t level = 0; level <= 6; ++level) {
        std::uniform_int_distribution<int> columns(0, (36000 << level) - 1);
        std::uniform_int_distribution<int> rows(0, (18000 << level) - 1);
        for (int i = 0; i < 30; ++i) {
            const GeographicQueryCell cell{columns(random), rows(random), level, 0};
            const auto parsed = parseVectorCellKey(vectorCellKey(cell));
            ASSERT_TRUE(parsed) << vectorCellKey(cell).toStdString();
            EXPECT_EQ(*parsed, cell);
            ++checked;
        }
    }
    for (std::uint32_t level = 1; level <= 16; ++level) {
        const int side = 1 << level;
        std::uniform_int_distribution<int> columns(0, (side + 35999) / side - 1);
        std::uniform_int_distribution<int> rows(0, (side + 17999) / side - 1);
        for (int i = 0; i < 15; ++i) {
            const GeographicQueryCell cell{columns(random), rows(random), 0, level};
            const auto parsed = parseVectorCellKey(vectorCellKey(cell));
            ASSERT_TRUE(parsed) << vectorCellKey(cell).toStdString();
            EXPECT_EQ(*parsed, cell);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 7 * 30 + 16 * 15);
    EXPECT_EQ(vectorCellKey({12, 34, 3, 0}), QStringLiteral("wgs84-grid-v2/3/12/34"));
    EXPECT_EQ(vectorCellKey({5, 6, 0, 4}), QStringLiteral("wgs84-grid-v3/4/5/6"));
    EXPECT_EQ(vectorCellKey({7, 8, 0, 0}), QStringLiteral("wgs84-grid-v1/100/7/8"));
}

TEST(VectorCellKeysTest, BoxesWrapAtTheAntimeridian)
{
    const auto one = wrapLonLatBounds({190.0, 0.0, 200.0, 10.0});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].west, -170.0);
    EXPECT_DOUBLE_EQ(one[0].east, -160.0);

    const auto two = wrapLonLatBounds({170.0, -5.0, 190.0, 5.0});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].west, 170.0);
    EXPECT_DOUBLE_EQ(two[0].east, 180.0);
    EXPECT_DOUBLE_EQ(two[1].west, -180.0);
    EXPECT_DOUBLE_EQ(two[1].east, -170.0);

    const auto world = wrapLonLatBounds({-100.0, -90.0, 260.0, 90.0});
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(world[0].west, -180.0);
    EXPECT_EQ(world[0].east, 180.0);

    const GeoBox refused[] = {
        {0.0, 0.0, 360.0001, 1.0},
        {0.0, 5.0, 1.0, 5.0},
        {1.0, 0.0, 1.0, 1.0},
        {0.0, -90.5, 1.0, 0.0},
        {0.0, 0.0, 1.0, 90.5},
        {std::nan(""), 0.0, 1.0, 1.0},
    };
    for (const GeoBox& box : refused) {
        EXPECT_TRUE(wrapLonLatBounds(box).empty()) << box.west << " " << box.south << " " << box.east;
        EXPECT_TRUE(fineCellsAtLevel(box, 0, 4096).empty());
    }
}

TEST(VectorCellKeysTest, AntimeridianBoxGivesColumnsAtBothEnds)
{
    const auto cells = fineCellsAtLevel({179.995, 0.001, 180.005, 0.009}, 0, 100);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], (GeographicQueryCell{35999, 9000, 0, 0}));
    EXPECT_EQ(cells[1], (GeographicQueryCell{0, 9000, 0, 0}));
}

TEST(VectorCellKeysTest, PlansTakeTheFinestLevelThatFits)
{
    // 11 by 10 base cells.
    const GeoBox wide{10.005, 20.005, 10.105, 20.095};
    EXPECT_EQ(fineCellsAtLevel(wide, 0, 1000).size(), 110u);
    EXPECT_TRUE(planFineCells(wide, 100, 25, 6).empty());

    const auto level2 = planFineCells({10.005, 20.005, 10.015, 20.015}, 100, 25, 6);
    ASSERT_EQ(level2.size(), 25u);
    for (const auto& cell : level2) {
        EXPECT_EQ(cell.fineLevel, 2u);
    }
    EXPECT_EQ(fineCellsAtLevel({10.005, 20.005, 10.015, 20.015}, 3, 1000).size(), 81u);

    const auto level1 = planFineCells({10.0025, 20.0025, 10.0175, 20.0175}, 100, 25, 6);
    ASSERT_EQ(level1.size(), 16u);
    EXPECT_EQ(level1[0].fineLevel, 1u);
    EXPECT_EQ(fineCellsAtLevel({10.0025, 20.0025, 10.0175, 20.0175}, 2, 1000).size(), 49u);

    // Rows first, each row west to east.
    EXPECT_EQ(level1[0].y, level1[3].y);
    EXPECT_EQ(level1[0].x + 3, level1[3].x);
    EXPECT_EQ(level1[4].y, level1[0].y + 1);

    const struct {
        int first;
        int refine;
        std::uint32_t maxLevel;
    } refusedLimits[] = {{0, 1, 6}, {4097, 25, 6}, {100, 0, 6}, {100, 101, 6}, {100, 25, 7}};
    for (const auto& limits : refusedLimits) {
        EXPECT_TRUE(planFineCells({10.005, 20.005, 10.015, 20.015}, limits.first, limits.refine, limits.maxLevel).empty());
    }
}

TEST(VectorCellKeysTest, WorldBoxAtFineLevelsIsRefusedWithoutOverflow)
{
    // About 1e10 cells at level 2: the count must not wrap under the limit.
    for (std::uint32_t level : {2u, 6u}) {
        EXPECT_TRUE(fineCellsAtLevel({-180.0, -90.0, 180.0, 90.0}, level, 4096).empty()) << level;
    }
    EXPECT_TRUE(planFineCells({-180.0, -90.0, 180.0, 90.0}, 4096, 4096, 6).empty());
}

TEST(VectorCellKeysTest, KeysForBoundsNeedFourNumbers)
{
    const QStringList keys = cellKeysForBounds(QJsonArray{10.0025, 20.0025, 10.0175, 20.0175});
    ASSERT_EQ(keys.size(), 16);
    EXPECT_TRUE(keys[0].startsWith(QStringLiteral("wgs84-grid-v2/1/")));
    EXPECT_TRUE(cellKeysForBounds(QJsonArray{1.0, 2.0, 3.0}).isEmpty());
    EXPECT_TRUE(cellKeysForBounds(QJsonArray{1.0, 2.0, QStringLiteral("3"), 4.0}).isEmpty());
    EXPECT_TRUE(cellKeysForBounds(QJsonArray{1.0, 2.0, 3.0, 4.0, 5.0}).isEmpty());
}

} // namespace
