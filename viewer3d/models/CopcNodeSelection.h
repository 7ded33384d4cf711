#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/CopcLodIndex.h"

#include <QMatrix4x4>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// The COPC nodes (by offset, ascending) to load for a view: inside the
// frustum, passing the screen-space test (the coarsest level always), taken
// coarse-to-fine and near-to-far within the budgets, never without an
// indexed ancestor. Throws "Invalid COPC camera/budget." on bad arguments.
VANTREL_VIEWER3D_EXPORT std::vector<std::uint64_t>
selectCopcNodes(const CopcLodIndex& index, const QMatrix4x4& viewProjection, int width, int height,
                float heightScale, std::uint32_t maxNodes, std::uint64_t maxPoints);

} // namespace Vantrel3D
