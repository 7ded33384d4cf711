#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/GeometryRelationOptions3D.h"
#include "viewer3d/geometry/SurfaceContacts3D.h"

#include <cstdint>

namespace Vantrel3D {

// Bounded scan for triangles of one surface that touch or fold onto each
// other without being mere neighbours: a sweep over x-sorted triangle boxes,
// box rejection along y and z, then a distance test chosen by the number of
// shared vertex indices. Before the exact distance of pairs sharing no or one
// vertex, a conservative separating-axis check skips pairs provably farther
// apart than the tolerance; like box-rejected pairs they count as examined, so
// budgets, counters and the reported pairs are those of measuring them all. Uses the options' tolerance, primitivePairBudget
// (running out leaves `complete` false, no failure) and cancel.
// `pairRecordLimit` caps the stored pairs only.
VANTREL_VIEWER3D_EXPORT SurfaceContacts3D inspectSurfaceContacts3D(const Geometry3D& surface,
    const GeometryRelationOptions3D& options, std::uint64_t pairRecordLimit, std::uint64_t triangleBudget);

// The same scan with every candidate measured by the exact distance, without
// the separation pre-check; gives the same result, for tests and benchmarks.
VANTREL_VIEWER3D_EXPORT SurfaceContacts3D inspectSurfaceContacts3DExactOnly(const Geometry3D& surface,
    const GeometryRelationOptions3D& options, std::uint64_t pairRecordLimit, std::uint64_t triangleBudget);

} // namespace Vantrel3D
