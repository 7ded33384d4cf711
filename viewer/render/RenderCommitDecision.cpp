#include "viewer/render/RenderCommitDecision.h"

#include <algorithm>

namespace Vantrel::Viewer::Rendering {

namespace {

RenderGraphDecision decision(std::int32_t action, bool requestRender, bool update, bool fullRenderPending,
                             bool externalTileRenderPending, bool waitingExternalTiles, std::int32_t delayMs,
                             const char* reason)
{
    RenderGraphDecision d;
    d.action = action;
    d.requestRender = requestRender;
    d.update = update;
    d.fullRenderPending = fullRenderPending;
    d.externalTileRenderPending = externalTileRenderPending;
    d.waitingExternalTiles = waitingExternalTiles;
    d.delayMs = delayMs;
    d.reason = QString::fromLatin1(reason);
    return d;
}

} // namespace

RenderGraphDecision renderCommitDecision(const RenderGraphInput& input)
{
    if (input.externalComplete)
        return decision(RenderGraphCommitSnapshot, input.externalTileRenderPending && !input.interacting, true, false,
                        false, false, 0, "all render dependencies completed");
    if (input.externalTileRenderPending && !input.interacting)
        return decision(RenderGraphPreserveSnapshotFollowup, true, true, true, false, false, 0,
                        "external tiles arrived during incomplete render");
    return decision(RenderGraphPreserveSnapshotWaitExternal, false, true, false, false, true, 0,
                    "external tiles are still pending");
}

std::int32_t externalTileReadinessTarget(std::int32_t missing)
{
    if (missing < 8)
        return 4;
    return std::max<std::int32_t>(4, static_cast<std::int32_t>(3LL * (static_cast<long long>(missing) + 1) / 4));
}

RenderGraphDecision externalTileRefreshDecision(const RenderGraphInput& input)
{
    const std::int32_t completed = input.completedExternalTiles;
    const bool waiting = input.waitingExternalTiles;
    const std::int32_t missing = input.expectedExternalMissing;
    if (completed <= 0)
        return decision(RenderGraphNone, false, false, false, false, waiting, 0, "no completed external tiles");
    if (!waiting && missing <= 0)
        return decision(RenderGraphIgnoreStaleExternalTiles, false, false, false, false, false, 0,
                        "external tile completion is stale");
    if (waiting && missing >= 4 && completed < input.readinessTarget && input.externalDeferrals <= 1
        && !input.renderInProgress && !input.interacting)
        return decision(RenderGraphCoalesceExternalTiles, false, false, false, false, true, 220,
                        "waiting for more visible external tiles");
    if (input.renderInProgress)
        return decision(RenderGraphDeferExternalRenderInProgress, false, true, true, true, false, 0,
                        "render worker is already running");
    if (input.interacting)
        return decision(RenderGraphDeferExternalInteraction, false, true, true, true, false, 0,
                        "user interaction is still active");
    return decision(RenderGraphRenderExternalTiles, true, true, true, true, false, 0, "external tiles are ready enough");
}

} // namespace Vantrel::Viewer::Rendering
