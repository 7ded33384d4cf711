#pragma once

#include "viewer/render/RenderGraph.h"
#include "vantrel.viewer_export.h"

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// What the commit of a current job does with its frame (actions 9 to 11).
VANTREL_VIEWER_EXPORT RenderGraphDecision renderCommitDecision(const RenderGraphInput& input);

// How many arrived web tiles make a refresh worth a render, given how many
// were missing.
VANTREL_VIEWER_EXPORT std::int32_t externalTileReadinessTarget(std::int32_t missing);

// What the external-tile refresh does (actions 0 and 4 to 8). Reads
// completedExternalTiles, waitingExternalTiles, expectedExternalMissing,
// externalDeferrals, readinessTarget, renderInProgress and interacting.
VANTREL_VIEWER_EXPORT RenderGraphDecision externalTileRefreshDecision(const RenderGraphInput& input);

} // namespace Vantrel::Viewer::Rendering
