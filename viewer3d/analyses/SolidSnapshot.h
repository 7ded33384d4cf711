#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <QByteArray>

#include <functional>

namespace Vantrel3D {

// The exact bytes handed to a solid-relation worker for one Solid geometry:
// compact JSON {"positions":[[x,y,z],...],"triangles":[[i,j,k],...]} whose
// numbers read back to the identical doubles (-0.0 keeps its sign). Only the
// kind, the 1..30000 positions, 1..10000 triangles, finite coordinates,
// indices and 16 MiB are checked here; std::invalid_argument otherwise.
// `cancel` (may be empty) is called on entry and per element and stops by
// throwing.
VANTREL_VIEWER3D_EXPORT QByteArray snapshotSolidGeometry3D(
    const Geometry3D& geometry, const std::function<void()>& cancel);

namespace solid_detail {

// Appends the shortest JSON number text that reads back to the identical
// double, the sign of zero included.
void appendSolidNumber(QByteArray& out, double value);

} // namespace solid_detail

} // namespace Vantrel3D
