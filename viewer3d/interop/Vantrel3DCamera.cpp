// The camera of a viewer handle: animated and immediate moves, reading it,
// stopping and resetting it, framing the handle's model and the height scale.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/Vantrel3DModelFocus.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/CameraState.h"

#include <QEasingCurve>
#include <QVariant>

#include <cmath>
#include <stdexcept>

using Vantrel3D::CameraState;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;

namespace {

constexpr int longestMoveMs = 10000;

float cameraLerp(float start, float target, float t)
{
    return start + (target - start) * t;
}

// The camera at `t` (0..1) of a move; the yaw turns the shorter way.
CameraState cameraBetween(const CameraState& start, const CameraState& target, float t)
{
    CameraState state;
    state.yaw = start.yaw + std::remainder(target.yaw - start.yaw, 360.0f) * t;
    state.pitch = cameraLerp(start.pitch, target.pitch, t);
    state.distance = cameraLerp(start.distance, target.distance, t);
    state.x = cameraLerp(start.x, target.x, t);
    state.y = cameraLerp(start.y, target.y, t);
    state.z = cameraLerp(start.z, target.z, t);
    return state;
}

void startCameraMove(Host& host, const CameraState& start, const CameraState& target, int durationMs)
{
    QVariantAnimation& animation = host.cameraAnimation;
    animation.setDuration(durationMs);
    animation.setStartValue(QVariant(0.0));
    animation.setEndValue(QVariant(1.0));
    animation.setEasingCurve(QEasingCurve::InOutCubic);
    Host* self = &host;
    QObject::connect(&animation, &QVariantAnimation::valueChanged, self, [self, start, target](const QVariant& value) {
        // A step runs from the event loop: nothing may escape into Qt.
        try {
            self->controller->setCamera(cameraBetween(start, target, value.toFloat()));
        } catch (...) {
            self->cameraAnimation.stop();
        }
    });
    animation.start();
}

} // namespace

extern "C" {

int Vantrel3D_MoveCamera(void* viewer, const float* camera, int durationMs)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!camera || durationMs < 0 || durationMs > longestMoveMs)
            throw std::invalid_argument("Specify six camera values and duration 0..10000 ms.");
        // The project camera's round trip normalises and checks the target.
        const CameraState target = Vantrel3D::readCameraStateJson(
            Vantrel3D::cameraStateJson(CameraState{camera[0], camera[1], camera[2], camera[3], camera[4], camera[5]}));

        host.cameraAnimation.stop();
        QObject::disconnect(&host.cameraAnimation, nullptr, nullptr, nullptr);
        if (durationMs == 0)
            host.controller->setCamera(target);
        else
            startCameraMove(host, host.controller->camera(), target, durationMs);
        return 1;
    });
}

int Vantrel3D_GetCamera(void* viewer, float* camera)
{
    return guarded([&] {
        if (!camera)
            throw std::invalid_argument("Camera output is required.");
        const CameraState state = requireHost(viewer).controller->camera();
        const float values[6] = {state.yaw, state.pitch, state.distance, state.x, state.y, state.z};
        for (int i = 0; i < 6; ++i)
            camera[i] = values[i];
        return 1;
    });
}

int Vantrel3D_StopCamera(void* viewer)
{
    return guarded([&] {
        requireHost(viewer).cameraAnimation.stop();
        return 1;
    });
}

int Vantrel3D_ResetCamera(void* viewer)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        host.cameraAnimation.stop();
        host.controller->resetCamera();
        return 1;
    });
}

int Vantrel3D_FocusModel(void* viewer)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        // Framing may fail (e.g. a zero-sized window); the host is told 1
        // either way.
        if (host.placedModel)
            Vantrel3D::Interop::focusPlacedModel(host, host.placedModel);
        return 1;
    });
}

int Vantrel3D_SetHeightScale(void* viewer, float scale)
{
    return guarded([&] {
        if (!std::isfinite(scale) || scale < 0.25f || scale > 10.0f)
            throw std::invalid_argument("Height scale must be between 0.25 and 10.");
        Host& host = requireHost(viewer);
        host.cameraAnimation.stop();
        host.controller->setHeightScale(scale);
        return 1;
    });
}

} // extern "C"
