#pragma once

#include "viewer/render/RenderLayerTileResult.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// What one dispatched layer tile job produced, folded into the compose
// counters by the dispatching thread after the batch has joined.
struct RenderLayerTileJobOutcome {
    std::int32_t slot = -1;
    RenderLayerTileResult result;
    bool cacheEligible = false;
    bool cacheHit = false;
    bool cacheStore = false;
    bool offscreenRendered = false;
    bool externalIncomplete = false;
    bool backendFallback = false;
    QString backendName;
    QString backendDiagnostic;
};

} // namespace Vantrel::Viewer::Rendering
