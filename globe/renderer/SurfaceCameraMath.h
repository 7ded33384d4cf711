#pragma once

// Units the runtime renderer's camera operations share. Internal to the
// renderer's sources; kept in its own namespace so that the file-local
// helpers of other sources never clash with it.

#include "globe/vector/Vec3Math.h"

namespace Vantrel3D::GlobeRuntime::CameraMath {

inline constexpr double kRadiusMetres = 6378137.0;
inline constexpr double kMetre = 1.0 / kRadiusMetres;
inline constexpr double kCentimetre = 1.5678559428873981e-9;
inline constexpr double kMinDistance = kMetre;
inline constexpr double kMaxDistance = 9.0;
inline constexpr double kMaxPitch = 1.4;
inline constexpr double kTanHalfFov = 0.41421356237309503; // tan(pi/8)

// The target point of a camera: its unit target raised by its height.
inline Vec3 liftedTarget(const Vec3& target, double heightMetres)
{
    return scale(target, 1.0 + heightMetres / kRadiusMetres);
}

} // namespace Vantrel3D::GlobeRuntime::CameraMath
