#pragma once

#include "viewer/render/RenderComposeJob.h"
#include "viewer/render/RenderLayerTileJob.h"

#include <QList>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// The per-layer, per-tile jobs of one frame and the compose job of each tile.
struct RenderLayerTilePlan {
    std::int32_t layers = 0;
    std::int32_t visibleLayers = 0;
    std::int32_t tiles = 0;
    std::int32_t layerTileJobs = 0;
    std::int32_t composeJobs = 0;
    std::int32_t overlayJobs = 0;
    QList<RenderLayerTileJob> jobs;
    QList<RenderComposeJob> composes;
};

} // namespace Vantrel::Viewer::Rendering
