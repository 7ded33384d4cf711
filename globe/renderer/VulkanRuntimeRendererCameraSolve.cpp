// Pure camera geometry of the runtime renderer: projection to the window,
// the drag solver that keeps a ground point under the cursor, retargeting
// with the same eye and zoom damping.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/SurfaceCameraMath.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

using namespace CameraMath;

std::optional<QPointF> VulkanRuntimeRenderer::projectToScreen(
    const SurfaceCamera& camera, const Vec3& point, QSizeF size)
{
    const double width = size.width();
    const double height = size.height();
    if (!(width > 0.0) || !(height > 0.0)) {
        return std::nullopt;
    }
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    const Vec3 d = sub(point, pose.eye);
    const double depth = dot(d, pose.forward);
    if (!(depth > 1e-10)) {
        return std::nullopt;
    }
    const double x = width / 2.0 + height * (dot(d, pose.right) / depth) / (2.0 * kTanHalfFov);
    const double y = height / 2.0 - height * (dot(d, pose.up) / depth) / (2.0 * kTanHalfFov);
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    return QPointF(x, y);
}

bool VulkanRuntimeRenderer::solveCameraForAnchor(
    SurfaceCamera& camera, const Vec3& anchor, QPointF screen, QSizeF size)
{
    const double maxStep = std::min(std::max(camera.distance / 2.0, 1e-5), 0.15);
    const double h = std::clamp(camera.distance * 1e-4, 1e-8, 1e-4);
    const Vec3 start = camera.target;
    SurfaceCamera c = camera;
    const auto projectWith = [&](const Vec3& target) {
        SurfaceCamera trial = c;
        trial.target = target;
        return projectToScreen(trial, anchor, size);
    };
    for (int iteration = 0; iteration < 12; ++iteration) {
        const std::optional<QPointF> at = projectToScreen(c, anchor, size);
        if (!at) {
            return false;
        }
        const double ex = screen.x() - at->x();
        const double ey = screen.y() - at->y();
        if (std::hypot(ex, ey) < 0.15) {
            camera = c;
            return true;
        }
        const Vec3 t = normalized(c.target);
        const Vec3 east = localEast(t);
        const Vec3 north = cross(t, east);
        Vec3 towardEast = add(t, scale(east, h));
        Vec3 towardNorth = add(t, scale(north, h));
        limitPolarDirection(towardEast);
        limitPolarDirection(towardNorth);
        const std::optional<QPointF> atEast = projectWith(towardEast);
        const std::optional<QPointF> atNorth = projectWith(towardNorth);
        if (!atEast || !atNorth) {
            return false;
        }
        // Columns: pixels per unit move east and per unit move north.
        const double j00 = (atEast->x() - at->x()) / h;
        const double j10 = (atEast->y() - at->y()) / h;
        const double j01 = (atNorth->x() - at->x()) / h;
        const double j11 = (atNorth->y() - at->y()) / h;
        const double det = j00 * j11 - j01 * j10;
        if (!std::isfinite(det) || std::abs(det) < 1e-8) {
            return false;
        }
        const double a = (ex * j11 - j01 * ey) / det;
        const double b = (j00 * ey - j10 * ex) / det;
        if (!std::isfinite(a) || !std::isfinite(b) || std::hypot(a, b) > maxStep) {
            return false;
        }
        c.target = add(t, add(scale(east, a), scale(north, b)));
        limitPolarDirection(c.target);
        if (norm(sub(c.target, start)) > maxStep) {
            return false;
        }
    }
    return false;
}

bool VulkanRuntimeRenderer::retargetCamera(SurfaceCamera& camera, const Vec3& point)
{
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    const Vec3 d = sub(point, pose.eye);
    const double distance = norm(d);
    if (!std::isfinite(distance) || distance < kMinDistance || distance > kMaxDistance) {
        return false;
    }
    const double height = (norm(point) - 1.0) * kRadiusMetres;
    if (!std::isfinite(height) || height < -10000.0 || height > 100000.0) {
        return false;
    }
    const Vec3 t = normalized(point);
    if (std::abs(t.z) > kPolarDirectionLimit) {
        return false;
    }
    SurfaceCamera next = camera;
    next.target = t;
    next.targetHeight = height;
    next.clearance = 0.0;
    next.distance = distance;
    const Vec3 f = scale(d, 1.0 / distance);
    const Vec3 east = localEast(t);
    const Vec3 north = cross(t, east);
    const double horizontal = std::hypot(dot(f, east), dot(f, north));
    next.pitch = std::atan2(horizontal, -dot(f, t));
    if (next.pitch > kMaxPitch) {
        return false;
    }
    if (horizontal > 1e-7) {
        next.heading = std::atan2(dot(f, east), dot(f, north));
    } else {
        // Looking straight down: keep the old heading through the right vector.
        next.pitch = 0.0;
        next.heading = std::atan2(-dot(pose.right, north), dot(pose.right, east));
    }
    const SurfaceCameraPose nextPose = surfaceCameraPose(next);
    if (dot(pose.right, nextPose.right) <= 0.0 || norm(sub(nextPose.eye, pose.eye)) > 1e-9) {
        return false;
    }
    camera = next;
    return true;
}

double VulkanRuntimeRenderer::dampedZoomFactor(double factor, double speed)
{
    if (!std::isfinite(factor) || factor <= 0.0) {
        return 1.0;
    }
    return std::exp(speed * std::clamp(std::log(factor), -0.5, 0.5));
}

} // namespace Vantrel3D::GlobeRuntime
