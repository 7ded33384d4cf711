// Chunk plans, label budgets, the even label spread and the rectangle test of
// the feature-source layer pass.
#include "viewer/draw/FeatureSourceChunkPlan.h"
#include "viewer/draw/FeatureSourceChunkWorker.h"
#include "viewer/draw/LabelBudgets.h"
#include "viewer/draw/LabelSettings.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

struct PlanCase {
    int records;
    bool preview;
    bool labels;
    bool hardware;
    int threads;
    QString reason;
    QString ranges;
    int workers;
};

TEST(FeatureSourceChunkPlanTest, PlansTable)
{
    const PlanCase cases[] = {
        {0, false, false, false, 8, QStringLiteral("below-threshold"), QStringLiteral("0:0"), 1},
        {-5, false, false, false, 8, QStringLiteral("below-threshold"), QStringLiteral("0:0"), 1},
        {2047, false, false, false, 8, QStringLiteral("below-threshold"), QStringLiteral("0:2047"), 1},
        {2048, false, false, false, 8, QStringLiteral("single-chunk"), QStringLiteral("0:2048"), 4},
        {2049, false, false, false, 2, QStringLiteral("eligible"), QStringLiteral("0:1025,1025:1024"), 2},
        {5000, false, false, false, 8, QStringLiteral("eligible"), QStringLiteral("0:1667,1667:1667,3334:1666"), 4},
        {100000, false, false, false, 1, QStringLiteral("single-chunk"), QStringLiteral("0:100000"), 1},
        {100000, false, false, false, 0, QStringLiteral("single-chunk"), QStringLiteral("0:100000"), 1},
        {10000, true, false, false, 8, QStringLiteral("preview"), QStringLiteral("0:10000"), 1},
        {10000, false, true, false, 8, QStringLiteral("labels-enabled"), QStringLiteral("0:10000"), 1},
        {10000, false, false, true, 8, QStringLiteral("hardware-backend"), QStringLiteral("0:10000"), 1},
    };
    for (const PlanCase& c : cases) {
        const FeatureSourceChunkPlan plan(c.records, c.preview, c.labels, c.hardware, c.threads);
        EXPECT_EQ(plan.reason, c.reason) << c.records;
        EXPECT_EQ(formatRecordRanges(plan.ranges), c.ranges) << c.records;
        EXPECT_EQ(plan.workers, c.workers) << c.records;
        EXPECT_EQ(plan.eligible, plan.ranges.size() > 1) << c.records;
        EXPECT_EQ(plan.targetRecords, 2048);
        EXPECT_EQ(plan.proposedReason, plan.reason);
        EXPECT_EQ(formatRecordRanges(plan.proposedRanges), c.ranges);
    }
    EXPECT_EQ(formatRecordRanges({}), QString());
}

Labeling::LabelSettings avoiding(bool showAll, bool avoid)
{
    Labeling::LabelSettings settings;
    settings.setEnabled(true);
    settings.setAvoidLabelOverlap(avoid);
    if (showAll)
        settings.setShowAllLabels(true);
    settings.setMaxCandidatesPerFeature(9);
    return settings;
}

TEST(FeatureSourceChunkPlanTest, LabelBudgets)
{
    const QSize hd(1920, 1080);
    EXPECT_EQ(featureSourceLabelLimit(hd, 30000, avoiding(false, true)), 6300);
    EXPECT_EQ(featureSourceObstacleLimit(hd), 12000);
    EXPECT_LE(featureSourceCandidatesPerFeature(30000, avoiding(false, true)), 3);
    EXPECT_EQ(featureSourceLabelLimit(hd, 3000, avoiding(true, true)), 0);
    EXPECT_EQ(featureSourceCandidatesPerFeature(3000, avoiding(true, true)), 1);
    EXPECT_EQ(featureSourceCandidatesPerFeature(3000, avoiding(false, false)), 1);
    EXPECT_EQ(featureSourceLabelLimit(hd, 0, avoiding(false, true)), 0);
    // 12 x 700 = 8400 is more than the records: no limit.
    EXPECT_EQ(featureSourceLabelLimit(hd, 5000, avoiding(false, true)), 0);
    // 8 x 700 = 5600, capped at 12000 only when larger.
    EXPECT_EQ(featureSourceLabelLimit(hd, 1000000, avoiding(false, true)), 5600);
    EXPECT_EQ(featureSourceObstacleLimit(QSize(10, 10)), 256);
    EXPECT_EQ(featureSourceObstacleLimit(QSize(-1, 100)), 256);
    const int perFeature[][2] = {{20001, 3}, {10001, 4}, {5001, 5}, {2001, 6}, {1001, 8}, {1000, 9}};
    for (const auto& c : perFeature)
        EXPECT_EQ(featureSourceCandidatesPerFeature(c[0], avoiding(false, true)), c[1]) << c[0];
}

TEST(FeatureSourceChunkPlanTest, DistributionSelectsExactlyTheLimitEvenly)
{
    int selected = 0;
    int first = -1;
    for (int i = 0; i < 1000; ++i) {
        if (isDistributedLabelRecord(i, 1000, 384)) {
            if (first < 0)
                first = i;
            ++selected;
        }
    }
    EXPECT_EQ(selected, 384);
    EXPECT_EQ(1000 - selected, 616);
    EXPECT_EQ(first, 2);
    // Large values stay exact in 64 bits: the last record of the largest list is selected.
    EXPECT_TRUE(isDistributedLabelRecord(2147483646, 2147483647, 12000));
    EXPECT_FALSE(isDistributedLabelRecord(0, 0, 10));
}

TEST(FeatureSourceChunkPlanTest, AxisAlignedRectangles)
{
    struct Case {
        QPolygonF polygon;
        bool expected;
    };
    const Case cases[] = {
        {QPolygonF({{0, 0}, {10, 0}, {10, 5}, {0, 5}}), true},
        {QPolygonF({{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}), true},
        {QPolygonF({{0.01, 0}, {10, 0.009}, {9.99, 5}, {0, 5.01}, {0.005, 0}}), true},
        {QPolygonF({{0.02, 0}, {10, 0}, {10, 5}, {0, 5}}), false},
        {QPolygonF({{5, 0}, {10, 5}, {5, 10}, {0, 5}}), false},
        {QPolygonF({{0, 0}, {5, 0}, {10, 0}, {10, 5}, {5, 5}, {0, 5}}), false},
        {QPolygonF({{0, 0}, {10, 0}, {10, 0}, {0, 0}}), false},
        {QPolygonF({{0, 0}, {10, 0}, {10, 5}}), false},
    };
    for (const Case& c : cases) {
        QRectF rect;
        EXPECT_EQ(FeatureSourceChunkWorker::isAxisAlignedRectangle(c.polygon, rect), c.expected) << c.polygon.size();
        if (c.expected)
            EXPECT_NEAR(rect.width(), 10.0, 0.02);
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
