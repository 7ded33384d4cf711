#include "globe/vector/GeographicQueryCell.h"

#include "globe/vector/VectorCellKeys.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::GlobeRuntime::baseQueryCells;
using Vantrel3D::GlobeRuntime::cellBoundsJson;
using Vantrel3D::GlobeRuntime::coverQueryCells;
using Vantrel3D::GlobeRuntime::GeoBox;
using Vantrel3D::GlobeRuntime::GeographicQueryCell;
using Vantrel3D::GlobeRuntime::queryCellBounds;
using Vantrel3D::GlobeRuntime::queryCellKeys;
using Vantrel3D::GlobeRuntime::refineCellKeys;
using Vantrel3D::GlobeRuntime::refineQueryCells;
using Vantrel3D::GlobeRuntime::splitCoarseCell;
using Vantrel3D::GlobeRuntime::vectorCellKey;

std::string queryCellMessage(const GeographicQueryCell& cell)
{
    try {
        queryCellBounds(cell);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return {};
}

TEST(GeographicQueryCellTest, BoundsOfCells)
{
    const struct {
        GeographicQueryCell cell;
        GeoBox box;
    } cases[] = {
        {{35999, 17999, 0, 0}, {179.99, 89.99, 180.0, 90.0}},
        {{0, 0, 0, 0}, {-180.0, -90.0, -179.99, -89.99}},
        {{3, 1, 2, 0}, {-180.0 + 3 / 400.0, -90.0 + 1 / 400.0, -180.0 + 4 / 400.0, -90.0 + 2 / 400.0}},
        {{0, 0, 0, 16}, {-180.0, -90.0, 180.0, 90.0}},
        {{1, 0, 0, 15}, {147.68, -90.0, 180.0, 90.0}},
        {{2, 1, 0, 1}, {-179.96, -89.98, -179.94, -89.96}},
    };
    for (const auto& c : cases) {
        const GeoBox box = queryCellBounds(c.cell);
        EXPECT_NEAR(box.west, c.box.west, 1e-9) << vectorCellKey(c.cell).toStdString();
        EXPECT_NEAR(box.south, c.box.south, 1e-9) << vectorCellKey(c.cell).toStdString();
        EXPECT_NEAR(box.east, c.box.east, 1e-9) << vectorCellKey(c.cell).toStdString();
        EXPECT_NEAR(box.north, c.box.north, 1e-9) << vectorCellKey(c.cell).toStdString();
    }
    EXPECT_EQ(queryCellMessage({36000, 0, 0, 0}), "Invalid geographic query cell");
    EXPECT_EQ(queryCellMessage({0, 18000 * 4, 2, 0}), "Invalid geographic query cell");
    EXPECT_EQ(queryCellMessage({0, 0, 7, 0}), "Invalid geographic query cell");
    EXPECT_EQ(queryCellMessage({-1, 0, 0, 0}), "Invalid geographic query cell");
    EXPECT_EQ(queryCellMessage({0, 0, 1, 1}), "Invalid coarse geographic query cell");
    EXPECT_EQ(queryCellMessage({0, 0, 0, 17}), "Invalid coarse geographic query cell");
    EXPECT_EQ(queryCellMessage({1, 0, 0, 16}), "Invalid coarse geographic query cell");

    const QJsonArray json = cellBoundsJson({35999, 17999, 0, 0});
    ASSERT_EQ(json.size(), 4);
    EXPECT_NEAR(json[0].toDouble(), 179.99, 1e-9);
    EXPECT_EQ(json[3].toDouble(), 90.0);
    EXPECT_THROW(cellBoundsJson({36000, 0, 0, 0}), std::invalid_argument);
}

TEST(GeographicQueryCellTest, CoverFallsBackToCoarseLevels)
{
    // 2 x 2 degrees: 40,000 base cells, so the fine plan fails.
    const auto cells = coverQueryCells({10.0, 20.0, 12.0, 22.0}, 100, 16);
    ASSERT_FALSE(cells.empty());
    ASSERT_LE(cells.size(), 100u);
    const std::uint32_t level = cells[0].coarseLevel;
    EXPECT_GT(level, 0u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].coarseLevel, level);
        if (i > 0) {
            const auto& a = cells[i - 1];
            const auto& b = cells[i];
            EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x)) << "row, then column order";
        }
    }
    // The level before did not fit in 100 cells.
    const auto finer = coverQueryCells({10.0, 20.0, 12.0, 22.0}, 100, static_cast<int>(level) - 1);
    EXPECT_TRUE(finer.empty());

    // A small box takes the fine plan.
    const auto fine = coverQueryCells({10.005, 20.005, 10.015, 20.015}, 100, 16);
    ASSERT_EQ(fine.size(), 25u);
    EXPECT_EQ(fine[0].fineLevel, 2u);

    EXPECT_TRUE(coverQueryCells({10.0, 20.0, 12.0, 22.0}, 0, 16).empty());
    EXPECT_TRUE(coverQueryCells({10.0, 20.0, 12.0, 22.0}, 100, 17).empty());
    EXPECT_TRUE(coverQueryCells({10.0, 20.0, 10.0, 22.0}, 100, 16).empty());
}

TEST(GeographicQueryCellTest, CoverAcrossTheAntimeridianUsesBothParts)
{
    const auto cells = coverQueryCells({178.0, -1.0, 182.0, 1.0}, 100, 16);
    ASSERT_FALSE(cells.empty());
    bool west = false;
    bool east = false;
    for (const auto& cell : cells) {
        const GeoBox box = queryCellBounds(cell);
        west = west || box.east > 179.0;
        east = east || box.west < -179.0;
    }
    EXPECT_TRUE(west);
    EXPECT_TRUE(east);

    const QList<QString> keys = queryCellKeys(QJsonArray{178.0, -1.0, 182.0, 1.0});
    EXPECT_EQ(keys.size(), static_cast<qsizetype>(cells.size()));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(queryCellKeys(QJsonArray{178.0, -1.0, 182.0}).isEmpty());
}

