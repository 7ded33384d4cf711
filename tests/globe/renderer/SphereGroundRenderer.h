#pragma once

// A runtime renderer whose ground pick is the analytic hit of the view ray
// on the unit sphere, standing in for picking until it lands.
// Model picks answer what the test sets; everything else, elevation queries
// included, is the real renderer. Exposes the camera's internal geometry to
// tests.

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"
#include "tests/globe/renderer/TerrariumTestTile.h"

#include <QVulkanWindow>

#include <cmath>
#include <optional>

namespace Vantrel3D::GlobeRuntimeTest {

using namespace Vantrel3D::GlobeRuntime;

// A camera over a longitude and latitude (degrees) at a distance in metres.
inline SurfaceCamera cameraAt(
    double longitude, double latitude, double distanceMetres, double pitch = 0.0, double heading = 0.0)
{
    SurfaceCamera camera;
    camera.target = unitVector(longitude, latitude);
    camera.distance = distanceMetres / 6378137.0;
    camera.pitch = pitch;
    camera.heading = heading;
    return camera;
}

inline double distanceBetween(const Vec3& a, const Vec3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

class SphereGroundRenderer : public VulkanRuntimeRenderer {
public:
    using VulkanRuntimeRenderer::VulkanRuntimeRenderer;
    using VulkanRuntimeRenderer::applyClearance;
    using VulkanRuntimeRenderer::dampedZoomFactor;
    using VulkanRuntimeRenderer::elevTilesForTesting;
    using VulkanRuntimeRenderer::panAnchor;
    using VulkanRuntimeRenderer::projectToScreen;
    using VulkanRuntimeRenderer::redrawFrames;
    using VulkanRuntimeRenderer::retargetCamera;
    using VulkanRuntimeRenderer::selectionSseLimit;
    using VulkanRuntimeRenderer::setFrameViewport;
    using VulkanRuntimeRenderer::smoothedNavigationScale;
    using VulkanRuntimeRenderer::solveCameraForAnchor;

    std::optional<Vec3> model; // answered by modelAt when set

    // Ground of one height everywhere from a resident root elevation tile;
    // none resident when empty.
    void setGroundElevation(std::optional<double> metres)
    {
        const TileKey root{0, 0, 0};
        if (!metres) {
            elevTilesForTesting().erase(root);
            return;
        }
        ElevTile& tile = elevTilesForTesting()[root];
        tile.state = 2;
        tile.pixels = Vantrel3D::GlobeRuntime::Testing::terrariumTestTile([metres](int, int) { return *metres; });
    }

    // The window point's view ray through the camera pose.
    static Vec3 rayDirection(const SurfaceCameraPose& pose, QPointF p, QSizeF size)
    {
        const double unit = 2.0 * 0.41421356237309503 / size.height();
        const double sx = (p.x() - size.width() / 2.0) * unit;
        const double sy = (size.height() / 2.0 - p.y()) * unit;
        return {pose.forward.x + pose.right.x * sx + pose.up.x * sy,
            pose.forward.y + pose.right.y * sx + pose.up.y * sy,
            pose.forward.z + pose.right.z * sx + pose.up.z * sy};
    }

    // The nearer hit of the ray from `eye` along `d` on the unit sphere.
    static std::optional<Vec3> sphereHit(const Vec3& eye, const Vec3& d)
    {
        const double a = d.x * d.x + d.y * d.y + d.z * d.z;
        const double b = 2.0 * (eye.x * d.x + eye.y * d.y + eye.z * d.z);
        const double c = eye.x * eye.x + eye.y * eye.y + eye.z * eye.z - 1.0;
        const double disc = b * b - 4.0 * a * c;
        if (disc < 0.0 || a <= 0.0) {
            return std::nullopt;
        }
        const double s = (-b - std::sqrt(disc)) / (2.0 * a);
        if (s <= 0.0) {
            return std::nullopt;
        }
        return normalized(Vec3{eye.x + s * d.x, eye.y + s * d.y, eye.z + s * d.z});
    }

    QSizeF size() const { return window() != nullptr ? QSizeF(window()->size()) : QSizeF(); }

    GroundPick groundAt(QPointF position) const override
    {
        GroundPick pick;
        if (window() == nullptr) {
            pick.status = GroundPick::Unavailable;
            return pick;
        }
        const SurfaceCameraPose pose = surfaceCameraPose(camera());
        if (const std::optional<Vec3> hit = sphereHit(pose.eye, rayDirection(pose, position, size()))) {
            pick.hit = true;
            pick.position = *hit;
            pick.status = GroundPick::Hit;
        }
        return pick;
    }

    std::optional<Vec3> modelAt(QPointF) const override { return model; }
};

} // namespace Vantrel3D::GlobeRuntimeTest
