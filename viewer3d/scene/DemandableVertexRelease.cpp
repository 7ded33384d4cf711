#include "viewer3d/scene/DemandableVertexRelease.h"

#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <limits>
#include <utility>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t releaseVertexBytes = sizeof(TerrainVertex);

std::uint64_t vectorVertexCount(const TerrainMesh& mesh)
{
    return std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount;
}

// The source must take the ticket and hold at least the range's vertices
// while it reads it.
bool sourceGivesBack(const TerrainDemandSource& source, const TerrainMesh& mesh, std::size_t node,
                     std::uint32_t kind, std::uint32_t first, std::uint32_t count)
{
    TerrainPacketDemand demand;
    demand.identity = mesh.revision;
    demand.nodeIndex = static_cast<std::int32_t>(node);
    demand.rect = mesh.lodNodes[node].window;
    demand.kind = kind;
    demand.first = first;
    demand.count = count;
    return source.accepts(demand) && source.estimatedBytes(demand) >= std::uint64_t(count) * releaseVertexBytes;
}

std::uint64_t freeVertices(std::vector<TerrainVertex>& vertices)
{
    const std::uint64_t bytes = std::uint64_t(vertices.capacity()) * releaseVertexBytes;
    std::vector<TerrainVertex>().swap(vertices);
    return bytes;
}

bool baseReleaseAllowed(const TerrainMesh& mesh)
{
    const std::uint64_t terrain = mesh.firstVectorVertex;
    if (mesh.revision == 0 || terrain == 0)
        return false;
    const std::uint64_t vectors = vectorVertexCount(mesh);
    if (vectors != 0 && !vectorSourceCurrent(mesh))
        return false;
    const std::uint64_t total = terrain + vectors;
    if (mesh.vertices.size() != total || !mesh.residentCount || *mesh.residentCount != total)
        return false;
    if (!clearanceCurrent(mesh) || !currentVisibilityIndex(mesh) || !retainedSourceCurrent(mesh)
        || !fallbackPlanCoversMesh(mesh) || !mesh.demandSource)
        return false;
    for (const FeatureDrawRange& range : mesh.featureRanges) {
        if (range.firstVertex < terrain || range.firstVertex > total || range.vertexCount > total - range.firstVertex)
            return false;
    }
    if (mesh.lodNodes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    bool leafFound = false;
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        const TerrainLodNode& node = mesh.lodNodes[i];
        if (node.hasChildren)
            continue;
        if (node.vertexCount == 0 || node.window.isEmpty()
            || std::uint64_t(node.firstVertex) + node.vertexCount > terrain)
            return false;
        if (!sourceGivesBack(*mesh.demandSource, mesh, i, 0, node.firstVertex, node.vertexCount))
            return false;
        leafFound = true;
    }
    return leafFound;
}

bool lodReleaseAllowed(const TerrainMesh& mesh)
{
    if (!mesh.vertices.empty() || mesh.lodSourceVertexBytes == 0 || !mesh.demandSource)
        return false;
    if (!retainedSourceCurrent(mesh) || !currentVisibilityIndex(mesh) || mesh.lodVertices.empty())
        return false;
    if (mesh.lodNodes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        const TerrainLodNode& node = mesh.lodNodes[i];
        if (node.coarseCount != 0
            && !sourceGivesBack(*mesh.demandSource, mesh, i, 2, node.coarseFirst, node.coarseCount))
            return false;
        if (node.morphCount != 0 && !sourceGivesBack(*mesh.demandSource, mesh, i, 1, node.morphFirst, node.morphCount))
            return false;
    }
    return true;
}

} // namespace

bool vectorSourceAvailable(const TerrainMesh& mesh)
{
    const std::uint64_t vectors = vectorVertexCount(mesh);
    return vectors == 0 || vectorSourceCurrent(mesh)
        || std::uint64_t(mesh.firstVectorVertex) + vectors <= mesh.vertices.size();
}

bool retainedSourceCurrent(const TerrainMesh& mesh)
{
    return mesh.fallbackPlan && mesh.fallbackVertices && mesh.fallbackVerticesPlan == mesh.fallbackPlan
        && mesh.fallbackPlan->revision == mesh.revision
        && mesh.fallbackVertices->size() == mesh.fallbackPlan->coveredVertices;
}

bool fallbackPlanCoversMesh(const TerrainMesh& mesh)
{
    const TerrainFallbackPlan* plan = mesh.fallbackPlan.get();
    if (!plan || plan->revision != mesh.revision || plan->vertexCount != mesh.firstVectorVertex
        || plan->coveredVertices == 0)
        return false;
    const std::uint64_t total = plan->coveredVertices;
    if (mesh.fallbackVertices && mesh.fallbackVerticesPlan == mesh.fallbackPlan
        && mesh.fallbackVertices->size() == total)
        return true;
    if (plan->entries.empty())
        return false;
    std::uint64_t sum = 0;
    for (const TerrainFallbackEntry& entry : plan->entries) {
        const std::uint64_t size = entry.coarse ? mesh.lodVertices.size() : mesh.vertices.size();
        const std::uint64_t count = entry.count;
        if (count == 0 || count % 3 != 0 || entry.first > size || count > size - entry.first || sum > total
            || count > total - sum)
            return false;
        sum += count;
    }
    return sum == total;
}

std::uint64_t releaseDemandableBaseVertices(TerrainMesh& mesh)
{
    try {
        if (!baseReleaseAllowed(mesh))
            return 0;
    } catch (...) {
        // A source that cannot answer gives nothing back.
        return 0;
    }
    return freeVertices(mesh.vertices);
}

std::uint64_t releaseDemandableLodVertices(TerrainMesh& mesh)
{
    try {
        if (!lodReleaseAllowed(mesh))
            return 0;
    } catch (...) {
        return 0;
    }
    mesh.lodResidentCount = mesh.lodVertices.size();
    return freeVertices(mesh.lodVertices);
}

} // namespace Vantrel3D
