#pragma once

#include "viewer/render/RenderGraph.h"
#include "vantrel.viewer_export.h"

namespace Vantrel::Viewer::Rendering {

// What an asynchronous render request does in the given scheduling state:
// paint the direct GPU frame, defer behind the running job (a full render
// follows it) or start a job. `fullRenderPending` of the answer marks the
// follow-up render, `waitingExternalTiles` the wait for external tiles.
VANTREL_VIEWER_EXPORT RenderGraphDecision asyncRenderDecision(const RenderGraphInput& state, bool directGpuFrame);

// The commit step's decision is renderCommitDecision (RenderCommitDecision.h).

} // namespace Vantrel::Viewer::Rendering
