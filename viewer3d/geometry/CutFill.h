#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/AreaMeasurement.h"
#include "viewer3d/geometry/SceneReference.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Cut and fill volumes of the terrain against a reference height inside a
// boundary. `area` comes first so that the area functions work on it directly.
struct CutFill {
    AreaMeasurement area;
    // Metres in the terrain source's vertical datum.
    double referenceHeight = 0.0;
    // Terrain above the reference, cubic metres.
    double cutVolume = 0.0;
    // Space below the reference down to the terrain, cubic metres.
    double fillVolume = 0.0;
    // Triangles refused for a non-finite coordinate.
    std::uint64_t skippedTriangles = 0;
};

VANTREL_VIEWER3D_EXPORT CutFill planCutFill(const std::vector<Vec3d>& points, double referenceHeight);
// Terrain triangle in scene ENU metres; its heights are first converted to
// the terrain source's vertical datum.
VANTREL_VIEWER3D_EXPORT void accumulateTerrainCutFill(CutFill& job, const SceneReference& scene, Triangle3D terrain);
// Triangle whose z already are heights in the source datum.
VANTREL_VIEWER3D_EXPORT void accumulateCutFill(CutFill& job, Triangle3D triangle);

} // namespace Vantrel3D
