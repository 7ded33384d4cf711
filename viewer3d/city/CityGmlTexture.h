#pragma once

#include "viewer3d/city/CityGmlTextureTarget.h"

#include <QJsonArray>
#include <QString>

#include <vector>

namespace Vantrel3D {

// One parameterized texture: a local PNG or JPEG image and its targets.
struct CityGmlTexture {
    QString theme;
    QString owner;
    QString image;
    QString wrapMode;
    QString type;
    std::vector<CityGmlTextureTarget> targets;
    QString textureType;
    QJsonArray borderColor;
};

} // namespace Vantrel3D
