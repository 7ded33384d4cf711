#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D {

class LodTerrainDemandSource;
struct TerrainMesh;

// Writes the mesh's lodVertices to a temporary "vantrel-lod-XXXXXX.bin" under
// QDir::tempPath() in chunks of at most 1 MiB and returns a demand source over
// it that wraps the mesh's demandSource. The tick (when set) runs per LOD node,
// before each chunk and after the flush, and may throw to cancel; a partial
// file is removed. Throws std::runtime_error "Missing terrain LOD paging
// source" (revision 0, no LOD vertices or no demand source), "Invalid terrain
// LOD snapshot range" (a node range ending past the vertex count), "Cannot
// create terrain LOD snapshot", "Cannot write terrain LOD snapshot", "Cannot
// flush terrain LOD snapshot".
VANTREL_VIEWER3D_EXPORT std::shared_ptr<LodTerrainDemandSource>
snapshotTerrainLod(const TerrainMesh& mesh, const std::function<void()>& tick);

// Shrinks lodVertices' capacity to its size when that frees at least 1 MiB and
// the copy fits the mesh's CPU geometry limit; returns the bytes given back,
// or 0 with the array untouched. Copies in blocks of 4096 vertices with a tick
// before each and one after the last.
VANTREL_VIEWER3D_EXPORT std::uint64_t reclaimLodVertexCapacity(TerrainMesh& mesh,
                                                               const std::function<void()>& tick);

} // namespace Vantrel3D
