#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Taking a road or building layer's geometry out of a displayed mesh without
// reloading it: the vertex span, the draw ranges, the retained vector source
// and the cached visibility index.
namespace Vantrel3D {

struct TerrainMesh;
class VisibilityIndex;

// CPU bytes the removal may need beside the mesh (layer kind 2 roads or 3
// buildings): the kept kind's retained vertices when the retained source is
// current, the draw ranges, and the current visibility index with its
// rebuilt node tree. Throws std::runtime_error "Vector removal memory size
// overflow.".
VANTREL_VIEWER3D_EXPORT std::uint64_t vectorRemovalEstimate(const TerrainMesh& mesh, std::int32_t kind);

// The removal fits: current <= limit and estimate <= limit - current.
VANTREL_VIEWER3D_EXPORT bool vectorRemovalFits(std::uint64_t current, std::uint64_t estimate, std::uint64_t limit);

// The index without the records of the removed draw ranges (`removed` holds
// one flag per range of the old list) and with the vertex span
// [first, first + count) cut out of its culling records: what lies before it
// stays, what lies after moves down by count, empty records go and the node
// tree is rebuilt. Ranges starting at or beyond the old vertex count (level-
// of-detail texture ranges) move down by count.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<VisibilityIndex>
visibilityIndexWithoutSpan(const VisibilityIndex& index, const std::vector<bool>& removed, std::uint64_t first,
                           std::uint64_t count);

// Removes the geometry of layer `layerId` of kind 2 (roads) or 3 (buildings):
// false, with the mesh unchanged, when the mesh is inconsistent with its
// counts, the memory check against cpuLimit refuses or the
// copies cannot be allocated. On success the draw ranges of the layer are
// gone, later ranges moved down, the retained source and the visibility
// index rewritten and the kind's vertex count zero.
VANTREL_VIEWER3D_EXPORT bool removeVectorGeometry(TerrainMesh& mesh, const QString& layerId, std::int32_t kind,
                                                  std::uint64_t cpuLimit);

} // namespace Vantrel3D
