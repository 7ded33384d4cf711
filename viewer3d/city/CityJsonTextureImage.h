#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace Vantrel3D {

// A decoded texture image (RGBA8888) and its rows in the model's atlas.
// wrap: 0 repeat ("wrap"), 1 clamp, 2 mirror.
struct CityJsonTextureImage {
    QImage image;
    QString path;
    std::int32_t atlasRow = 0;
    std::int32_t wrap = 1;
    bool hasAlpha = false;
};

} // namespace Vantrel3D
