#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Edge closure of a validated surface; zero and false for points and lines.
struct Geometry3DValidation {
    std::uint64_t boundaryEdges = 0;
    bool edgeClosed = false;
};

// Throws std::invalid_argument with a fixed message at the first defect.
// `cancel` may be empty; it is called once at entry and before every 256th
// step (position, segment, triangle or edge) and stops the work by throwing.
VANTREL_VIEWER3D_EXPORT Geometry3DValidation validateGeometry3D(
    const Geometry3D& geometry, const std::function<void()>& cancel);

} // namespace Vantrel3D
