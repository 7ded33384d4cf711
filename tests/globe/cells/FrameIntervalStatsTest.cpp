#include "globe/cells/FrameIntervalStats.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using Vantrel3D::FrameIntervalStats;

TEST(FrameIntervalStatsTest, SnapshotPercentilesOfFourValues)
{
    auto stats = std::make_unique<FrameIntervalStats>();
    for (double v : {40.0, 10.0, 30.0, 20.0}) {
        stats->record(v);
    }
    const FrameIntervalStats::Snapshot s = stats->snapshot();
    EXPECT_EQ(s.total, 4u);
    EXPECT_EQ(s.samples, 4u);
    EXPECT_EQ(s.p50, 20.0);
    EXPECT_EQ(s.p95, 40.0);
    EXPECT_EQ(s.p99, 40.0);
    EXPECT_EQ(s.max, 40.0);
    EXPECT_EQ(s.over33ms, 1u);
}

TEST(FrameIntervalStatsTest, RingKeepsTheLatestValuesAndRefusesBadOnes)
{
    auto stats = std::make_unique<FrameIntervalStats>();
    for (int i = 0; i < 5000; ++i) {
        stats->record(double(i) / 100.0);
    }
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.0}) {
        stats->record(bad);
    }
    EXPECT_EQ(stats->samples[0], 4096 / 100.0) << "slot 0 was overwritten by value 4096";
    EXPECT_EQ(stats->samples[903], 4999 / 100.0);
    EXPECT_EQ(stats->samples[904], 904 / 100.0);
    FrameIntervalStats::Snapshot s = stats->snapshot();
    EXPECT_EQ(s.total, 5000u);
    EXPECT_EQ(s.samples, 4096u);
    // Held: 9.04 .. 49.99; position ceil(4096 * 0.5) = 2048 is value 904 + 2047.
    EXPECT_EQ(s.p50, 2951 / 100.0);
    EXPECT_EQ(s.max, 4999 / 100.0);
    // Values above 100/3: 3334 .. 4999.
    EXPECT_EQ(s.over33ms, 1666u);
    // Exactly 100/3 is not slower than 30 frames per second.
    stats->clear();
    stats->record(100.0 / 3.0);
    s = stats->snapshot();
    EXPECT_EQ(s.total, 1u);
    EXPECT_EQ(s.over33ms, 0u);

    stats->clear();
    s = stats->snapshot();
    EXPECT_EQ(s.total, 0u);
    EXPECT_EQ(s.samples, 0u);
    EXPECT_EQ(s.p50 + s.p95 + s.p99 + s.max, 0.0);
}

} // namespace
