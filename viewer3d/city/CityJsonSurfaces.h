#pragma once

#include "viewer3d/city/CityJsonSurface.h"

#include <QStringList>

#include <vector>

namespace Vantrel3D {

// The surfaces of a document in object key, geometry and boundary order, and
// messages about geometries that hold no surfaces (without duplicates).
struct CityJsonSurfaces {
    std::vector<CityJsonSurface> surfaces;
    QStringList unsupported;
};

} // namespace Vantrel3D
