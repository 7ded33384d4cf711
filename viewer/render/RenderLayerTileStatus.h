#pragma once

#include "viewer/render/RenderLayerTileJobOutcome.h"
#include "vantrel.viewer_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// The state of one layer tile job; every state but pending is terminal.
enum RenderLayerTileStatus : std::int32_t {
    LayerTilePending = 0,
    LayerTileRendered = 1,
    LayerTileSkipped = 2,
    LayerTileCancelled = 3,
    LayerTileFailed = 4,
};

// One executed job of the parallel path, with its back end's report.
using RenderLayerTileExecution = RenderLayerTileJobOutcome;

// "pending", "rendered", "skipped", "cancelled"; any other value "failed".
VANTREL_VIEWER_EXPORT QString layerTileStateText(int state);

} // namespace Vantrel::Viewer::Rendering
