// Camera operations of the runtime renderer that navigation uses: setting,
// pan (anchored and screen-space), tilt, zoom, orbit preparation and the
// ground anchor under a window point.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/SurfaceCameraMath.h"

#include <QVulkanWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

using namespace CameraMath;

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;
constexpr double kSseLimit = 20.0;

bool within(const QPointF& a, const QPointF& b, double pixels)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= pixels;
}

} // namespace

const SurfaceCamera& VulkanRuntimeRenderer::camera() const
{
    return m_camera;
}

QSizeF VulkanRuntimeRenderer::windowSize() const
{
    return m_window != nullptr ? QSizeF(m_window->size()) : QSizeF();
}

void VulkanRuntimeRenderer::finishCameraChange()
{
    constrainCameraToTerrain(0.0);
    redraw(6, false);
}

void VulkanRuntimeRenderer::setCamera(const SurfaceCamera& camera)
{
    endPan();
    m_camera = camera;
    m_smoothedNavigationScale = -1.0;
    m_navigationTimer.invalidate();
    m_selectionSseLimit = kSseLimit;
    finishCameraChange();
}

void VulkanRuntimeRenderer::resetTilt()
{
    m_selectionSseLimit = kSseLimit;
    m_camera.pitch = 0.0;
    m_camera.heading = 0.0;
    finishCameraChange();
}

std::optional<Vec3> VulkanRuntimeRenderer::navigationAnchor(QPointF position) const
{
    if (m_window == nullptr) {
        return std::nullopt;
    }
    const GroundPick ground = groundAt(position);
    if (!ground.hit) {
        return std::nullopt;
    }
    double height = 0.0;
    if (m_terrainEnabled) {
        if (!elevationAt(ground.position, height) || !std::isfinite(height)) {
            return std::nullopt;
        }
        if (webTerrariumElevation()) {
            height = std::clamp(height, 0.0, 8849.0);
        }
        height *= double(m_exaggeration);
    }
    const Vec3 point = liftedTarget(ground.position, height);
    const Vec3 eye = surfaceCameraPose(m_camera).eye;
    const Vec3 ray = normalized(sub(point, eye));
    // A ray that grazes the ground (under about 2 degrees) gives an anchor
    // that slides far for a tiny cursor move.
    if (-dot(ray, ground.position) < 0.035) {
        return std::nullopt;
    }
    const std::optional<QPointF> back = projectToScreen(m_camera, point, windowSize());
    if (!back || !within(*back, position, 1.0)) {
        return std::nullopt;
    }
    return point;
}

void VulkanRuntimeRenderer::beginPan(QPointF position)
{
    m_panAnchor = navigationAnchor(position);
}

void VulkanRuntimeRenderer::endPan()
{
    m_panAnchor.reset();
}

void VulkanRuntimeRenderer::panTo(QPointF position, QPointF delta)
{
    if (m_panAnchor && m_window != nullptr) {
        const Vec3 anchor = *m_panAnchor;
        SurfaceCamera solved = m_camera;
        if (solveCameraForAnchor(solved, anchor, position, windowSize())) {
            m_camera = solved;
            constrainCameraToTerrain(0.0);
            const std::optional<QPointF> back = projectToScreen(m_camera, anchor, windowSize());
            if (!back || !within(*back, position, 2.0)) {
                endPan();
            }
            redraw(6, false);
            return;
        }
    }
    endPan();
    pan(float(std::clamp(delta.x(), -80.0, 80.0)), float(std::clamp(delta.y(), -80.0, 80.0)));
}

