// The terrain profile click tool of a viewer handle: up to 64 clicked points,
// sampled along the polyline in slices of the profile timer.
#include "viewer3d/interop/Vantrel3DHost.h"

#include "viewer3d/geometry/MeasurementPoint.h"
#include "viewer3d/geometry/SceneReference.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace Vantrel3D::Interop {

namespace {

constexpr std::size_t profilePointLimit = 64;
constexpr std::uint64_t profileSampleLimit = 4096;
constexpr std::uint64_t profileSamplesPerTick = 32;
// Points closer than this horizontally to the last one add nothing: two
// points straight above each other make no profile segment.
constexpr double profileMinimumStep = 0.01;

} // namespace

void Host::syncProfile()
{
    std::shared_ptr<const SceneReference> current = controller->reference();
    if (current == profileScene)
        return;
    profileTimer.stop();
    profileScene = std::move(current);
    profilePoints.clear();
    profile = TerrainProfile{};
    profileMessage.clear();
}

void Host::stopProfileCapture()
{
    profileCapture = false;
    profileTimer.stop();
}

void Host::rebuildProfile()
{
    profileTimer.stop();
    profile = TerrainProfile{};
    profileMessage.clear();
    if (!profileScene)
        return;
    if (!controller->setMeasurementLine(profileScene, profilePoints, false))
        throw std::runtime_error("Profile overlay rejected.");
    if (profilePoints.size() < 2)
        return;
    std::vector<MeasurementPoint> points;
    points.reserve(profilePoints.size());
    for (const Vec3d& point : profilePoints) {
        MeasurementPoint measured;
        measured.position = profileScene->fromEnu(point);
        points.push_back(measured);
    }
    profile = planTerrainProfile(*profileScene, points, profileSpacing, profileSampleLimit);
    profileTimer.start();
}

void Host::addProfilePoint(QPointF position, const std::shared_ptr<const SceneReference>& clickScene)
{
    if (!profileCapture || !clickStillCurrent(clickScene))
        return;
    try {
        syncProfile();
        if (profilePoints.size() >= profilePointLimit) {
            profileMessage = QStringLiteral("Maximum 64 points. Undo or clear.");
            return;
        }
        const std::optional<QVector3D> hit = controller->terrainPointAt(position);
        if (!hit) {
            profileMessage = QStringLiteral("No terrain at this position.");
            return;
        }
        const Vec3d point
            = profileScene->fromRender(Vec3d{hit->x(), hit->y(), hit->z()}, double(controller->heightScale()));
        if (!profilePoints.empty()
            && std::hypot(point.x - profilePoints.back().x, point.y - profilePoints.back().y) < profileMinimumStep)
            return;
        profilePoints.push_back(point);
        rebuildProfile();
    } catch (const std::exception& failure) {
        profileMessage = QString::fromUtf8(failure.what());
    }
}

void Host::advanceProfile()
{
    try {
        syncProfile();
        if (!profileScene || profile.nextSample >= profile.samples.size()) {
            profileTimer.stop();
            return;
        }
        const std::shared_ptr<const SceneReference> scene = profileScene;
        ViewerController& viewer = *controller;
        advanceTerrainProfile(
            profile, *scene, [&viewer, &scene](float x, float z) { return viewer.terrainRenderHeight(scene, x, z); },
            profileSamplesPerTick);
        if (profile.nextSample >= profile.samples.size())
            profileTimer.stop();
    } catch (const std::exception& failure) {
        profileTimer.stop();
        profileMessage = QString::fromUtf8(failure.what());
    }
}

} // namespace Vantrel3D::Interop
