#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelReadState.h"

#include <cstddef>

namespace Vantrel3D {

// Decodes primitive primitiveIndex of the mesh of node nodeIndex into
// flat-shaded vertices of state.model: world is the node's column-major world
// matrix, normalMatrix its column-major 3 × 3 normal matrix. Appends vertices,
// a material range, bounds, skipped-triangle counts and a feature record.
VANTREL_VIEWER3D_EXPORT void decodeGltfPrimitive(ModelReadState& state, std::size_t nodeIndex,
                                                 std::size_t primitiveIndex, const float world[16],
                                                 const double normalMatrix[9]);

} // namespace Vantrel3D
