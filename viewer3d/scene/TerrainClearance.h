#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/BoundsNode.h"
#include "viewer3d/scene/Vec3f.h"
#include "viewer3d/scene/VertexRangeBounds.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// Height queries over a mesh's terrain triangles: a 64 x 64 grid over the
// terrain's x-z extent listing the triangles that overlap each cell. Built by
// buildTerrainClearance and published read-only through TerrainMesh::clearance.
class VANTREL_VIEWER3D_EXPORT TerrainClearance {
public:
    static constexpr int gridSize = 64;

    // Highest terrain surface at render (x, z); empty outside the terrain, for
    // a non-finite position or where no triangle covers it. mesh is the one
    // the clearance was built from (read when there is no position copy).
    std::optional<float> heightAt(float x, float z, const TerrainMesh& mesh) const;
    // The object itself plus the capacities of every container.
    std::uint64_t cpuBytes() const;

    // Private copy of the terrain positions; empty when the budget refused it.
    std::vector<Vec3f> positions;
    std::vector<VertexRangeBounds> chunks;
    std::vector<BoundsNode> nodes;
    // Row-major cells (rows along z): first vertex of every overlapping triangle.
    std::array<std::vector<std::uint32_t>, gridSize * gridSize> grid;
    float minX = 0.0f;
    float maxX = 0.0f;
    float minZ = 0.0f;
    float maxZ = 0.0f;
    bool valid = false;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    bool hasHeightRange = false;
};

// Rebuilds clearance over the mesh's terrain vertices, charging each
// allocation against the budgets (bytes) before it happens. The position copy
// and the chunk hierarchy are optional and left out when their budgets refuse
// them; the grid is not. Throws std::runtime_error; a failed build leaves the
// clearance reset.
VANTREL_VIEWER3D_EXPORT void buildTerrainClearance(TerrainClearance& clearance, const TerrainMesh& mesh,
                                                   std::uint64_t positionBudget, std::uint64_t chunkBudget,
                                                   std::uint64_t totalBudget);

// The mesh's clearance was built for its revision and copied all its terrain
// positions.
VANTREL_VIEWER3D_EXPORT bool clearanceCurrent(const TerrainMesh& mesh);

} // namespace Vantrel3D
