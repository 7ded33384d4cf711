#pragma once

// Vector arithmetic and units the runtime renderer's camera operations share.
// Internal to the renderer's sources; kept in its own namespace so that the
// file-local helpers of other sources never clash with it.

#include "globe/cells/Vec3.h"

#include <cmath>

namespace Vantrel3D::GlobeRuntime::CameraMath {

inline constexpr double kRadiusMetres = 6378137.0;
inline constexpr double kMetre = 1.0 / kRadiusMetres;
inline constexpr double kCentimetre = 1.5678559428873981e-9;
inline constexpr double kMinDistance = kMetre;
inline constexpr double kMaxDistance = 9.0;
inline constexpr double kMaxPitch = 1.4;
inline constexpr double kTanHalfFov = 0.41421356237309503; // tan(pi/8)

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scale(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3& v) { return std::sqrt(dot(v, v)); }

// The target point of a camera: its unit target raised by its height.
inline Vec3 liftedTarget(const Vec3& target, double heightMetres)
{
    return scale(target, 1.0 + heightMetres / kRadiusMetres);
}

} // namespace Vantrel3D::GlobeRuntime::CameraMath
