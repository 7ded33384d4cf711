#include "viewer3d/viewport/FrameUploadBudget.h"

#include <gtest/gtest.h>

namespace {

using Vantrel3D::FrameUploadBudget;

TEST(FrameUploadBudget, ConsumeTakesWhatIsLeftAndCountsShortfalls)
{
    struct Case {
        std::uint64_t limit, used, asked, taken, usedAfter, deferrals;
    };
    const Case cases[] = {
        {100, 0, 40, 40, 40, 0},    // fits
        {100, 60, 40, 40, 100, 0},  // exactly fills
        {100, 80, 40, 20, 100, 1},  // cut short
        {100, 100, 1, 0, 100, 1},   // exhausted
        {100, 120, 5, 0, 120, 1},   // already over: nothing left
        {100, 50, 0, 0, 50, 0},     // nothing asked
    };
    for (const Case& c : cases) {
        FrameUploadBudget budget{c.limit, c.used, 0};
        EXPECT_EQ(budget.consume(c.asked), c.taken) << c.limit << " " << c.used << " " << c.asked;
        EXPECT_EQ(budget.usedBytes, c.usedAfter);
        EXPECT_EQ(budget.deferrals, c.deferrals);
        EXPECT_EQ(budget.limitBytes, c.limit);
    }
}

} // namespace
