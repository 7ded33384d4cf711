#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/BoxRelation3D.h"
#include "viewer3d/geometry/Vec3d.h"

namespace Vantrel3D {

// Axis-aligned box solid in any Cartesian frame in metres. Valid when all six
// coordinates are finite, max > min on each axis and the extents are finite.
struct BoxSolid3D {
    Vec3d min;
    Vec3d max;
};

// Throws std::invalid_argument when the box is not valid.
VANTREL_VIEWER3D_EXPORT void validateBoxSolid3D(const BoxSolid3D& box);
// Strictly inside.
VANTREL_VIEWER3D_EXPORT bool boxContainsPoint3D(const BoxSolid3D& box, Vec3d point);
// Inside or on the boundary.
VANTREL_VIEWER3D_EXPORT bool boxCoversPoint3D(const BoxSolid3D& box, Vec3d point);
VANTREL_VIEWER3D_EXPORT double distanceToBoxSolid3D(Vec3d point, const BoxSolid3D& box);
VANTREL_VIEWER3D_EXPORT BoxRelation3D relateBoxSolids3D(const BoxSolid3D& first, const BoxSolid3D& second);

} // namespace Vantrel3D
