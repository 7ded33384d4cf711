#pragma once

#include "viewer3d/city/CityJsonModelFace.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;

namespace cityquery_detail {

// The geometry half of cityJsonQuerySurface, with all its checks and cancel
// points, into empty outputs; returns the face. The index keeps only the
// geometries, so it skips copying the identity fields.
const CityJsonModelFace& queryGeometry(const PlacedModel& model, unsigned long long surface,
    const std::function<void()>& cancel, Geometry3D& geometry, std::vector<std::uint64_t>& sourceVertices);

} // namespace cityquery_detail

} // namespace Vantrel3D
