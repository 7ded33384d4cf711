#pragma once

#include "viewer3d/geometry/AreaMeasurement.h"

#include <algorithm>

namespace Vantrel3D {

// True when the triangle's x, y box misses the boundary's box (touching
// counts as meeting); such triangles are not clipped at all.
inline bool triangleMissesAreaBox(const AreaMeasurement& area, const Triangle3D& t)
{
    const auto [minX, maxX] = std::minmax({t[0].x, t[1].x, t[2].x});
    const auto [minY, maxY] = std::minmax({t[0].y, t[1].y, t[2].y});
    return !(maxX >= area.minX && minX <= area.maxX && maxY >= area.minY && minY <= area.maxY);
}

} // namespace Vantrel3D
