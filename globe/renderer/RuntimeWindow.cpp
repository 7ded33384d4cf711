#include "globe/renderer/RuntimeWindow.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kEarthRadiusMetres = 6378137.0;
constexpr double kMinDistance = 1.0 / kEarthRadiusMetres;
constexpr double kMaxDistance = 9.0;

double wrappedHeading(double heading)
{
    constexpr double turn = 2.0 * std::numbers::pi;
    if (heading > turn) {
        return heading - turn;
    }
    if (heading < -turn) {
        return heading + turn;
    }
    return heading;
}

} // namespace

RuntimeWindow::RuntimeWindow(const RuntimeOptions& startOptions)
    : RuntimeWindow(startOptions, createRuntimeRenderer, int(runtimeTileSourceNames().size()))
{
}

RuntimeWindow::RuntimeWindow(const RuntimeOptions& startOptions, RendererFactory factory, int sourceCount)
    : options(startOptions)
    , homeCamera(startOptions.initialCamera)
    , rendererFactory(std::move(factory))
    , tileSourceCount(sourceCount)
{
    if (!rendererFactory || sourceCount < 0) {
        throw std::invalid_argument("RuntimeWindow requires a renderer factory and nonnegative tile source count");
    }
}

RuntimeWindow::~RuntimeWindow()
{
    surfaceWatch.close();
    // Qt releases the renderer's resources, the swap chain and the device
    // when the surface goes; QWindow's destructor would do it only after the
    // QVulkanWindow part is gone, when nothing hears of it, and leak them.
    destroy();
}

QVulkanWindowRenderer* RuntimeWindow::createRenderer()
{
    renderer = rendererFactory(this, options);
    if (renderer == nullptr) {
        return nullptr;
    }
    renderer->setSceneLayers(sceneLayers);
    publishOverlays();
    return renderer;
}

void RuntimeWindow::setVectorLayers(std::vector<VectorMeshPointer> layers)
{
    vectorLayers = std::move(layers);
    publishOverlays();
}

void RuntimeWindow::setMeasurement(VectorMeshPointer mesh)
{
    measurement = std::move(mesh);
    publishOverlays();
}

void RuntimeWindow::publishOverlays()
{
    if (renderer == nullptr) {
        return;
    }
    std::vector<VectorMeshPointer> published = vectorLayers;
    if (measurement) {
        published.push_back(measurement); // always drawn last
    }
    renderer->setVectorLayers(std::move(published));
}

void RuntimeWindow::setSceneLayers(std::vector<ScenePayloadPointer> layers)
{
    sceneLayers = std::move(layers);
    if (renderer != nullptr) {
        renderer->setSceneLayers(sceneLayers);
    }
}

SurfaceCamera RuntimeWindow::camera() const
{
    return renderer != nullptr ? renderer->camera() : options.initialCamera;
}

void RuntimeWindow::setCamera(const SurfaceCamera& camera)
{
    options.initialCamera = camera;
    if (renderer != nullptr) {
        renderer->setCamera(camera);
    }
}

void RuntimeWindow::setHomeCamera(const SurfaceCamera& camera)
{
    homeCamera = camera;
}

void RuntimeWindow::requestClose()
{
    closeOrAskHost();
}

void RuntimeWindow::closeOrAskHost()
{
    if (onCloseRequested) {
        onCloseRequested();
    } else {
        close();
    }
}

void RuntimeWindow::navigate(NavigationActions::Action action)
{
    const int value = int(action);
    if (renderer != nullptr) {
        if (value == NavigationActions::ZoomIn) {
            renderer->zoom(0.9);
            return;
        }
        if (value == NavigationActions::ZoomOut) {
            renderer->zoom(1.0 / 0.9);
            return;
        }
        if (value >= NavigationActions::RotateLeft && value <= NavigationActions::TiltDown) {
            renderer->prepareOrbit(false);
        }
    }
    SurfaceCamera c = camera();
    switch (value) {
    case NavigationActions::NorthUp:
        c.heading = 0.0;
        break;
    case NavigationActions::ZoomIn:
        c.distance = std::clamp(c.distance * 0.9, kMinDistance, kMaxDistance);
        break;
    case NavigationActions::ZoomOut:
        c.distance = std::clamp(c.distance * (1.0 / 0.9), kMinDistance, kMaxDistance);
        break;
    case NavigationActions::RotateLeft:
    case NavigationActions::RotateRight:
        c.heading = wrappedHeading(c.heading + (value == NavigationActions::RotateLeft ? -0.06 : 0.06));
        c.pitch = std::clamp(c.pitch, 0.0, 1.4);
        break;
    case NavigationActions::TiltUp:
    case NavigationActions::TiltDown:
        c.pitch = std::clamp(c.pitch + (value == NavigationActions::TiltUp ? 0.06 : -0.06), 0.0, 1.4);
        c.heading = wrappedHeading(c.heading);
        break;
    case NavigationActions::Home:
        c = homeCamera;
        break;
    case NavigationActions::StraightDown:
        c.pitch = 0.0;
        break;
    default:
        break;
    }
    options.initialCamera = c;
    if (renderer != nullptr) {
        renderer->setCamera(c);
    }
}

