#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/GeometryRelationOptions3D.h"
#include "viewer3d/geometry/SurfaceTopology3D.h"

#include <cstdint>

namespace Vantrel3D {

// Topology inspection plus the self-contact scan (200 stored pairs) plus, on
// a closed vertex-manifold surface free of contacts, a shell-nesting estimate
// by solid-angle winding numbers. Where that estimate stops is told by
// `nestingStatus`; only "diagnostic-complete" sets the per-component depth
// and parent. `workBudget` bounds the nesting work, `triangleBudget` the input.
VANTREL_VIEWER3D_EXPORT SurfaceTopology3D inspectSurfaceGeometry3D(const Geometry3D& surface,
    const GeometryRelationOptions3D& options, std::uint64_t workBudget, std::uint64_t triangleBudget);

} // namespace Vantrel3D
