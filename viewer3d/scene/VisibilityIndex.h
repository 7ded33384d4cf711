#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/BoundsNode.h"
#include "viewer3d/scene/TexcoordRange.h"
#include "viewer3d/scene/VertexRangeBounds.h"

#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// Boxes and texture-coordinate ranges of fixed vertex groups of a mesh, of its
// terrain and of every drawn feature, for culling and imagery decisions.
// Immutable once published through TerrainMesh::visibilityIndex.
class VANTREL_VIEWER3D_EXPORT VisibilityIndex {
public:
    // visibilityIndexBytes of the containers' capacities.
    std::uint64_t cpuBytes() const;

    std::vector<VertexRangeBounds> chunks;
    std::vector<BoundsNode> nodes;
    // Terrain groups first, then every LOD vertex group.
    std::vector<TexcoordRange> texcoordRanges;
    std::size_t lodVertexCount = 0;
    std::vector<VertexRangeBounds> terrainChunks;
    // One per FeatureDrawRange of the mesh, in its order.
    std::vector<VertexRangeBounds> featureBounds;
    // One per terrain chunk; (0, 0, 1, 1) where a texture coordinate is not finite.
    std::vector<QRectF> terrainTexcoordRects;
    std::size_t vertexCount = 0;
    std::uint64_t revision = 0;
    std::uint32_t firstVectorVertex = 0;
};

// Bytes of a VisibilityIndex holding these many records: the object plus 36
// per chunk, 44 per node, 96 per texture range, 36 per terrain chunk, 36 per
// feature bound and 32 per rectangle. Throws std::runtime_error
// "Visibility index size overflow.".
VANTREL_VIEWER3D_EXPORT std::uint64_t visibilityIndexBytes(std::uint64_t chunks, std::uint64_t nodes,
                                                           std::uint64_t texcoordRanges, std::uint64_t terrainChunks,
                                                           std::uint64_t featureBounds,
                                                           std::uint64_t terrainTexcoordRects);

// Rebuilds index from the mesh, which must hold its whole vertex array on the
// CPU. step (may be empty) runs per record; what it throws aborts the build.
VANTREL_VIEWER3D_EXPORT void buildVisibilityIndex(VisibilityIndex& index, const TerrainMesh& mesh,
                                                  const std::function<void()>& step);

// Bytes buildVisibilityIndex needs for the mesh as it is now. Throws
// std::runtime_error "Visibility index size overflow.".
VANTREL_VIEWER3D_EXPORT std::uint64_t visibilityIndexEstimateBytes(const TerrainMesh& mesh);

// Builds a new index within the mesh's CPU geometry limit, checked before and
// after building, and publishes it in mesh.visibilityIndex. On failure the old
// index stays. Defined with the CPU limits, which count the index.
VANTREL_VIEWER3D_EXPORT void prepareVisibilityIndex(TerrainMesh& mesh, const std::function<void()>& step);

// The mesh's index when it was built for the mesh as it is now, else null.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<VisibilityIndex> currentVisibilityIndex(const TerrainMesh& mesh);

} // namespace Vantrel3D
