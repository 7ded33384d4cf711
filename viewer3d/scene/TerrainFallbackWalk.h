#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Vantrel3D {

class TerrainFallbackPlan;
struct TerrainMesh;

// Working state of one fallback plan build, shared by every visit.
struct TerrainFallbackWalk {
    // Called once per visited node; may be empty.
    std::function<void()> progress;
    const TerrainMesh* mesh = nullptr;
    // One bit per node of mesh->lodNodes, all clear at the start.
    std::vector<bool> visited;
    // Nodes touching a road or building, or with such a descendant: never
    // drawn coarse.
    std::vector<bool> protectedNodes;
    TerrainFallbackPlan* plan = nullptr;
    // (first, count) of every full-detail leaf met.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leafRanges;
};

// Visits node and its subtree: appends the node's coarse fan to the plan when
// it is usable and no ancestor was drawn, or, without such an ancestor, the
// full detail of a leaf; every leaf is recorded in leafRanges either way.
// Returns the full-detail vertices under the node. A malformed hierarchy
// throws std::runtime_error: "Invalid fallback hierarchy", "Invalid fallback
// vertex range", "Fallback children must precede parent", "Fallback parent
// coverage mismatch", "Invalid fallback leaf", "Fallback leaf has children".
VANTREL_VIEWER3D_EXPORT std::uint64_t visitFallbackNode(TerrainFallbackWalk& walk, std::int32_t node,
                                                        bool ancestorSelected);

} // namespace Vantrel3D
