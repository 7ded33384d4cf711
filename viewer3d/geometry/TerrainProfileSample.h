#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <optional>

namespace Vantrel3D {

struct TerrainProfileSample {
    // Horizontal distance from the first point along the polyline, metres.
    double distance = 0.0;
    // Render position on the line between the points, height scale 1.
    Vec3d render;
    // Terrain height in the terrain source's vertical datum; empty until
    // sampled or where the terrain is missing.
    std::optional<double> height;
};

} // namespace Vantrel3D
