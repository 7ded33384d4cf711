#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace Vantrel3D {

// The camera of a view: column-major view-projection from the render frame
// to clip space (depth 0 at near, w at far), viewport and vertical scale.
struct CityJsonCameraSnapshot {
    std::array<float, 16> viewProjection {};
    std::int32_t reserved = 0; // carried for hosts; the city code never reads it
    std::int32_t width = 0;
    std::int32_t height = 0;
    double heightScale = 1.0;
};

// One family the camera would show, at the LoD its screen size asks for.
struct CityJsonCameraRequest {
    QString family;
    QString lod;
    double screenPixels = 0.0;
    double centerDistance = 0.0;
};

} // namespace Vantrel3D
