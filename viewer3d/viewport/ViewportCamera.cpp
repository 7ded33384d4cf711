#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/SceneRayCast.h"

#include <QMatrix4x4>
#include <QVariant>
#include <QVector3D>
#include <QVector4D>

#include <algorithm>
#include <cmath>

namespace Vantrel3D {

namespace {

constexpr float viewportDegreesToRadians = 0.017453292f;
constexpr float viewportFarPlane = 30.0f;
constexpr float viewportMinDistance = 0.005f;
constexpr float viewportMaxDistance = 20.0f;

} // namespace

CameraState VulkanViewport::cameraState() const
{
    return camera.state;
}

void VulkanViewport::restoreCamera(const CameraState& state)
{
    camera.state = state;
    setCameraDrag(CameraDrag::None);
    camera.pendingClick = false;
    constrainCamera();
    requestUpdate();
}

void VulkanViewport::resetCamera()
{
    restoreCamera(CameraState{35.0f, 45.0f, 4.0f, 0.0f, 0.0f, 0.0f});
}

QVector3D VulkanViewport::cameraEye() const
{
    const CameraState& c = camera.state;
    const float yaw = c.yaw * viewportDegreesToRadians;
    const float pitch = c.pitch * viewportDegreesToRadians;
    const float horizontal = c.distance * std::cos(pitch);
    return QVector3D(c.x + horizontal * std::sin(yaw), c.y + c.distance * std::sin(pitch),
                     c.z + horizontal * std::cos(yaw));
}

QVector3D VulkanViewport::modelCameraEye() const
{
    return cameraEye();
}

QVector3D VulkanViewport::modelCameraForward() const
{
    const CameraState& c = camera.state;
    return (QVector3D(c.x, c.y, c.z) - cameraEye()).normalized();
}

QMatrix4x4 VulkanViewport::viewProjection() const
{
    const CameraState& c = camera.state;
    const QVector3D eye = cameraEye();
    const QVector3D target(c.x, c.y, c.z);
    QVector3D up = camera.up;
    if (preview.modelPreview) {
        // A preview camera may look straight down the up vector.
        const QVector3D forward = (eye - target).normalized();
        if (QVector3D::crossProduct(forward, up).lengthSquared() < 1e-8f)
            up = std::abs(forward.x()) < 0.9f ? QVector3D(1.0f, 0.0f, 0.0f) : QVector3D(0.0f, 0.0f, 1.0f);
    }
    QMatrix4x4 view;
    view.lookAt(eye, target, up);

    float nearFraction = 0.001f;
    const QVariant property = this->property("vantrel.architecturalNearFraction");
    if (property.isValid())
        nearFraction = std::clamp(property.toFloat(), 0.001f, 0.05f);
    float nearPlane = nearFraction * c.distance;
    if (!(nearPlane >= 1e-5f))
        nearPlane = 1e-5f;
    const float aspect = static_cast<float>(std::max(width(), 1)) / static_cast<float>(std::max(height(), 1));

    QMatrix4x4 projection;
    projection.perspective(45.0f, aspect, nearPlane, viewportFarPlane);
    // Qt declares it non-const only because it caches the constant matrix.
    return const_cast<VulkanViewport*>(this)->clipCorrectionMatrix() * projection * view;
}

void VulkanViewport::constrainCamera()
{
    CameraState& c = camera.state;
    if (preview.modelPreview) {
        if (preview.previewCamera && !preview.freePreviewDistance) {
            // The preview camera orbits the model at a bounded range.
            c.distance = std::clamp(c.distance, 1.1f, 10.0f);
            c.pitch = std::clamp(c.pitch, -89.9f, 89.9f);
        } else {
            c.distance = std::clamp(c.distance, viewportMinDistance, viewportMaxDistance);
        }
        return;
    }
    prepareTerrainQueries();
    const QVector3D eye = cameraEye();
    const std::optional<float> height = terrainQueries().heightAt(eye.x(), eye.z(), scene.mesh);
    if (!height)
        return;
    const float heightScale = display.heightScale;
    // One exaggerated metre; a mesh without a georeference has no metre.
    const float metre = scene.mesh.reference ? static_cast<float>(scene.mesh.reference->renderScale) : 0.0f;
    const float clearance = std::max({2e-5f, 0.002f * c.distance, heightScale * metre});
    const float minimumEyeY = *height * heightScale + clearance;
    if (minimumEyeY > eye.y())
        c.y += minimumEyeY - eye.y();
}

void VulkanViewport::anchorOrbitToScreenCenter()
{
    CameraState& c = camera.state;
    const QVector3D eye = cameraEye();
    const QVector3D direction = (QVector3D(c.x, c.y, c.z) - eye).normalized();
    prepareTerrainQueries();
    const LayerAppearance& roads = display.layers[static_cast<std::size_t>(DisplayLayer::Roads)];
    const LayerAppearance& buildings = display.layers[static_cast<std::size_t>(DisplayLayer::Buildings)];
    QVector3D hit;
    if (!castSceneRay(scene.mesh, eye, direction, display.heightScale, roads.visible && roads.opacity > 0.0f,
                      buildings.visible && buildings.opacity > 0.0f,
                      std::max(double(c.distance) * 0.001, 1e-5), double(viewportFarPlane), &hit, nullptr,
                      &presentation.filterMask, nullptr, true, terrainQueries()))
        return;
    c.x = hit.x();
    c.y = hit.y();
    c.z = hit.z();
    c.distance = (eye - hit).length();
}

void VulkanViewport::setCameraDrag(CameraDrag kind)
{
    camera.drag = kind;
    camera.dragging = kind != CameraDrag::None;
}

void VulkanViewport::beginDrag(CameraDrag kind)
{
    setCameraDrag(kind);
    if (kind == CameraDrag::Pan || kind == CameraDrag::Zoom || kind == CameraDrag::Orbit) {
        anchorOrbitToScreenCenter();
        camera.panPlaneHeight = camera.state.y;
    }
}

bool VulkanViewport::pointOnPanPlane(QPointF position, QVector3D& out) const
{
    bool invertible = false;
    const QMatrix4x4 inverse = viewProjection().inverted(&invertible);
    if (!invertible || width() <= 0 || height() <= 0)
        return false;
    // No flip of y: the clip correction already turns the projection for Vulkan.
    const float x = 2.0f * float(position.x()) / float(width()) - 1.0f;
    const float y = 2.0f * float(position.y()) / float(height()) - 1.0f;
    const QVector4D nearPoint = inverse * QVector4D(x, y, 0.0f, 1.0f);
    const QVector4D farPoint = inverse * QVector4D(x, y, 1.0f, 1.0f);
    if (std::abs(nearPoint.w()) < 1e-8f || std::abs(farPoint.w()) < 1e-8f)
        return false;
    const QVector3D n = nearPoint.toVector3D() / nearPoint.w();
    const QVector3D f = farPoint.toVector3D() / farPoint.w();
    const float dy = f.y() - n.y();
    if (std::abs(dy) < 1e-8f)
        return false;
    const float t = (camera.panPlaneHeight - n.y()) / dy;
    if (t < 0.0f || !std::isfinite(t))
        return false;
    out = n + t * (f - n);
    return true;
}

} // namespace Vantrel3D