TEST(GeographicQueryCellTest, BaseCellsUnderAFootprint)
{
    const auto cells = baseQueryCells(QJsonArray{-180.055, 10.002, -179.975, 10.008});
    ASSERT_EQ(cells.size(), 9u);
    const int columns[9] = {35994, 35995, 35996, 35997, 35998, 35999, 0, 1, 2};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(cells[i], (GeographicQueryCell{columns[i], 10000, 0, 0})) << i;
    }
    EXPECT_TRUE(baseQueryCells(QJsonArray{-180.055, 10.002, -179.855, 10.008}).empty());
    EXPECT_TRUE(baseQueryCells(QJsonArray{10.0, 10.0, 10.2, 10.2}).empty()) << "more than 100 cells";
    EXPECT_EQ(baseQueryCells(QJsonArray{10.005, 10.005, 10.095, 10.095}).size(), 100u);
    EXPECT_TRUE(baseQueryCells(QJsonArray{-180.2, 10.0, -180.15, 10.01}).empty());
    EXPECT_TRUE(baseQueryCells(QJsonArray{1.0, 1.0, 1.0, 2.0}).empty());
    EXPECT_TRUE(baseQueryCells(QJsonArray{1.0, 1.0, 2.0}).empty());
}

TEST(GeographicQueryCellTest, SplittingCoarseCells)
{
    std::vector<GeographicQueryCell> cells{{5, 7, 0, 1}, {100, 100, 0, 0}};
    ASSERT_TRUE(splitCoarseCell(cells, 0, 100));
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0], (GeographicQueryCell{100, 100, 0, 0}));
    EXPECT_EQ(cells[1], (GeographicQueryCell{10, 14, 0, 0}));
    EXPECT_EQ(cells[2], (GeographicQueryCell{11, 14, 0, 0}));
    EXPECT_EQ(cells[3], (GeographicQueryCell{10, 15, 0, 0}));
    EXPECT_EQ(cells[4], (GeographicQueryCell{11, 15, 0, 0}));

    std::vector<GeographicQueryCell> full{{0, 0, 0, 2}, {50, 50, 0, 0}};
    const auto before = full;
    EXPECT_FALSE(splitCoarseCell(full, 0, 4)) << "five cells would exceed the limit";
    EXPECT_EQ(full, before);
    EXPECT_FALSE(splitCoarseCell(full, 1, 100)) << "not coarse";
    EXPECT_FALSE(splitCoarseCell(full, 2, 100)) << "out of range";

    std::vector<GeographicQueryCell> overlapping{{0, 0, 0, 2}, {1, 1, 0, 0}};
    EXPECT_FALSE(splitCoarseCell(overlapping, 0, 100));

    // Level 15 has two columns and one row.
    std::vector<GeographicQueryCell> globe{{0, 0, 0, 16}};
    ASSERT_TRUE(splitCoarseCell(globe, 0, 100));
    ASSERT_EQ(globe.size(), 2u);
    EXPECT_EQ(globe[0], (GeographicQueryCell{0, 0, 0, 15}));
    EXPECT_EQ(globe[1], (GeographicQueryCell{1, 0, 0, 15}));
}

TEST(GeographicQueryCellTest, RefinementSplitsWhereThePreviousPlanWasFiner)
{
    std::vector<GeographicQueryCell> cells{{2, 3, 0, 2}, {9, 9, 0, 2}};
    const std::vector<GeographicQueryCell> previous{{9, 13, 0, 0}};
    ASSERT_TRUE(refineQueryCells(cells, previous, 100));
    // (2,3) at level 2 contains base cell (9,13): split down to base cells.
    bool hasBase = false;
    for (const auto& cell : cells) {
        hasBase = hasBase || (cell == GeographicQueryCell{9, 13, 0, 0});
    }
    EXPECT_TRUE(hasBase);
    EXPECT_EQ(cells[0], (GeographicQueryCell{9, 9, 0, 2}));

    std::vector<GeographicQueryCell> unchanged{{9, 9, 0, 2}};
    EXPECT_FALSE(refineQueryCells(unchanged, previous, 100));
    EXPECT_FALSE(refineQueryCells(unchanged, {}, 100));

    const std::vector<GeographicQueryCell> tooMany(4097, GeographicQueryCell{0, 0, 0, 0});
    try {
        refineQueryCells(unchanged, tooMany, 100);
        ADD_FAILURE() << "4097 previous cells were accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Previous refinement plan exceeds cell limit");
    }
    EXPECT_THROW(refineQueryCells(unchanged, {{0, 0, 0, 17}}, 100), std::invalid_argument);

    QStringList keys{QStringLiteral("wgs84-grid-v3/2/2/3")};
    ASSERT_TRUE(refineCellKeys(keys, {QStringLiteral("wgs84-grid-v1/100/9/13")}));
    EXPECT_TRUE(keys.contains(QStringLiteral("wgs84-grid-v1/100/9/13")));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    QStringList bad{QStringLiteral("wgs84-grid-v3/2/2/3")};
    EXPECT_FALSE(refineCellKeys(bad, {QStringLiteral("wgs84-grid-v1/100/09/13")}));
    EXPECT_EQ(bad, QStringList{QStringLiteral("wgs84-grid-v3/2/2/3")});
}

} // namespace
