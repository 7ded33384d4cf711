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

} // namespace Vantrel::Viewer::Rendering
