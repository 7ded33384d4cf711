#include "viewer3d/scene/CameraState.h"

#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

QJsonObject cameraStateJson(const CameraState& state)
{
    return QJsonObject{
        {QStringLiteral("yaw"), double(state.yaw)},
        {QStringLiteral("pitch"), double(state.pitch)},
        {QStringLiteral("distance"), double(state.distance)},
        {QStringLiteral("x"), double(state.x)},
        {QStringLiteral("y"), double(state.y)},
        {QStringLiteral("z"), double(state.z)},
    };
}

CameraState readCameraStateJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    std::array<double, 6> numbers{};
    const std::array<const char*, 6> keys = {"yaw", "pitch", "distance", "x", "y", "z"};
    for (std::size_t i = 0; i < keys.size(); ++i)
        numbers[i] = requiredProjectNumber(object, keys[i]);

    // Bounds apply to the floats the viewport keeps: a double beyond the
    // float range becomes infinite here and is refused.
    CameraState state;
    state.yaw = float(numbers[0]);
    state.pitch = float(numbers[1]);
    state.distance = float(numbers[2]);
    state.x = float(numbers[3]);
    state.y = float(numbers[4]);
    state.z = float(numbers[5]);
    if (!std::isfinite(state.yaw) || !(state.pitch >= -85.0f && state.pitch <= 85.0f)
        || !(state.distance >= 0.005f && state.distance <= 20.0f) || !std::isfinite(state.x)
        || !std::isfinite(state.y) || !std::isfinite(state.z))
        throw std::runtime_error("Invalid camera state.");
    return state;
}

} // namespace Vantrel3D
