#include "viewer3d/scene/TerrainFallbackWalk.h"

#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <stdexcept>

namespace Vantrel3D {

std::uint64_t visitFallbackNode(TerrainFallbackWalk& walk, std::int32_t index, bool ancestorSelected)
{
    if (walk.progress)
        walk.progress();
    const TerrainMesh& mesh = *walk.mesh;
    TerrainFallbackPlan& plan = *walk.plan;
    if (walk.visited.size() < mesh.lodNodes.size())
        walk.visited.resize(mesh.lodNodes.size(), false);
    if (index < 0 || std::uint64_t(index) >= mesh.lodNodes.size() || walk.visited[std::size_t(index)])
        throw std::runtime_error("Invalid fallback hierarchy");
    walk.visited[std::size_t(index)] = true;
    const TerrainLodNode& node = mesh.lodNodes[std::size_t(index)];

    const bool isProtected =
        std::uint64_t(index) < walk.protectedNodes.size() && walk.protectedNodes[std::size_t(index)];
    const bool coarseUsable =
        node.coarseCount != 0 && node.morphCount != 0 && node.coarseCount < node.vertexCount && !isProtected;

    if (!ancestorSelected && (coarseUsable || !node.hasChildren)) {
        const std::uint32_t first = coarseUsable ? node.coarseFirst : node.firstVertex;
        const std::uint32_t count = coarseUsable ? node.coarseCount : node.vertexCount;
        const std::uint64_t bound = coarseUsable ? mesh.lodVertices.size() : plan.vertexCount;
        if (count == 0 || count % 3 != 0 || std::uint64_t(first) + count > bound)
            throw std::runtime_error("Invalid fallback vertex range");
        plan.entries.push_back({index, first, count, coarseUsable ? 1u : 0u});
        plan.coveredVertices += count;
        if (coarseUsable)
            ++plan.coarseEntries;
        else
            ++plan.detailEntries;
    }

    if (node.hasChildren) {
        std::uint64_t sum = 0;
        for (const std::int32_t child : node.children) {
            if (child < 0)
                continue;
            if (child >= index)
                throw std::runtime_error("Fallback children must precede parent");
            sum += visitFallbackNode(walk, child, coarseUsable || ancestorSelected);
        }
        if (sum != node.vertexCount)
            throw std::runtime_error("Fallback parent coverage mismatch");
        return sum;
    }

    if (node.vertexCount == 0 || node.vertexCount % 3 != 0 ||
        std::uint64_t(node.firstVertex) + node.vertexCount > plan.vertexCount)
        throw std::runtime_error("Invalid fallback leaf");
    for (const std::int32_t child : node.children) {
        if (child >= 0)
            throw std::runtime_error("Fallback leaf has children");
    }
    walk.leafRanges.emplace_back(node.firstVertex, node.vertexCount);
    return node.vertexCount;
}

} // namespace Vantrel3D
