#include "viewer3d/viewport/GpuFrameTimer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Vantrel3D::FrameTimeSamples;
using Vantrel3D::GpuFrameTimer;

// A timer whose query results come from the test: (begin, begin available,
// end, end available) and the read's result.
struct GpuFrameTimerFake {
    std::array<std::uint64_t, 4> results{0, 1, 0, 1};
    VkResult result = VK_SUCCESS;
    int reads = 0;
};

GpuFrameTimer gpuFrameTimerWithFake(GpuFrameTimerFake& fake, std::uint32_t validBits = 64, float period = 1.0f)
{
    GpuFrameTimer timer;
    timer.validBits = validBits;
    timer.period = period;
    timer.queryReader = [&fake](int, std::array<std::uint64_t, 4>& out) {
        ++fake.reads;
        out = fake.results;
        return fake.result;
    };
    return timer;
}

const QByteArray gpuFrameTimerKey = Vantrel3D::gpuTimingViewKey(1, 0, QSize(640, 480));

TEST(GpuFrameTimer, TicksAreMaskedToTheValidBits)
{
    const std::uint64_t wrapBegin = (std::uint64_t(1) << 36) - 10;
    const struct {
        std::uint64_t begin, end;
        std::uint32_t bits;
        float period;
        double ms;
    } cases[] = {
        {100, 1'000'100, 64, 1.0f, 1.0},
        {100, 1'100, 64, 2.5f, 0.0025},
        // Wrapped around with 36 valid bits: 15 ticks.
        {wrapBegin, 5, 36, 1.0f, 15e-6},
        // High garbage above the valid bits is dropped.
        {(std::uint64_t(7) << 40) | 10, (std::uint64_t(3) << 40) | 30, 40, 1.0f, 20e-6},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Vantrel3D::gpuTicksToMilliseconds(c.begin, c.end, c.bits, c.period), c.ms) << c.bits;
    EXPECT_TRUE(std::isnan(Vantrel3D::gpuTicksToMilliseconds(0, 10, 0, 1.0f)));
    EXPECT_TRUE(std::isnan(Vantrel3D::gpuTicksToMilliseconds(0, 10, 65, 1.0f)));
    EXPECT_TRUE(std::isnan(Vantrel3D::gpuTicksToMilliseconds(0, 10, 64, 0.0f)));
}

TEST(GpuFrameTimer, ViewKeyIs24Bytes)
{
    EXPECT_EQ(gpuFrameTimerKey.size(), 24);
    EXPECT_NE(gpuFrameTimerKey, Vantrel3D::gpuTimingViewKey(1, 0, QSize(640, 481)));
    EXPECT_NE(gpuFrameTimerKey, Vantrel3D::gpuTimingViewKey(1, 1, QSize(640, 480)));
    EXPECT_NE(gpuFrameTimerKey, Vantrel3D::gpuTimingViewKey(2, 0, QSize(640, 480)));
}

TEST(GpuFrameTimer, PendingSlotGivesASample)
{
    GpuFrameTimerFake fake;
    GpuFrameTimer timer = gpuFrameTimerWithFake(fake, 36, 2.0f);
    FrameTimeSamples samples;

    // A fresh slot is not read and may take timestamps.
    EXPECT_TRUE(timer.collectGpuFrameTime(1, gpuFrameTimerKey, samples));
    EXPECT_EQ(fake.reads, 0);
    EXPECT_EQ(timer.lastSlot, 1);
    EXPECT_FALSE(timer.lastValid);

    timer.querySlots[1].pending = true;
    fake.results = {(std::uint64_t(1) << 36) - 1000, 1, 500'000, 1};
    EXPECT_TRUE(timer.collectGpuFrameTime(1, gpuFrameTimerKey, samples));
    EXPECT_TRUE(timer.lastValid);
    EXPECT_FALSE(timer.querySlots[1].pending);
    EXPECT_EQ(samples.count, 1u);
    EXPECT_DOUBLE_EQ(samples.last, 501'000 * 2.0 / 1e6);
}

TEST(GpuFrameTimer, UnavailableResultsKeepTheSlot)
{
    const struct {
        VkResult result;
        std::array<std::uint64_t, 4> results;
    } cases[] = {
        {VK_NOT_READY, {0, 0, 0, 0}},
        {VK_SUCCESS, {10, 1, 20, 0}},
        {VK_SUCCESS, {10, 0, 20, 1}},
    };
    for (const auto& c : cases) {
        GpuFrameTimerFake fake;
        GpuFrameTimer timer = gpuFrameTimerWithFake(fake);
        FrameTimeSamples samples;
        timer.collectGpuFrameTime(0, gpuFrameTimerKey, samples);
        timer.querySlots[0].pending = true;
        fake.result = c.result;
        fake.results = c.results;
        EXPECT_FALSE(timer.collectGpuFrameTime(0, gpuFrameTimerKey, samples));
        EXPECT_EQ(timer.notReadyCount, 1u);
        EXPECT_EQ(timer.lastSlot, -1);
        EXPECT_TRUE(timer.querySlots[0].pending);
        EXPECT_EQ(samples.count, 0u);
    }
}

TEST(GpuFrameTimer, AnotherKeyEmptiesTheRingAndDropsOldSamples)
{
    GpuFrameTimerFake fake;
    GpuFrameTimer timer = gpuFrameTimerWithFake(fake);
    FrameTimeSamples samples;
    timer.collectGpuFrameTime(0, gpuFrameTimerKey, samples);
    timer.querySlots[0].pending = true;
    fake.results = {0, 1, 1000, 1};
    timer.collectGpuFrameTime(0, gpuFrameTimerKey, samples);
    ASSERT_EQ(samples.count, 1u);

    // Timestamps written under the old key are read but not kept.
    timer.querySlots[0].pending = true;
    const QByteArray resized = Vantrel3D::gpuTimingViewKey(1, 0, QSize(800, 600));
    EXPECT_TRUE(timer.collectGpuFrameTime(0, resized, samples));
    EXPECT_EQ(samples.count, 0u);
    EXPECT_FALSE(timer.lastValid);
    EXPECT_EQ(timer.querySlots[0].key, resized);
    EXPECT_EQ(timer.currentKey, resized);
}

TEST(GpuFrameTimer, ReadFailureDisablesTheTimer)
{
    GpuFrameTimerFake fake;
    GpuFrameTimer timer = gpuFrameTimerWithFake(fake);
    FrameTimeSamples samples;
    timer.collectGpuFrameTime(2, gpuFrameTimerKey, samples);
    timer.querySlots[2].pending = true;
    fake.results = {0, 1, 1000, 1};
    timer.collectGpuFrameTime(2, gpuFrameTimerKey, samples);
    timer.querySlots[2].pending = true;
    ASSERT_EQ(samples.count, 1u);

    fake.result = VK_ERROR_DEVICE_LOST;
    EXPECT_FALSE(timer.collectGpuFrameTime(2, gpuFrameTimerKey, samples));
    EXPECT_TRUE(timer.failed);
    EXPECT_EQ(timer.failure, VK_ERROR_DEVICE_LOST);
    EXPECT_EQ(samples.count, 0u);
    // No slot takes timestamps any more, and nothing is read.
    const int reads = fake.reads;
    EXPECT_FALSE(timer.collectGpuFrameTime(0, gpuFrameTimerKey, samples));
    EXPECT_EQ(fake.reads, reads);
    EXPECT_EQ(timer.lastSlot, -1);
}

TEST(GpuFrameTimer, SlotOutOfRangeIsRefused)
{
    GpuFrameTimerFake fake;
    GpuFrameTimer timer = gpuFrameTimerWithFake(fake);
    FrameTimeSamples samples;
    EXPECT_FALSE(timer.collectGpuFrameTime(3, gpuFrameTimerKey, samples));
    EXPECT_FALSE(timer.collectGpuFrameTime(-1, gpuFrameTimerKey, samples));
    EXPECT_EQ(timer.lastSlot, -1);
}

} // namespace
