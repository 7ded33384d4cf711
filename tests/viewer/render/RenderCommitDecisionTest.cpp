#include "viewer/render/RenderCommitDecision.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Rendering {
namespace {

struct Expected {
    std::int32_t action;
    bool requestRender;
    bool update;
    bool fullRenderPending;
    bool externalTileRenderPending;
    bool waitingExternalTiles;
    std::int32_t delayMs;
    const char* reason;
};

void expectDecision(const RenderGraphDecision& d, const Expected& e, int row)
{
    EXPECT_EQ(d.action, e.action) << row;
    EXPECT_EQ(d.requestRender, e.requestRender) << row;
    EXPECT_EQ(d.update, e.update) << row;
    EXPECT_EQ(d.fullRenderPending, e.fullRenderPending) << row;
    EXPECT_EQ(d.externalTileRenderPending, e.externalTileRenderPending) << row;
    EXPECT_EQ(d.waitingExternalTiles, e.waitingExternalTiles) << row;
    EXPECT_EQ(d.delayMs, e.delayMs) << row;
    EXPECT_EQ(d.reason, QString::fromLatin1(e.reason)) << row;
}

TEST(RenderCommitDecision, CommitTable)
{
    struct Row {
        bool externalComplete;
        bool externalTileRenderPending;
        bool interacting;
        Expected expected;
    };
    const Row rows[] = {
        {true, false, false, {11, false, true, false, false, false, 0, "all render dependencies completed"}},
        {true, true, false, {11, true, true, false, false, false, 0, "all render dependencies completed"}},
        {true, true, true, {11, false, true, false, false, false, 0, "all render dependencies completed"}},
        {false, true, false, {10, true, true, true, false, false, 0, "external tiles arrived during incomplete render"}},
        {false, true, true, {9, false, true, false, false, true, 0, "external tiles are still pending"}},
        {false, false, false, {9, false, true, false, false, true, 0, "external tiles are still pending"}},
    };
    int index = 0;
    for (const Row& row : rows) {
        RenderGraphInput input;
        input.externalComplete = row.externalComplete;
        input.externalTileRenderPending = row.externalTileRenderPending;
        input.interacting = row.interacting;
        expectDecision(renderCommitDecision(input), row.expected, index++);
    }
}

TEST(RenderCommitDecision, ReadinessTarget)
{
    for (const auto& [missing, target] : std::initializer_list<std::pair<int, int>>{
             {0, 4}, {7, 4}, {8, 6}, {10, 8}, {100, 75}, {-3, 4}})
        EXPECT_EQ(externalTileReadinessTarget(missing), target) << missing;
}

TEST(RenderCommitDecision, RefreshTableInPrecedenceOrder)
{
    struct Row {
        int completed;
        bool waiting;
        int missing;
        int deferrals;
        bool renderInProgress;
        bool interacting;
        Expected expected;
    };
    const Row rows[] = {
        // completed <= 0 wins over everything else.
        {0, true, 10, 0, true, true, {0, false, false, false, false, true, 0, "no completed external tiles"}},
        {0, false, 0, 0, false, false, {0, false, false, false, false, false, 0, "no completed external tiles"}},
        {3, false, 0, 0, true, false, {4, false, false, false, false, false, 0, "external tile completion is stale"}},
        {3, true, 10, 0, false, false, {5, false, false, false, false, true, 220, "waiting for more visible external tiles"}},
        {3, true, 10, 1, false, false, {5, false, false, false, false, true, 220, "waiting for more visible external tiles"}},
        {3, true, 10, 2, false, false, {6, true, true, true, true, false, 0, "external tiles are ready enough"}},
        {3, true, 10, 0, true, false, {7, false, true, true, true, false, 0, "render worker is already running"}},
        {3, true, 10, 0, false, true, {8, false, true, true, true, false, 0, "user interaction is still active"}},
        {8, true, 10, 0, false, false, {6, true, true, true, true, false, 0, "external tiles are ready enough"}},
        {1, true, 3, 0, false, false, {6, true, true, true, true, false, 0, "external tiles are ready enough"}},
        {1, false, 2, 0, false, false, {6, true, true, true, true, false, 0, "external tiles are ready enough"}},
    };
    int index = 0;
    for (const Row& row : rows) {
        RenderGraphInput input;
        input.completedExternalTiles = row.completed;
        input.waitingExternalTiles = row.waiting;
        input.expectedExternalMissing = row.missing;
        input.externalDeferrals = row.deferrals;
        input.renderInProgress = row.renderInProgress;
        input.interacting = row.interacting;
        input.readinessTarget = externalTileReadinessTarget(row.missing);
        expectDecision(externalTileRefreshDecision(input), row.expected, index++);
    }
}

} // namespace
} // namespace Vantrel::Viewer::Rendering
