#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityGmlDocument.h"
#include "viewer3d/city/CityJsonDocument.h"

#include <functional>

namespace Vantrel3D {

// A CityJSON document with one MultiSurface geometry per CityGML polygon in
// source coordinates; the CityGML identities ride along as "gml*" keys and
// the reference system in "metadata". std::invalid_argument on a bad
// srsName, a dangling texture target or more than 100000 vertices.
VANTREL_VIEWER3D_EXPORT CityJsonDocument cityGmlSurfaceDocument(
    const CityGmlDocument& document, const std::function<void()>& cancel);

} // namespace Vantrel3D
