#include "viewer/render/RenderSchedulingDecisions.h"

namespace Vantrel::Viewer::Rendering {

RenderGraphDecision asyncRenderDecision(const RenderGraphInput& state, bool directGpuFrame)
{
    RenderGraphDecision decision;
    if (directGpuFrame) {
        decision.action = RenderGraphDirectPaint;
        decision.update = true;
        decision.reason = QStringLiteral("direct GPU frame path");
    } else if (state.renderInProgress) {
        decision.action = RenderGraphDeferRenderInProgress;
        decision.fullRenderPending = true;
        decision.waitingExternalTiles = state.waitingExternalTiles;
        decision.reason = QStringLiteral("render worker is already running");
    } else {
        decision.action = RenderGraphStartRender;
        decision.requestRender = true;
        decision.waitingExternalTiles = state.waitingExternalTiles;
        decision.reason = QStringLiteral("all render dependencies are ready");
    }
    return decision;
}

RenderGraphDecision renderCommitDecision(const RenderGraphInput& state)
{
    RenderGraphDecision decision;
    decision.update = true;
    if (state.externalComplete) {
        decision.action = RenderGraphCommitSnapshot;
        decision.requestRender = state.externalTileRenderPending && !state.interacting;
        decision.reason = QStringLiteral("all render dependencies completed");
    } else if (state.externalTileRenderPending && !state.interacting) {
        decision.action = RenderGraphPreserveSnapshotFollowup;
        decision.requestRender = true;
        decision.fullRenderPending = true;
        decision.reason = QStringLiteral("external tiles arrived during incomplete render");
    } else {
        decision.action = RenderGraphPreserveSnapshotWaitExternal;
        decision.waitingExternalTiles = true;
        decision.reason = QStringLiteral("external tiles are still pending");
    }
    return decision;
}

} // namespace Vantrel::Viewer::Rendering
