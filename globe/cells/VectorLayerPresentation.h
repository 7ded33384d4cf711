#pragma once

// Hands a streamed layer's cell view to a background presentation run and
// installs the run's result. GUI thread only, like the layer state.

#include "globe/cells/VectorCellPresentationJob.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <optional>

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

enum class VectorLayerCompletion : int {
    Stale = 0,   // another layer or view; nothing changed
    Waiting = 1, // not enough cells yet; the stream was resumed
    Failed = 2,  // the previous coverage stays
    Applied = 3,
};

// The input of a presentation run for `viewKey`, or nothing when the layer
// is held, not streaming its cells automatically or shows another view.
VANTREL_GLOBE_EXPORT std::optional<VectorCellPresentationJob::Input> vectorLayerPresentationInput(
    const VectorLayerState& layer, const QString& viewKey, bool hold, bool profile);

// Installs `result` when it is for the layer's cell view and `viewKey`.
VANTREL_GLOBE_EXPORT VectorLayerCompletion applyVectorLayerPresentation(
    VectorLayerState& layer, VectorCellPresentationJob::Result result, const QString& viewKey);

} // namespace Vantrel3D::GlobeRuntime
