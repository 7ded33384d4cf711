#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/LineOfSight.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/TerrainHeightSampler.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/geometry/ViewshedCellState.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Job record of a viewshed: a square grid of lines of sight from one
// observer, row-major from the north-west cell; the odd grid puts the middle
// cell under the observer. Complete when nextCell == cellsPerSide².
struct Viewshed {
    // Eye position in scene ENU metres, used as given.
    Vec3d observer;
    double radius = 0.0;
    double targetHeight = 0.0;
    double sampleSpacing = 0.0;
    double cellSize = 0.0;
    double maxRayStep = 0.0;
    std::uint32_t cellsPerSide = 0;
    std::uint64_t nextCell = 0;
    std::uint64_t samplesTaken = 0;
    // One ViewshedCellState per cell.
    std::vector<std::uint8_t> cells;
    LineOfSight ray;
    bool rayActive = false;
};

VANTREL_VIEWER3D_EXPORT Viewshed planViewshed(Vec3d observer, double radius, std::uint32_t cellsPerSide,
    double targetHeight, double sampleSpacing);
// Each step is one terrain sample (or skips one outside cell).
VANTREL_VIEWER3D_EXPORT void advanceViewshed(Viewshed& job, const SceneReference& reference,
    const TerrainHeightSampler& sampler, std::uint64_t maxSteps);

} // namespace Vantrel3D
