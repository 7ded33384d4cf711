#pragma once

#include "viewer3d/geometry/RasterFrame.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

class HorizontalTransform;
class SceneReference;

// The scene loader's sampled DEM lattice, shared with the terrain, road and
// building steps of one load.
struct TerrainGrid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double renderScale = 1.0;
    // Lattice (column, row) to source CRS.
    RasterFrame frame;
    // Source CRS to and from WGS84.
    std::shared_ptr<HorizontalTransform> transform;
    std::shared_ptr<const SceneReference> reference;
    // Raw DEM heights, row-major.
    QList<float> samples;
    // East, north, height per sample, row-major; a non-finite height marks a
    // missing sample.
    std::vector<Vec3d> positions;
};

} // namespace Vantrel3D
