#include "ai/runtime/AiTilePlanner.h"
#include "AiTestErrors.h"

#include <gtest/gtest.h>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;

namespace {

struct PlanCase
{
    const char* label;
    std::int32_t width;
    std::int32_t height;
    AiTileOptions options;
    QList<std::int32_t> xs; // expected starts, row-major windows follow from them
    QList<std::int32_t> ys;
    std::string error;
};

const std::string kOverlap = "AI tile overlap must be non-negative and smaller than the tile size.";

const PlanCase kPlanCases[] = {
    {"one tile", 512, 512, {}, {0}, {0}, ""},
    {"small raster", 300, 200, {}, {0}, {0}, ""},
    {"short last step", 1000, 600, {}, {0, 480, 488}, {0, 88}, ""},
    {"no overlap", 300, 100, {100, 100, 0, 0}, {0, 100, 200}, {0}, ""},
    {"overlap equals tile", 1000, 600, {256, 256, 256, 0}, {}, {}, kOverlap},
    {"negative overlap", 1000, 600, {256, 256, 0, -1}, {}, {}, kOverlap},
    {"zero tile", 1000, 600, {0, 256, 0, 0}, {}, {}, "AI tile dimensions must be positive."},
    {"zero raster", 0, 600, {}, {}, {}, "Raster dimensions must be positive."},
    {"too many tiles", 2147483647, 2147483647, {1, 1, 0, 0}, {}, {}, "AI tile plan has too many tiles."},
    {"huge raster, big tiles", 2147483647, 1, {1 << 30, 1, 1 << 29, 0}, {0, 1 << 29, 1073741823}, {0}, ""},
};

} // namespace

TEST(AiTilePlanner, Table)
{
    for (const PlanCase& c : kPlanCases) {
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf([&] { AiTilePlanner::plan(c.width, c.height, c.options); }), c.error) << c.label;
            continue;
        }
        const QList<AiTileWindow> plan = AiTilePlanner::plan(c.width, c.height, c.options);
        ASSERT_EQ(plan.size(), c.xs.size() * c.ys.size()) << c.label;
        qsizetype k = 0;
        for (qsizetype r = 0; r < c.ys.size(); ++r)
            for (qsizetype col = 0; col < c.xs.size(); ++col, ++k) {
                const AiTileWindow& w = plan[k];
                EXPECT_EQ(w.row, r) << c.label;
                EXPECT_EQ(w.column, col) << c.label;
                EXPECT_EQ(w.x, c.xs[col]) << c.label;
                EXPECT_EQ(w.y, c.ys[r]) << c.label;
                EXPECT_EQ(w.width, std::min(c.width - w.x, c.options.width)) << c.label;
                EXPECT_EQ(w.height, std::min(c.height - w.y, c.options.height)) << c.label;
            }
        // The last window sits flush with the far edges.
        EXPECT_EQ(plan.last().x + plan.last().width, c.width) << c.label;
        EXPECT_EQ(plan.last().y + plan.last().height, c.height) << c.label;
    }
    const QList<AiTileWindow> small = AiTilePlanner::plan(300, 200, {});
    EXPECT_EQ(small[0].width, 300);
    EXPECT_EQ(small[0].height, 200);
}
