#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>

namespace Vantrel3D {

// The CityJSON material of one surface; `present` is false when it has none.
struct CityJsonSurfaceMaterial {
    QString theme;
    std::int32_t index = -1;
    bool present = false;
    QJsonObject material;
    std::array<float, 3> diffuse = {0.0f, 0.0f, 0.0f};
    bool hasDiffuse = false;
    std::array<float, 3> emissive = {0.0f, 0.0f, 0.0f};
    float opacity = 1.0f;
};

} // namespace Vantrel3D
