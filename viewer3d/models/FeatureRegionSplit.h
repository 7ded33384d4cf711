#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One piece of a triangle split by feature identifier.
struct FeatureRegionPiece {
    std::array<TerrainVertex, 3> vertices;
    std::uint32_t featureId = 0;
};

// Splits a triangle whose corners carry different identifiers into the
// regions nearest to each corner (bisector half-planes of the untransformed
// source corners, in barycentric space). Pieces come corner by corner; every
// float of their vertices is the barycentric mix of the corners' floats.
VANTREL_VIEWER3D_EXPORT std::vector<FeatureRegionPiece>
splitFeatureRegions(const std::array<TerrainVertex, 3>& corners, const std::array<std::array<double, 3>, 3>& source,
                    const std::array<std::uint32_t, 3>& ids);

} // namespace Vantrel3D
