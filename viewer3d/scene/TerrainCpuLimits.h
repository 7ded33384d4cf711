#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>

namespace Vantrel3D {

struct SceneOptions;
struct TerrainGrid;
struct TerrainImageryPlacement;
struct TerrainMesh;

// Bytes the loader's sample grid still holds: 4 per sample height, 16 per
// imagery pixel position and 24 per sample position, by capacity. Saturates
// rather than wrapping.
VANTREL_VIEWER3D_EXPORT std::uint64_t terrainSampleCpuBytes(const TerrainGrid& grid,
                                                            const TerrainImageryPlacement& imagery);

// Re-derives mesh.cpuGeometryLimitBytes from the options' load budget (entry 1)
// and CPU geometry budget (entry 3): what remains of the load budget after the
// bytes the caller's mesh held when the load began (heldBytes), the samples,
// the imagery and the stage's transient bytes, capped by the geometry budget.
// Throws std::runtime_error "Combined CPU preparation memory limit reached.
// Reduce terrain resolution or increase the load budget." when these do not
// fit, and "Combined CPU preparation memory limit reached." when the mesh's
// geometry already exceeds the new limit (the limit is set by then).
VANTREL_VIEWER3D_EXPORT void checkCombinedCpuLimit(const SceneOptions& options, std::uint64_t heldBytes,
                                                   const TerrainGrid& grid, const TerrainImageryPlacement& imagery,
                                                   TerrainMesh& mesh, std::uint64_t transientBytes);

// Whether lodNodes and lodIndices may grow to these capacities: only growth
// beyond the current capacities counts, 92 bytes per node and 4 per root,
// against what the CPU geometry limit leaves. Refuses counts no vector can
// hold and byte figures that overflow.
VANTREL_VIEWER3D_EXPORT bool canGrowTerrainHierarchy(const TerrainMesh& mesh, std::uint64_t nodeCapacity,
                                                     std::uint64_t rootCapacity);

// Makes lodNodes hold nodeCount and lodIndices rootCount entries without
// reallocating while they are appended. Nodes grow by half their capacity (at
// least 16), falling back to the exact count when that is not affordable.
// False, changing nothing, when either count is 2^31 or more or no growth fits.
VANTREL_VIEWER3D_EXPORT bool reserveTerrainHierarchy(TerrainMesh& mesh, std::uint64_t nodeCount,
                                                     std::uint64_t rootCount);

// Bytes left for a preparation step under a combined CPU budget: the smaller
// of total - used - reserved and cap. Throws std::runtime_error when used and
// reserved do not fit in total.
VANTREL_VIEWER3D_EXPORT std::uint64_t remainingCombinedBudget(std::uint64_t total, std::uint64_t used,
                                                              std::uint64_t reserved, std::uint64_t cap);

} // namespace Vantrel3D