void RuntimeWindow::navigateToModelPoint(Vec3 point)
{
    SurfaceCamera c = camera();
    const double radius = norm(point);
    const double height = (radius - 1.0) * kEarthRadiusMetres;
    if (!std::isfinite(height) || height < -10000.0 || height > 100000.0) {
        return;
    }
    const Vec3 direction{point.x / radius, point.y / radius, point.z / radius};
    if (std::abs(direction.z) > kPolarDirectionLimit) {
        return;
    }
    const Vec3 eye = surfaceCameraPose(c).eye;
    c.target = direction;
    c.distance = std::clamp(0.65 * norm(sub(eye, point)), kMinDistance, kMaxDistance);
    c.clearance = 0.0;
    c.targetHeight = height;
    options.initialCamera = c;
    if (renderer != nullptr) {
        renderer->setCamera(c);
    }
}

CameraMetrics RuntimeWindow::cameraMetrics() const
{
    const float exaggeration = renderer != nullptr ? renderer->terrainExaggeration() : options.terrainExaggeration;
    const bool terrain = renderer != nullptr ? renderer->terrainEnabled() : options.terrainEnabled;
    const SurfaceCamera c = camera();
    const Vec3 eye = surfaceCameraPose(c).eye;
    const double r = norm(eye);
    CameraMetrics metrics;
    metrics.distanceMetres = c.distance * kEarthRadiusMetres;
    const double lift = 1.0 + c.targetHeight / kEarthRadiusMetres;
    const Vec3 target{c.target.x * lift, c.target.y * lift, c.target.z * lift};
    metrics.eyeDistanceMetres = norm(sub(eye, target)) * kEarthRadiusMetres;
    metrics.eyeAltitudeMetres = (r - 1.0) * kEarthRadiusMetres;
    double height = 0.0;
    if (terrain && renderer != nullptr && r > 0.0
        && renderer->elevationAt(Vec3{eye.x / r, eye.y / r, eye.z / r}, height) && std::isfinite(height)) {
        metrics.groundHeightMetres = height;
        metrics.heightAboveGroundMetres = metrics.eyeAltitudeMetres - height;
        if (std::isfinite(exaggeration) && exaggeration >= 0.0f) {
            metrics.heightAboveDisplayedGroundMetres = metrics.eyeAltitudeMetres - double(exaggeration) * height;
        }
    }
    return metrics;
}

bool RuntimeWindow::updateRequest(QEvent* event)
{
    if (!surfaceWatch.admits()) {
        // Qt asks again at once after each failed acquisition; the paced
        // retry asks in its place.
        scheduleSurfaceRetry();
        return true;
    }
    // Only a shown window with an area is due a frame; only the Vulkan
    // renderer is known to count every frame it starts.
    const bool due = dynamic_cast<const VulkanRuntimeRenderer*>(renderer) != nullptr && isExposed() && !size().isEmpty();
    const std::uint64_t before = frameCount();
    const bool result = QVulkanWindow::event(event);
    if (due) {
        surfaceWatch.updated(frameCount() != before);
        if (surfaceWatch.lost())
            scheduleSurfaceRetry();
    }
    return result;
}

void RuntimeWindow::scheduleSurfaceRetry()
{
    if (surfaceRetryScheduled)
        return;
    surfaceRetryScheduled = true;
    QTimer::singleShot(surfaceWatch.retryDelayMs(), this, [this] {
        surfaceRetryScheduled = false;
        if (!surfaceWatch.lost())
            return;
        surfaceWatch.allowRetry();
        requestUpdate();
    });
}

bool RuntimeWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
        return updateRequest(event);
    case QEvent::Resize:
    case QEvent::Expose:
    case QEvent::Show:
        // A changed surface may present again: try at once.
        if (surfaceWatch.lost()) {
            surfaceWatch.allowRetry();
            requestUpdate();
        }
        break;
    default:
        break;
    }
    const bool result = QVulkanWindow::event(event);
    if (event->type() == QEvent::Close && event->isAccepted() && onClosed) {
        onClosed();
    }
    return result;
}

} // namespace Vantrel3D::GlobeRuntime
