#include "globe/vector/GeographicDensityGrid.h"

#include "globe/vector/BudgetAdmission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::GeographicDensityGrid;
using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using DensityCell = GeographicDensityGrid::Cell;

std::uint64_t densityCount(const GeographicDensityGrid& grid, std::uint32_t x, std::uint32_t y)
{
    const auto found = grid.cells.find(DensityCell{x, y});
    return found == grid.cells.end() ? 0 : found->second;
}

TEST(GeographicDensityGridTest, LimitsAndAdmission)
{
    const struct {
        std::uint32_t level;
        std::uint64_t capacity;
    } invalid[] = {{25, 10}, {3, 0}, {3, std::uint64_t{1} << 56}};
    for (const auto& c : invalid) {
        try {
            GeographicDensityGrid grid(c.level, c.capacity, {});
            ADD_FAILURE() << c.level << " " << c.capacity;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid density grid limits");
        }
    }
    EXPECT_NO_THROW(GeographicDensityGrid(24, (std::uint64_t{1} << 56) - 1, {}));

    auto budget = std::make_shared<ResourceAdmissionBudget>(4096 * 256 + 120, nullptr);
    {
        GeographicDensityGrid grid(16, 4096, budgetAdmission(budget));
        EXPECT_EQ(budget->state->used.load(), 4096u * 256 + 120);
        try {
            GeographicDensityGrid second(16, 1, budgetAdmission(budget));
            ADD_FAILURE() << "admitted past the budget";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Density grid CPU admission denied.");
        }
        EXPECT_THROW(GeographicDensityGrid copy(grid), std::runtime_error) << "a copy takes a lease of its own";
        EXPECT_EQ(budget->state->used.load(), 4096u * 256 + 120) << "refusals take nothing";
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(GeographicDensityGridTest, CopiesHoldTheirOwnLeases)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    {
        auto grid = std::make_shared<GeographicDensityGrid>(8, 16, budgetAdmission(budget));
        ASSERT_TRUE(grid->add(10.0, 20.0, 3));
        const std::uint64_t one = 16 * 256 + 120;
        GeographicDensityGrid copy(*grid);
        EXPECT_EQ(budget->state->used.load(), 2 * one);
        EXPECT_EQ(copy.total, 3u);
        EXPECT_EQ(copy.cells, grid->cells);
        grid.reset();
        EXPECT_EQ(budget->state->used.load(), one);
        ASSERT_TRUE(copy.merge(copy));
        EXPECT_EQ(copy.total, 6u);
        EXPECT_EQ(budget->state->used.load(), one) << "the merge's working copy is gone";
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(GeographicDensityGridTest, AddPlacesPointsAndRefusesBadInput)
{
    GeographicDensityGrid grid(2, 100, {});
    EXPECT_TRUE(grid.add(-180.0, -90.0, 1));
    EXPECT_EQ(densityCount(grid, 0, 0), 1u);
    EXPECT_TRUE(grid.add(0.0, 90.0, 2));
    EXPECT_EQ(densityCount(grid, 2, 3), 2u) << "latitude 90 lands in the top row";
    EXPECT_TRUE(grid.add(540.0, 0.0, 4)); // wraps to -180
    EXPECT_EQ(densityCount(grid, 0, 2), 4u);
    EXPECT_TRUE(grid.add(179.999, -0.001, 5));
    EXPECT_EQ(densityCount(grid, 3, 1), 5u);
    EXPECT_EQ(grid.total, 12u);

    const auto before = grid.cells;
    EXPECT_FALSE(grid.add(0.0, 0.0, 0));
    EXPECT_FALSE(grid.add(0.0, 90.5, 1));
    EXPECT_FALSE(grid.add(0.0, -90.5, 1));
    EXPECT_FALSE(grid.add(std::nan(""), 0.0, 1));
    EXPECT_FALSE(grid.add(0.0, std::numeric_limits<double>::infinity(), 1));
    EXPECT_FALSE(grid.add(0.0, 0.0, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(grid.cells, before);
    EXPECT_EQ(grid.total, 12u);
}

TEST(GeographicDensityGridTest, CapacityOneCoarsensUntilThePointFalls)
{
    GeographicDensityGrid grid(16, 1, {});
    ASSERT_TRUE(grid.add(10.0, 10.0, 1));
    EXPECT_EQ(grid.level, 16u);
    ASSERT_TRUE(grid.add(10.5, 10.0, 2));
    EXPECT_LT(grid.level, 16u);
    EXPECT_EQ(grid.cells.size(), 1u);
    EXPECT_EQ(grid.total, 3u);
    EXPECT_EQ(grid.cells.begin()->second, 3u);
    // 10 and 10.5 degrees share a cell of width 360 / 2^9 but not 2^10.
    EXPECT_EQ(grid.level, 9u);

    ASSERT_TRUE(grid.add(-170.0, -80.0, 1));
    EXPECT_EQ(grid.level, 0u);
    EXPECT_EQ(grid.total, 4u);
    EXPECT_EQ(densityCount(grid, 0, 0), 4u);
    grid.coarsen();
    EXPECT_EQ(grid.level, 0u) << "level 0 is the coarsest";
}

TEST(GeographicDensityGridTest, MergeAddsCellCentresOrFailsWithoutChange)
{
    GeographicDensityGrid fine(4, 100, {});
    ASSERT_TRUE(fine.add(10.0, 10.0, 3));
    ASSERT_TRUE(fine.add(-100.0, -45.0, 4));
    GeographicDensityGrid coarse(2, 100, {});
    ASSERT_TRUE(coarse.add(10.0, 10.0, 1));
    ASSERT_TRUE(fine.merge(coarse));
    EXPECT_EQ(fine.level, 2u) << "coarsened to the other's level";
    EXPECT_EQ(fine.total, 8u);
    EXPECT_EQ(densityCount(fine, 2, 2), 4u);

    GeographicDensityGrid full(3, 10, {});
    ASSERT_TRUE(full.add(0.0, 0.0, std::numeric_limits<std::uint64_t>::max() - 1));
    const auto cells = full.cells;
    EXPECT_FALSE(full.merge(fine));
    EXPECT_EQ(full.cells, cells);
    EXPECT_EQ(full.total, std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(full.level, 3u);
}

} // namespace
