#include "globe/renderer/FrameGeometry.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

namespace {

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scaled(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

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
        planeThrough(add(r, scaled(f, at)), e),
        planeThrough(add(scaled(f, at), scaled(r, -1.0)), e),
        planeThrough(add(u, scaled(f, tanHalfFov)), e),
        planeThrough(add(scaled(f, tanHalfFov), scaled(u, -1.0)), e),
        planeThrough(f, add(e, scaled(f, nearPlane))),
        planeThrough(scaled(f, -1.0), add(e, scaled(f, farPlane))),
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
