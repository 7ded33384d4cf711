#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSurface.h"
#include "viewer3d/city/CityJsonTriangulation.h"
#include "viewer3d/city/CityJsonTriangulationOptions.h"

namespace Vantrel3D {

// Proves that the surface is a clean planar polygon (planar within the
// tolerance, no degenerate, crossing or touching rings, holes inside the
// exterior and not nested) and triangulates it with earcut.
VANTREL_VIEWER3D_EXPORT CityJsonTriangulation triangulateCityJsonSurface(
    const CityJsonDocument& document, const CityJsonSurface& surface, const CityJsonTriangulationOptions& options);

} // namespace Vantrel3D
