#include "ai/runtime/AiTileBlender.h"
#include "ai/runtime/AiTilePlanner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vantrel::AI;

TEST(AiTileBlender, Ramps)
{
    struct Case
    {
        int x, y, w, h, ox, oy;
        bool l, r, t, b;
        float expected;
    };
    const float third = 1.0f / 33.0f;
    const Case cases[] = {
        {0, 100, 512, 512, 32, 32, true, false, true, true, 1.0f},
        {0, 100, 512, 512, 32, 32, false, false, true, true, third},
        {1, 100, 512, 512, 32, 32, false, false, true, true, 2.0f / 33.0f},
        {31, 100, 512, 512, 32, 32, false, false, true, true, 32.0f / 33.0f},
        {32, 100, 512, 512, 32, 32, false, false, true, true, 1.0f},
        {511, 100, 512, 512, 32, 32, false, false, true, true, third},
        {0, 0, 512, 512, 32, 32, false, false, false, false, third * third},
        // Narrower than twice the overlap: the smaller of the two ramps.
        {10, 0, 40, 512, 32, 32, false, false, true, true, std::min(11.0f / 33.0f, 30.0f / 33.0f)},
        {25, 0, 40, 512, 32, 32, false, false, true, true, std::min(1.0f, 15.0f / 33.0f)},
        {5, 5, 20, 20, 0, 0, false, false, false, false, 1.0f},
        {-1, 0, 20, 20, 4, 4, false, false, false, false, 0.0f},
        {20, 0, 20, 20, 4, 4, false, false, false, false, 0.0f},
        {0, 20, 20, 20, 4, 4, false, false, false, false, 0.0f},
        // Never zero inside: a one-pixel ramp of a huge overlap.
        {0, 0, 2, 2, 1 << 30, 1 << 30, false, false, false, false, 0.000001f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AiTileBlender::featherWeight(c.x, c.y, c.w, c.h, c.ox, c.oy, c.l, c.r, c.t, c.b), c.expected)
            << c.x << "," << c.y;
}

TEST(AiTileBlender, WeightsCoverEveryPixelOfAPlan)
{
    const int width = 1000, height = 600;
    const AiTileOptions options;
    std::vector<float> sum(static_cast<size_t>(width) * height, 0.0f);
    for (const AiTileWindow& w : AiTilePlanner::plan(width, height, options)) {
        const bool left = w.x == 0, top = w.y == 0;
        const bool right = w.x + w.width == width, bottom = w.y + w.height == height;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const float weight = AiTileBlender::featherWeight(x, y, w.width, w.height, options.overlapX,
                                                                  options.overlapY, left, right, top, bottom);
                ASSERT_GT(weight, 0.0f);
                sum[static_cast<size_t>(w.y + y) * width + w.x + x] += weight;
            }
    }
    for (const float s : sum)
        ASSERT_GT(s, 0.0f);
}
