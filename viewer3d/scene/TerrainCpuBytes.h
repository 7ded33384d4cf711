#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>

namespace Vantrel3D {

struct TerrainMesh;

// CPU bytes a mesh holds, counted by container capacity so that a reservation
// counts before it is filled. Every addition is checked; an overflow throws
// std::runtime_error naming the term.

// Both vertex arrays, the fallback vertices, the retained vector source, the
// clearance, the visibility index and the hierarchy.
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainGeometryCpuBytes(const TerrainMesh& mesh);
// LOD nodes and root indices, feature draw ranges and the LOD source's bytes.
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainHierarchyCpuBytes(const TerrainMesh& mesh);
// Geometry bytes plus the retained bytes and the imagery.
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainCpuBytes(const TerrainMesh& mesh);

// The terms the mesh counts are summed from, in counting order. The mesh
// functions gather them; the overloads below do the checked arithmetic, so a
// figure no real container reaches can still be checked.
struct TerrainGeometryTerms {
    std::uint64_t vertexCapacity = 0;
    std::uint64_t lodVertexCapacity = 0;
    std::uint64_t fallbackVertexCapacity = 0;
    std::uint64_t vectorSourceVertexCapacity = 0;
    std::uint64_t queryBytes = 0;
    std::uint64_t visibilityBytes = 0;
    std::uint64_t hierarchyBytes = 0;
};

struct TerrainHierarchyTerms {
    std::uint64_t nodeCapacity = 0;
    std::uint64_t indexCapacity = 0;
    std::uint64_t featureRangeCapacity = 0;
    std::uint64_t lodSourceCpuBytes = 0;
};

VANTREL_VIEWER3D_EXPORT std::uint64_t terrainGeometryCpuBytes(const TerrainGeometryTerms& terms);
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainHierarchyCpuBytes(const TerrainHierarchyTerms& terms);

} // namespace Vantrel3D
