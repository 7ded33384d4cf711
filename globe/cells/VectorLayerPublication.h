#pragma once

// The meshes the renderer draws for all streamed layers, rebuilding the
// drawables of layers whose mesh or style changed since the last call.
// GUI thread only.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <memory>
#include <vector>

namespace Vantrel3D {
struct FrameIntervalStats;
}

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

// Cell and chunk meshes of every layer from the last to the first, then their
// label meshes in the same order. A failed rebuild keeps the layer's previous
// meshes and is tried again on the next call. Rebuild times go into `stats`
// when given.
VANTREL_GLOBE_EXPORT std::vector<std::shared_ptr<const VectorRenderMesh>> prepareVectorLayerPublication(
    std::vector<VectorLayerState>& layers, FrameIntervalStats* stats = nullptr);

} // namespace Vantrel3D::GlobeRuntime
