#pragma once

#include <QPointF>
#include <QRect>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Where the loader's orthophoto lies over the terrain lattice: the imagery
// pixel rectangle read for the mesh and one imagery pixel position per lattice
// sample, row by row with its own stride. An empty rectangle means no imagery;
// the positions are then not read.
struct TerrainImageryPlacement {
    QRect rect;
    std::vector<QPointF> pixels;
    std::int32_t stride = 0;
};

} // namespace Vantrel3D
