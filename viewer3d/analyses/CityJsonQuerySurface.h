#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonSurface.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;

// A shown city surface as a triangle geometry: its identity fields, then
// each source vertex it uses once, in first-use order, with the source
// triangles in their order and winding.
struct CityJsonQuerySurface : CityJsonSurface {
    Geometry3D geometry;
    // Element i is the source vertex id of geometry position i.
    std::vector<std::uint64_t> sourceVertices;
};

// std::invalid_argument for an unusable source, a hidden surface, a missing
// triangle list or a vertex outside the source; the geometry validation's
// failures pass out unchanged. `cancel` (may be empty) stops by throwing.
VANTREL_VIEWER3D_EXPORT CityJsonQuerySurface cityJsonQuerySurface(
    const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel);

// Where the surface came from in the source document (not which object).
VANTREL_VIEWER3D_EXPORT QJsonObject cityQuerySourceIdentity(const CityJsonSurface& surface);

} // namespace Vantrel3D
