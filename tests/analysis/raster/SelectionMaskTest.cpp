#include "analysis/raster/SelectionMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using Vantrel::Analysis::Raster::SelectionMask;

namespace {

// The rule as written: within 0.5 of some listed value, compared one by one.
bool linearRule(double value, const QList<std::int64_t>& values)
{
    for (const std::int64_t listed : values) {
        if (std::abs(value - static_cast<double>(listed)) < 0.5)
            return true;
    }
    return false;
}

} // namespace

TEST(SelectionMask, BinarySearchEqualsLinearRule)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<std::int64_t> listed(-200, 800);
    std::uniform_real_distribution<double> pixel(-250, 850);
    QList<std::int64_t> values;
    for (int i = 0; i < 300; ++i)
        values.append(listed(random));
    const SelectionMask mask(std::nullopt, values);
    for (int i = 0; i < 200000; ++i) {
        double v = pixel(random);
        if (i % 7 == 0)
            v = std::round(v) + (i % 2 ? 0.5 : -0.5); // exactly on the boundary
        ASSERT_EQ(mask.selects(v), linearRule(v, values)) << v;
    }
    EXPECT_FALSE(mask.selects(std::numeric_limits<double>::quiet_NaN()));
}

TEST(SelectionMask, NoDataAndEmptyList)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SelectionMask all(std::nullopt, {});
    EXPECT_TRUE(all.selects(nan));
    EXPECT_TRUE(all.selects(-3));
    const SelectionMask withNoData(0.0, {});
    EXPECT_FALSE(withNoData.selects(0.0));
    EXPECT_FALSE(withNoData.selects(nan));
    EXPECT_TRUE(withNoData.selects(1e-9));
    const SelectionMask listed(std::nullopt, {1, 2});
    EXPECT_TRUE(listed.selects(1.4));
    EXPECT_FALSE(listed.selects(1.5)); // exactly 0.5 from both 1 and 2
    EXPECT_FALSE(listed.selects(0.5));
    EXPECT_FALSE(listed.selects(3));
}
