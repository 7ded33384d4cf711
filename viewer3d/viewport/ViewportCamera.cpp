#include "viewer3d/viewport/VulkanViewport.h"

#include <QMatrix4x4>
#include <QVariant>
#include <QVector3D>

#include <algorithm>
#include <cmath>

namespace Vantrel3D {

namespace {

constexpr float viewportDegreesToRadians = 0.017453292f;
constexpr float viewportFarPlane = 30.0f;

} // namespace

QVector3D VulkanViewport::cameraEye() const
{
    const CameraState& c = camera.state;
    const float yaw = c.yaw * viewportDegreesToRadians;
    const float pitch = c.pitch * viewportDegreesToRadians;
    const float horizontal = c.distance * std::cos(pitch);
    return QVector3D(c.x + horizontal * std::sin(yaw), c.y + c.distance * std::sin(pitch),
                     c.z + horizontal * std::cos(yaw));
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
    // Qt 6.4 declares clipCorrectionMatrix() non-const although it only
    // reads the window.
    return const_cast<VulkanViewport*>(this)->clipCorrectionMatrix() * projection * view;
}

} // namespace Vantrel3D
