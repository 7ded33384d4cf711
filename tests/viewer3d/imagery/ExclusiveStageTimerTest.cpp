#include "viewer3d/imagery/ExclusiveStageTimer.h"

#include <gtest/gtest.h>

using Vantrel3D::ExclusiveStageTimer;

TEST(ExclusiveStageTimer, SubtractsNestedStages)
{
    std::uint64_t now = 1000;
    const auto clock = [&now] { return now; };
    std::uint64_t outer = 5;
    std::uint64_t inner = 100;
    std::uint64_t other = 7;
    {
        ExclusiveStageTimer timer(outer, &inner, &other, clock);
        {
            ExclusiveStageTimer nested(inner, nullptr, nullptr, clock);
            now += 30;
        }
        other += 20;
        now += 100;
    }
    EXPECT_EQ(inner, 130u);
    EXPECT_EQ(outer, 5u + 130u - 30u - 20u);
}

TEST(ExclusiveStageTimer, NeverSubtractsBelowZero)
{
    std::uint64_t now = 0;
    const auto clock = [&now] { return now; };
    std::uint64_t field = 9;
    std::uint64_t nested = 0;
    {
        ExclusiveStageTimer timer(field, &nested, nullptr, clock);
        now += 10;
        nested += 50;
    }
    EXPECT_EQ(field, 9u);
    {
        ExclusiveStageTimer timer(field, &nested, nullptr, clock);
        now += 10;
        nested += 10;
    }
    EXPECT_EQ(field, 9u);
}

TEST(ExclusiveStageTimer, SteadyClockByDefault)
{
    std::uint64_t field = 0;
    const std::uint64_t before = ExclusiveStageTimer::steadyNanoseconds();
    { ExclusiveStageTimer timer(field); }
    const std::uint64_t after = ExclusiveStageTimer::steadyNanoseconds();
    EXPECT_LE(field, after - before);
}
