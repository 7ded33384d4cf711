#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>

namespace Vantrel3D {

struct TerrainMesh;

// Whether the retained records of a mesh still belong to it, and the release
// of the CPU vertex copies that the mesh's demand source can give back.

// The road and building vertices can be read: there are none, the retained
// vector source is current, or they are still in the vertex array.
VANTREL_VIEWER3D_EXPORT bool vectorSourceAvailable(const TerrainMesh& mesh);
// The independent fallback vertices were copied for the mesh's own fallback
// plan and hold exactly its vertices.
VANTREL_VIEWER3D_EXPORT bool retainedSourceCurrent(const TerrainMesh& mesh);
// The fallback plan belongs to the mesh and its vertices can be read: from
// the independent copy, or from ranges of whole triangles inside the mesh's
// arrays that add up to the plan's vertex count.
VANTREL_VIEWER3D_EXPORT bool fallbackPlanCoversMesh(const TerrainMesh& mesh);

// Frees the vertex array when the demand source can give back every
// full-detail leaf range and everything else keeps its vertices elsewhere.
// Returns the bytes freed, 0 (mesh unchanged) when a condition fails or the
// source throws; never throws.
VANTREL_VIEWER3D_EXPORT std::uint64_t releaseDemandableBaseVertices(TerrainMesh& mesh);
// Frees the level-of-detail vertex array, once the vertex array is gone, when
// the source can give back every coarse and intermediate range; the count is
// kept in lodResidentCount. Same result rules as above.
VANTREL_VIEWER3D_EXPORT std::uint64_t releaseDemandableLodVertices(TerrainMesh& mesh);

} // namespace Vantrel3D
