#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <QString>

#include <cstdint>

namespace Vantrel3D {

// One answer of a city query: a surface (its index in the model's faces),
// its point closest to the query point or sphere centre, and the closest
// triangle of its query geometry (the lowest on a tie).
struct NearestCitySurface {
    std::uint64_t surface = 0;
    Vec3d point;
    double distance = 0.0;
    std::uint64_t triangle = 0;
    // Filled only by grouping queries.
    QString groupId;
    bool buildingGroup = false;
};

} // namespace Vantrel3D
