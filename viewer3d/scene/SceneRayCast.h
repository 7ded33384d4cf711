#pragma once

#include "vantrel.viewer3d_export.h"

#include <QVector3D>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

class TerrainClearance;
struct TerrainMesh;
struct TerrainVertex;

// What one scene ray cast did.
struct SceneRayStatistics {
    std::uint64_t trianglesTested = 0;
    std::uint64_t leafRangesTested = 0;
    // A bounding-volume tree was walked.
    bool accelerated = false;
};

// Vertex index of the mesh: road and building indices come from the retained
// vector copy while it is current, everything else from the vertex array.
// Null beyond the array chosen.
VANTREL_VIEWER3D_EXPORT const TerrainVertex* meshVertexAt(const TerrainMesh& mesh, std::uint64_t index);

// Nearest terrain, road or building triangle met by the ray at a distance in
// [minDistance, maxDistance) (render space, heights times heightScale).
// direction need not be normalised; a zero or non-finite direction or a
// heightScale of 0 or less gives false. hitVertex (may be null) receives the
// first vertex of the hit triangle, all ones without a hit; mask (may be
// null) hides draw ranges whose byte is 0; statistics (may be null) is
// zeroed first. With useAcceleration the visibility index's tree, else the
// query structure's terrain tree, prunes the search. Equal distances go to
// the smaller first vertex. Never throws on geometry.
VANTREL_VIEWER3D_EXPORT bool castSceneRay(const TerrainMesh& mesh, QVector3D origin, QVector3D direction,
                                          float heightScale, bool roads, bool buildings, double minDistance,
                                          double maxDistance, QVector3D* hitPoint, std::uint64_t* hitVertex,
                                          const std::vector<std::uint8_t>* mask, SceneRayStatistics* statistics,
                                          bool useAcceleration, const TerrainClearance& queries);

} // namespace Vantrel3D
