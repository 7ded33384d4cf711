#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/PlanarPolygonTriangles.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vantrel3D {

using PlanarRing = std::vector<std::array<double, 2>>;

// Triangulates a polygon given as rings in one plane. Nesting decides which
// ring is a shell and which a hole: one result per ring of even depth, in
// ring order. The rings must neither touch nor cross; every triangulation is
// checked against the polygon's area. `cancel` is required and stops the work
// by throwing; `admission` (optional) is asked once, before any allocation
// that grows with the input, and an empty handle refuses the call.
VANTREL_VIEWER3D_EXPORT std::vector<PlanarPolygonTriangles> triangulatePlanarPolygonRings(
    const std::vector<PlanarRing>& rings, const std::function<void()>& cancel,
    const std::function<std::shared_ptr<void>(std::uint64_t)>& admission);

} // namespace Vantrel3D
