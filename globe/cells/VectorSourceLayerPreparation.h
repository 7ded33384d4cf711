#pragma once

// Turning an import into a streamed layer: why a result cannot become one,
// and the layer state made from a usable result. Called by hosts on the
// thread that owns their layer states.

#include "globe/cells/VectorLayerState.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <optional>

class QColor;

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

enum class VectorSourceOutcome : int {
    Cancelled = 0,
    BudgetExceeded = 1, // the message is in `error`
    Failed = 2,
    LayerChoiceRequired = 3, // `layerNames` and `layerIndexes` list the layers
    CoordinateSystemRequired = 4,
    NoGeometry = 5,
    Ready = 6,
};

// First match wins: cancelled, budget, error, layer listing, missing CRS,
// missing mesh.
VANTREL_GLOBE_EXPORT VectorSourceOutcome vectorSourceOutcome(const VectorImportResult& result, bool cancelled);

// A new layer of a ready result, drawn in `colour` on its own copy of the
// mesh; nothing for a result that is not ready or an invalid colour. Memory
// refusals while copying or recolouring propagate as exceptions.
VANTREL_GLOBE_EXPORT std::optional<VectorLayerState> prepareVectorSourceLayer(
    VectorImportResult result, int sourceLayerIndex, QString sourceCrs, QColor colour);

} // namespace Vantrel3D::GlobeRuntime
