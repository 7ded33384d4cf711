#pragma once

#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/Primitive3D.h"
#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>

// Distances between points, segments and triangles, shared by the relations,
// the index and the surface inspections of this library. All arithmetic is
// guarded: a value that leaves the double range throws instead of turning
// into a wrong answer. Not exported.
namespace Vantrel3D {

// Throws "Zero-length segment" when a equals b.
Vec3d closestPointOnSegment3D(const Vec3d& p, const Vec3d& a, const Vec3d& b);
// Throws "Zero-area triangle" or "Degenerate triangle at computation precision".
Vec3d closestPointOnTriangle3D(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c);
double pointPrimitiveDistance3D(const Vec3d& p, const Primitive3D& primitive);
double segmentSegmentDistance3D(const Vec3d& p0, const Vec3d& p1, const Vec3d& q0, const Vec3d& q1);
double segmentTriangleDistance3D(const Vec3d& s0, const Vec3d& s1, const Primitive3D& triangle);
double triangleTriangleDistance3D(const Primitive3D& a, const Primitive3D& b);

// Primitives of a validated geometry: its point, its segments or its triangles.
std::uint64_t primitiveCount3D(const Geometry3D& geometry);
Primitive3D primitive3D(const Geometry3D& geometry, std::uint64_t index);

} // namespace Vantrel3D
