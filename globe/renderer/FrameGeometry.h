#pragma once

// Per-frame view geometry of the runtime globe: clip planes, frustum planes
// and the camera-relative mesh transform. Pure functions over the camera.

#include "globe/vector/SphereGeometry.h"

#include "vantrel.globe_export.h"

#include <QMatrix4x4>

#include <array>

namespace Vantrel3D::GlobeRuntime {

// Near and far plane in sphere radii.
struct FrameClipPlanes {
    double nearPlane = 0.0;
    double farPlane = 0.0;
};

// A plane with unit normal: a point p lies inside when normal · p + offset >= 0.
struct FrustumPlane {
    Vec3 normal;
    double offset = 0.0;
};

// Left, right, bottom, top, near, far.
using FrustumPlanes = std::array<FrustumPlane, 6>;

// Planes for a camera `distance` sphere radii from its target at `pitch`
// radians: 0.1 m near with terrain on, kept further out with terrain off
// where nothing rises above the sphere.
VANTREL_GLOBE_EXPORT FrameClipPlanes frameClipPlanes(double distance, double pitch, bool terrainEnabled);

VANTREL_GLOBE_EXPORT FrustumPlanes frustumPlanes(
    const SurfaceCameraPose& pose, double aspect, double tanHalfFov, double nearPlane, double farPlane);

// The rotation-only view: rows right, up, -forward.
VANTREL_GLOBE_EXPORT QMatrix4x4 rotationView(const SurfaceCameraPose& pose);

// projection × rotation view × translation by (origin − eye), in single
// precision; far-away coordinates never enter the float matrices.
VANTREL_GLOBE_EXPORT QMatrix4x4 cameraRelativeTransform(
    const QMatrix4x4& projection, const SurfaceCameraPose& pose, const Vec3& origin);

} // namespace Vantrel3D::GlobeRuntime
