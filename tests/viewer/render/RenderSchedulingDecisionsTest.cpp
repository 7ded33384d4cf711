// The render-graph decisions of a render request and of a finished frame.
#include "viewer/render/RenderCommitDecision.h"
#include "viewer/render/RenderSchedulingDecisions.h"
#include "viewer/render/RenderDiagnosticNames.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

TEST(RenderSchedulingDecisions, AsyncRequestTable)
{
    const struct {
        bool direct;
        bool running;
        bool waiting;
        int action;
        bool request;
        bool update;
        bool fullPending;
        bool wait;
        const char* reason;
    } cases[] = {
        {true, true, true, 2, false, true, false, false, "direct GPU frame path"},
        {false, true, true, 3, false, false, true, true, "render worker is already running"},
        {false, false, true, 1, true, false, false, true, "all render dependencies are ready"},
        {false, false, false, 1, true, false, false, false, "all render dependencies are ready"},
    };
    for (const auto& c : cases) {
        RenderGraphInput state;
        state.renderInProgress = c.running;
        state.waitingExternalTiles = c.waiting;
        const RenderGraphDecision d = asyncRenderDecision(state, c.direct);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.requestRender, c.request);
        EXPECT_EQ(d.update, c.update);
        EXPECT_EQ(d.fullRenderPending, c.fullPending);
        EXPECT_EQ(d.waitingExternalTiles, c.wait);
        EXPECT_EQ(d.reason, QString::fromLatin1(c.reason));
    }
    EXPECT_EQ(renderScheduleActionName(1), QStringLiteral("start-render"));
    EXPECT_EQ(renderScheduleActionName(3), QStringLiteral("defer-render-in-progress"));
}

TEST(RenderSchedulingDecisions, CommitTable)
{
    const struct {
        bool complete;
        bool tilesPending;
        bool interacting;
        int action;
        bool request;
        bool fullPending;
        bool wait;
        const char* reason;
    } cases[] = {
        {true, true, false, 11, true, false, false, "all render dependencies completed"},
        {true, true, true, 11, false, false, false, "all render dependencies completed"},
        {true, false, false, 11, false, false, false, "all render dependencies completed"},
        {false, true, false, 10, true, true, false, "external tiles arrived during incomplete render"},
        {false, true, true, 9, false, false, true, "external tiles are still pending"},
        {false, false, false, 9, false, false, true, "external tiles are still pending"},
    };
    for (const auto& c : cases) {
        RenderGraphInput state;
        state.externalComplete = c.complete;
        state.externalTileRenderPending = c.tilesPending;
        state.interacting = c.interacting;
        const RenderGraphDecision d = renderCommitDecision(state);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.requestRender, c.request);
        EXPECT_TRUE(d.update);
        EXPECT_EQ(d.fullRenderPending, c.fullPending);
        EXPECT_EQ(d.waitingExternalTiles, c.wait);
        EXPECT_EQ(d.reason, QString::fromLatin1(c.reason));
    }
}

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests
