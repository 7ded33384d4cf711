#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/TerrainHeightSampler.h"

#include <array>
#include <optional>

namespace Vantrel3D {

struct TerrainSlope {
    double slopeDegrees = 0.0;
    double slopePercent = 0.0;
    // Compass bearing of steepest descent in [0, 360); absent on flat ground.
    std::optional<double> aspectDegrees;
};

// Horn's 3x3 method over row-major heights z[column + 3 * row], column 0 to
// the west and row 0 to the south, `spacing` metres apart. No result when any
// height is absent or not finite.
VANTREL_VIEWER3D_EXPORT std::optional<TerrainSlope> slopeFromSamples(
    const std::array<std::optional<double>, 9>& heights, double spacing);

// Samples the terrain around the point (heights in the terrain source's own
// vertical datum) and applies slopeFromSamples.
VANTREL_VIEWER3D_EXPORT std::optional<TerrainSlope> terrainSlopeAt(const SceneReference& reference,
    Geodetic point, double spacing, const TerrainHeightSampler& sampler);

} // namespace Vantrel3D
