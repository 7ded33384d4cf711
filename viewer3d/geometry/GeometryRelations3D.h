#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/ClosestGeometry3D.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/GeometryRelationOptions3D.h"
#include "viewer3d/geometry/Vec3d.h"

#include <functional>

// Metric relations between 3D geometries. Every operation validates its
// geometries first and reports bad input, budget overruns and values beyond
// the double range by throwing; the cancel callbacks stop it by throwing.
namespace Vantrel3D {

// Least distance over all primitive pairs, with no spatial index: refused
// before any pair when the pair count exceeds the budget; stops early at 0.
VANTREL_VIEWER3D_EXPORT double geometryDistance3D(
    const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options);
// Distance at most the tolerance.
VANTREL_VIEWER3D_EXPORT bool intersects3D(
    const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options);
// b must be a Point; true when a contains its position (containsPoint3D).
VANTREL_VIEWER3D_EXPORT bool contains3D(
    const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options);
// contains3D(b, a): a must be the Point.
VANTREL_VIEWER3D_EXPORT bool within3D(
    const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options);
// Within the tolerance of the geometry and farther than it from the
// geometry's boundary (the ends of an open polyline, the edges of a single
// triangle; surfaces of several triangles are refused).
VANTREL_VIEWER3D_EXPORT bool containsPoint3D(
    const Geometry3D& geometry, Vec3d point, const GeometryRelationOptions3D& options);
// Among equally close primitives the lowest index wins.
VANTREL_VIEWER3D_EXPORT ClosestGeometry3D closestPoint3D(
    Vec3d point, const Geometry3D& geometry, const std::function<void()>& cancel);
// Distance to the box of all positions; never more than the true distance.
VANTREL_VIEWER3D_EXPORT double boundingBoxDistanceLowerBound3D(Vec3d point, const Geometry3D& geometry);

} // namespace Vantrel3D
