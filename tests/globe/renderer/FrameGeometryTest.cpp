#include "globe/renderer/FrameGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace Vantrel3D::GlobeRuntime;

constexpr double kTenCentimetres = 1.5678559e-08;

TEST(FrameGeometryTest, ClipPlanesKeepTheirBounds)
{
    const double pi = std::numbers::pi;
    for (double distance : {1e-7, 1e-5, 0.001, 0.05, 0.5, 2.5, 4.0, 30.0}) {
        for (double pitch : {0.0, 0.3, pi / 4, 1.2, 1.5}) {
            const FrameClipPlanes off = frameClipPlanes(distance, pitch, false);
            EXPECT_GE(off.nearPlane, distance * (0.3 - 0.28 * std::sin(pitch))) << distance << " " << pitch;
            EXPECT_GE(off.nearPlane, kTenCentimetres);
            const FrameClipPlanes on = frameClipPlanes(distance, pitch, true);
            EXPECT_EQ(on.nearPlane, kTenCentimetres);
            for (const FrameClipPlanes& planes : {off, on}) {
                EXPECT_GE(planes.farPlane, 0.002);
                EXPECT_LE(planes.farPlane, 20.0);
            }
        }
    }
    // Far at 2.5 radii looking down: 8 d + 0.001.
    EXPECT_DOUBLE_EQ(frameClipPlanes(0.1, 0.0, true).farPlane, 0.801);
    // A negative root argument gives a horizon of 0 instead of NaN.
    EXPECT_TRUE(std::isfinite(frameClipPlanes(-0.5, 1.0, true).farPlane));
}

TEST(FrustumPlanesTest, InsideAndOutsidePoints)
{
    SurfaceCamera camera;
    camera.target = Vec3{1.0, 0.0, 0.0};
    camera.distance = 2.5;
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    const double t = std::tan(0.39269908169872414);
    const FrustumPlanes planes = frustumPlanes(pose, 4.0 / 3.0, t, 0.5, 10.0);
    const auto inside = [&planes](const Vec3& p) {
        for (const FrustumPlane& plane : planes) {
            const double value = plane.normal.x * p.x + plane.normal.y * p.y + plane.normal.z * p.z + plane.offset;
            if (value < -1e-12) {
                return false;
            }
        }
        return true;
    };
    const Vec3& e = pose.eye;
    const Vec3& f = pose.forward;
    const Vec3& r = pose.right;
    const Vec3& u = pose.up;
    const auto at = [&](double along, double side, double upward) {
        return Vec3{e.x + f.x * along + r.x * side + u.x * upward, e.y + f.y * along + r.y * side + u.y * upward,
            e.z + f.z * along + r.z * side + u.z * upward};
    };
    EXPECT_TRUE(inside(Vec3{1.0, 0.0, 0.0}));
    EXPECT_TRUE(inside(at(2.0, 2.0 * t * 4.0 / 3.0 * 0.99, 0.0)));
    EXPECT_FALSE(inside(at(2.0, 2.0 * t * 4.0 / 3.0 * 1.01, 0.0)));
    EXPECT_TRUE(inside(at(2.0, 0.0, -2.0 * t * 0.99)));
    EXPECT_FALSE(inside(at(2.0, 0.0, 2.0 * t * 1.01)));
    EXPECT_FALSE(inside(at(0.4, 0.0, 0.0))) << "before the near plane";
    EXPECT_FALSE(inside(at(10.5, 0.0, 0.0))) << "beyond the far plane";
    for (const FrustumPlane& plane : planes) {
        const Vec3& n = plane.normal;
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-12);
    }
}

TEST(FrameGeometryTest, CameraRelativeTransformMatchesTheFullView)
{
    SurfaceCamera camera;
    camera.target = Vec3{0.6, 0.8, 0.0};
    camera.distance = 0.01;
    camera.pitch = 0.7;
    camera.heading = 0.4;
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    QMatrix4x4 projection;
    projection.perspective(45.0f, 1.5f, 1e-4f, 0.1f);
    const Vec3 origin{0.6, 0.8, 0.0};
    const QMatrix4x4 relative = cameraRelativeTransform(projection, pose, origin);
    const QMatrix4x4 full = cameraRelativeTransform(projection, pose, Vec3{});
    const QVector4D a = relative * QVector4D(0.001f, 0.0f, 0.0f, 1.0f);
    const QVector4D b = full * QVector4D(0.601f, 0.8f, 0.0f, 1.0f);
    EXPECT_NEAR(a.x() / a.w(), b.x() / b.w(), 1e-3);
    EXPECT_NEAR(a.y() / a.w(), b.y() / b.w(), 1e-3);
}

} // namespace
