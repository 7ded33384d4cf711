#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/TerrainHeightSampler.h"
#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace Vantrel3D {

// Job record of a line of sight over the terrain, advanced step by step.
// Complete when nextSample >= sampleCount; "blocked" when obstruction holds a
// value, else "unknown" when samples were missing, else "clear".
struct LineOfSight {
    Vec3d from;
    Vec3d to;
    std::uint64_t sampleCount = 0;
    std::uint64_t nextSample = 1;
    std::uint64_t missingSamples = 0;
    // Horizontal length, x and y only.
    double distance = 0.0;
    double step = 0.0;
    double minimumClearance = std::numeric_limits<double>::infinity();
    // Horizontal distance from `from` of the first sample not above the terrain.
    std::optional<double> obstruction;
};

// Scene ENU metres; the line is cut into ceil(distance / spacing) intervals,
// at least 2 and at most 2047.
VANTREL_VIEWER3D_EXPORT LineOfSight planLineOfSight(Vec3d from, Vec3d to, double sampleSpacing);
// Takes at most maxSteps samples. The end points are never sampled.
VANTREL_VIEWER3D_EXPORT void advanceLineOfSight(LineOfSight& job, const SceneReference& reference,
    const TerrainHeightSampler& sampler, std::uint64_t maxSteps);

} // namespace Vantrel3D
