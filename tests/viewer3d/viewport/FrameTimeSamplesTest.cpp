#include "viewer3d/viewport/FrameTimeSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Vantrel3D::FrameTimeSamples;

TEST(FrameTimeSamples, RingKeepsTheLast120)
{
    FrameTimeSamples samples;
    for (int i = 0; i < 121; ++i)
        Vantrel3D::addTimingSample(samples, 1.0 + i);
    EXPECT_EQ(samples.count, 120u);
    EXPECT_EQ(samples.next, 1u);
    // The first sample (1.0) has been overwritten by the 121st.
    EXPECT_EQ(samples.samples[0], 121.0);
    EXPECT_EQ(samples.samples[1], 2.0);
    EXPECT_EQ(samples.last, 121.0);
}

TEST(FrameTimeSamples, UnusableTimesAreIgnored)
{
    const double unusable[] = {-0.5, std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    FrameTimeSamples samples;
    Vantrel3D::addTimingSample(samples, 4.0);
    for (double value : unusable) {
        Vantrel3D::addTimingSample(samples, value);
        EXPECT_EQ(samples.count, 1u) << value;
        EXPECT_EQ(samples.next, 1u) << value;
        EXPECT_EQ(samples.last, 4.0) << value;
    }
    // Zero is a valid time.
    Vantrel3D::addTimingSample(samples, 0.0);
    EXPECT_EQ(samples.count, 2u);
    EXPECT_EQ(samples.last, 0.0);
}

TEST(FrameTimeSamples, ClearEmptiesEverything)
{
    FrameTimeSamples samples;
    for (int i = 0; i < 5; ++i)
        Vantrel3D::addTimingSample(samples, 2.0);
    Vantrel3D::clearTimingSamples(samples);
    EXPECT_EQ(samples.count, 0u);
    EXPECT_EQ(samples.next, 0u);
    EXPECT_EQ(samples.last, 0.0);
    for (double value : samples.samples)
        EXPECT_EQ(value, 0.0);
}

} // namespace
