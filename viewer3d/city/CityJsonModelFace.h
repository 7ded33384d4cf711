#pragma once

#include "viewer3d/city/CityJsonSurface.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

// One placed surface: the surface itself (so a face goes wherever a surface
// does), its vertex range in the placed model, its appearance, visibility,
// measures in scene metres and its triangles over the document's vertices.
struct CityJsonModelFace : CityJsonSurface {
    std::uint64_t firstVertex = 0;
    std::uint64_t vertexCount = 0;
    QJsonObject attributes;
    QJsonObject material;
    QString materialTheme;
    float opacity = 1.0f;
    QString textureImage;
    QString textureTheme;
    std::uint32_t materialSlot = 0;
    bool visible = false;
    QJsonObject buildingAttributes;
    double area = 0.0;
    double exteriorPerimeter = 0.0;
    double interiorPerimeter = 0.0;
    std::shared_ptr<const std::vector<std::array<std::uint64_t, 3>>> triangles;
};

} // namespace Vantrel3D
