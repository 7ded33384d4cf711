#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/SurfaceTopology3D.h"

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Vertex links, edge-connected components, boundary loops, Euler
// characteristic, genus and signed volume of a triangle surface. Refuses
// other kinds (std::invalid_argument) and more triangles than
// `triangleBudget` (std::runtime_error) before any work; validation failures
// pass through. `cancel` may be empty; it is called in every loop iteration
// and stops the inspection by throwing.
VANTREL_VIEWER3D_EXPORT SurfaceTopology3D inspectSurfaceTopology3D(
    const Geometry3D& surface, std::uint64_t triangleBudget, const std::function<void()>& cancel);

} // namespace Vantrel3D
