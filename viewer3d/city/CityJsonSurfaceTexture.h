#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <map>

namespace Vantrel3D {

// The texture of one surface (index -1 when untextured) with the texture
// coordinate of each of its document vertices, v already flipped.
struct CityJsonSurfaceTexture {
    std::int32_t textureIndex = -1;
    QString theme;
    QString image;
    std::map<std::uint64_t, std::array<float, 2>> uvs;
};

} // namespace Vantrel3D
