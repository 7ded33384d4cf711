#pragma once

#include "viewer3d/analyses/NearestCitySurface.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace Vantrel3D {

// A city hit with what a caller without the city index needs to name it.
struct CommonCitySurfaceHit {
    QString sourceFile;
    QString objectId;
    NearestCitySurface hit;
    // Empty when the index holds none for the surface.
    QJsonObject sourceIdentity;
};

// How a common sphere query groups its city hits. Values other than Objects
// and BuildingFamilies act as Surfaces.
enum class CommonCityGrouping : std::int32_t {
    Surfaces = 0,
    Objects = 1,
    BuildingFamilies = 2,
};

} // namespace Vantrel3D
