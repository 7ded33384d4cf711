#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonObject>
#include <QJsonValue>

namespace Vantrel3D {

// The orbit camera of the 3D viewport, stored under the project key "camera".
struct CameraState {
    // Degrees.
    float yaw = 0.0f;
    float pitch = 0.0f;
    // Camera to target, the viewport's zoom measure.
    float distance = 0.0f;
    // Orbit target in scene coordinates.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Six JSON numbers, the floats widened; no check.
VANTREL_VIEWER3D_EXPORT QJsonObject cameraStateJson(const CameraState& state);
// All six numbers must be present and finite before any bound is checked:
// pitch -85..85, distance 0.005..20, the others finite as floats. Throws
// std::runtime_error; the viewer front refuses a host's camera the same way.
VANTREL_VIEWER3D_EXPORT CameraState readCameraStateJson(const QJsonValue& value);

} // namespace Vantrel3D