void VulkanRuntimeRenderer::pan(float dx, float dy)
{
    const double speed = navigationScale();
    const double dpr = m_window != nullptr ? m_window->devicePixelRatio() : 1.0;
    const double k = 2.0 * m_camera.distance * kTanHalfFov / std::max(double(m_viewportHeight), 1.0) * speed * dpr;
    const Vec3 up = normalized(m_camera.target);
    const Vec3 east = localEast(m_camera.target);
    const Vec3 north = cross(up, east);
    const Vec3 ahead = add(scale(north, std::cos(m_camera.heading)), scale(east, std::sin(m_camera.heading)));
    Vec3 right = cross(ahead, up);
    const double rightLength = norm(right);
    right = rightLength > 1e-9 ? scale(right, 1.0 / rightLength) : east;
    m_camera.target = add(m_camera.target, add(scale(right, -double(dx) * k), scale(ahead, double(dy) * k)));
    limitPolarDirection(m_camera.target);
    finishCameraChange();
}

void VulkanRuntimeRenderer::tilt(float dx, float dy)
{
    endPan();
    const QSizeF size = windowSize();
    const double w = std::max(size.width(), 1.0);
    const double h = std::max(size.height(), 1.0);
    // A single move counts as at most a tenth of the window.
    const double nx = std::clamp(double(dx) / w, -0.1, 0.1);
    const double ny = std::clamp(double(dy) / h, -0.1, 0.1);
    m_camera.heading += kTurn * nx;
    if (m_camera.heading > kTurn) {
        m_camera.heading -= kTurn;
    } else if (m_camera.heading < -kTurn) {
        m_camera.heading += kTurn;
    }
    m_camera.pitch = std::clamp(m_camera.pitch - std::numbers::pi * ny, 0.0, kMaxPitch);
    finishCameraChange();
}

void VulkanRuntimeRenderer::zoom(double factor)
{
    if (m_window != nullptr) {
        const float w = float(m_window->width());
        const float h = float(m_window->height());
        zoomAt(float(factor), w / 2.0f, h / 2.0f, w, h);
        return;
    }
    m_camera.distance
        = std::clamp(m_camera.distance * dampedZoomFactor(factor, navigationScale()), kMinDistance, kMaxDistance);
    finishCameraChange();
}

void VulkanRuntimeRenderer::zoomAt(float factor, float x, float y, float width, float height)
{
    if (!(width > 0.0f) || !(height > 0.0f)) {
        return;
    }
    m_selectionSseLimit = kSseLimit;
    endPan();
    const auto groundPoint = [this](QPointF p) {
        std::optional<Vec3> point = modelAt(p);
        return point ? point : navigationAnchor(p);
    };
    const QPointF cursorPosition(x, y);
    const std::optional<Vec3> cursor = groundPoint(cursorPosition);
    const std::optional<Vec3> centre = groundPoint(QPointF(width / 2.0f, height / 2.0f));
    if (centre
        && norm(sub(*centre, liftedTarget(m_camera.target, m_camera.targetHeight))) > kCentimetre
        && retargetCamera(m_camera, *centre)) {
        m_smoothedNavigationScale = -1.0;
        m_navigationTimer.invalidate();
    }
    m_camera.distance
        = std::clamp(m_camera.distance * dampedZoomFactor(factor, navigationScale()), kMinDistance, kMaxDistance);
    constrainCameraToTerrain(0.0);
    if (cursor) {
        // The point under the cursor stays under the cursor.
        SurfaceCamera solved = m_camera;
        if (solveCameraForAnchor(solved, *cursor, cursorPosition, QSizeF(width, height))) {
            m_camera = solved;
            constrainCameraToTerrain(0.0);
        }
    }
    redraw(6, false);
}

void VulkanRuntimeRenderer::prepareOrbit(bool useModel)
{
    endPan();
    if (m_window == nullptr) {
        return;
    }
    if (!useModel && std::abs(m_camera.targetHeight) > 0.001) {
        return; // the orbit centre is already lifted
    }
    const QPointF centre(m_window->width() / 2.0, m_window->height() / 2.0);
    std::optional<Vec3> point = useModel ? modelAt(centre) : std::nullopt;
    if (!point) {
        point = navigationAnchor(centre);
    }
    if (point && retargetCamera(m_camera, *point)) {
        m_smoothedNavigationScale = -1.0;
        m_navigationTimer.invalidate();
    }
}

} // namespace Vantrel3D::GlobeRuntime
