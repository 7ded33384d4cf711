#include "globe/renderer/FrameGeometry.h"

#include "globe/vector/Vec3Math.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

namespace {

FrustumPlane planeThrough(const Vec3& direction, const Vec3& point)
{
    const Vec3 normal = normalized(direction); // zero stays zero
    return {normal, -dot(normal, point)};
}

} // namespace

FrameClipPlanes frameClipPlanes(double distance, double pitch, bool terrainEnabled)
{
    const double root = distance * (distance + 2.0);
    const double horizon = root < 0.0 ? 0.0 : std::sqrt(root);
    double nearPlane = 1.5678559e-08; // 0.1 m
    if (!terrainEnabled) {
        nearPlane = std::max(nearPlane, distance * (0.3 - 0.28 * std::sin(pitch)));
    }
    const double farPlane = std::clamp(1.3 * horizon * std::sin(pitch) + 8.0 * distance + 0.001, 0.002, 20.0);
    return {nearPlane, farPlane};
}

FrustumPlanes frustumPlanes(
    const SurfaceCameraPose& pose, double aspect, double tanHalfFov, double nearPlane, double farPlane)
{
    const Vec3& r = pose.right;
    const Vec3& u = pose.up;
    const Vec3& f = pose.forward;
    const Vec3& e = pose.eye;
    const double at = aspect * tanHalfFov;
    return {
        planeThrough(add(r, scale(f, at)), e),
        planeThrough(add(scale(f, at), scale(r, -1.0)), e),
        planeThrough(add(u, scale(f, tanHalfFov)), e),
        planeThrough(add(scale(f, tanHalfFov), scale(u, -1.0)), e),
        planeThrough(f, add(e, scale(f, nearPlane))),
        planeThrough(scale(f, -1.0), add(e, scale(f, farPlane))),
    };
}

QMatrix4x4 rotationView(const SurfaceCameraPose& pose)
{
    const Vec3& r = pose.right;
    const Vec3& u = pose.up;
    const Vec3& f = pose.forward;
    return QMatrix4x4(float(r.x), float(r.y), float(r.z), 0.0f, //
        float(u.x), float(u.y), float(u.z), 0.0f, //
        float(-f.x), float(-f.y), float(-f.z), 0.0f, //
        0.0f, 0.0f, 0.0f, 1.0f);
}

QMatrix4x4 cameraRelativeTransform(const QMatrix4x4& projection, const SurfaceCameraPose& pose, const Vec3& origin)
{
    QMatrix4x4 translation;
    translation.translate(float(origin.x - pose.eye.x), float(origin.y - pose.eye.y), float(origin.z - pose.eye.z));
    return projection * rotationView(pose) * translation;
}

} // namespace Vantrel3D::GlobeRuntime
