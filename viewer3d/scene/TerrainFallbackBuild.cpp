#include "viewer3d/scene/TerrainFallbackBuild.h"

#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/scene/TerrainFallbackWalk.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// Vertices copied between two cancellation tests.
constexpr std::uint64_t kFallbackCopyChunk = 256;

void fallbackCheck(const std::function<void()>& checkCancelled)
{
    if (checkCancelled)
        checkCancelled();
}

// One bit per node: the node or a node below it touches a road or building.
// Children come before their parent, so one pass in node order suffices.
std::vector<bool> fallbackDetailMask(const TerrainMesh& mesh, const std::function<void()>& checkCancelled)
{
    std::vector<bool> mask(mesh.lodNodes.size(), false);
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        fallbackCheck(checkCancelled);
        const TerrainLodNode& node = mesh.lodNodes[i];
        bool detail = node.touchesRoads != 0 || node.touchesBuildings != 0;
        for (const std::int32_t child : node.children) {
            if (child < 0)
                continue;
            if (std::uint64_t(child) >= i)
                throw std::runtime_error("Invalid fallback child order");
            detail = detail || mask[std::size_t(child)];
        }
        mask[i] = detail;
    }
    return mask;
}

} // namespace

TerrainFallbackPlan buildFallbackPlan(const TerrainMesh& mesh, const std::function<void()>& checkCancelled)
{
    TerrainFallbackPlan plan;
    plan.revision = mesh.revision;
    plan.vertexCount = mesh.firstVectorVertex;
    fallbackCheck(checkCancelled);
    const std::uint64_t terrain = plan.vertexCount;
    if (terrain == 0)
        return plan;
    if (terrain > mesh.vertices.size())
        throw std::runtime_error("Invalid fallback terrain extent");
    if (mesh.lodNodes.empty()) {
        plan.entries.push_back({-1, 0, mesh.firstVectorVertex, 0});
        plan.coveredVertices = terrain;
        plan.detailEntries = 1;
        return plan;
    }

    TerrainFallbackWalk walk;
    walk.progress = checkCancelled;
    walk.mesh = &mesh;
    walk.plan = &plan;
    walk.protectedNodes = fallbackDetailMask(mesh, checkCancelled);
    walk.visited.assign(mesh.lodNodes.size(), false);
    if (!mesh.lodIndices.empty()) {
        for (const std::uint32_t root : mesh.lodIndices)
            visitFallbackNode(walk, static_cast<std::int32_t>(root), false);
    } else {
        for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
            if (!mesh.lodNodes[i].hasChildren)
                visitFallbackNode(walk, static_cast<std::int32_t>(i), false);
        }
    }

    // The leaves, whether drawn or under a drawn fan, must tile the terrain.
    std::sort(walk.leafRanges.begin(), walk.leafRanges.end());
    std::uint64_t next = 0;
    for (const auto& range : walk.leafRanges) {
        if (range.first != next)
            throw std::runtime_error("Fallback has missing or overlapping terrain");
        next += range.second;
    }
    if (next != terrain || plan.coveredVertices > terrain)
        throw std::runtime_error("Incomplete fallback coverage");
    fallbackCheck(checkCancelled);
    return plan;
}

std::vector<TerrainVertex> copyFallbackVertices(const TerrainMesh& mesh, const TerrainFallbackPlan& plan,
                                                std::uint64_t budgetBytes,
                                                const std::function<void()>& checkCancelled)
{
    fallbackCheck(checkCancelled);
    const std::uint64_t total = plan.coveredVertices;
    if (plan.revision != mesh.revision || plan.vertexCount != mesh.firstVectorVertex
        || total > budgetBytes / sizeof(TerrainVertex))
        throw std::runtime_error("Fallback revision or memory budget mismatch");

    // A released vertex array keeps firstVectorVertex: full-detail ranges are
    // held to what the array still has.
    const std::uint64_t terrainLimit = std::min<std::uint64_t>(mesh.firstVectorVertex, mesh.vertices.size());
    std::uint64_t assigned = 0;
    for (const TerrainFallbackEntry& entry : plan.entries) {
        fallbackCheck(checkCancelled);
        const std::uint64_t limit = entry.coarse != 0 ? mesh.lodVertices.size() : terrainLimit;
        if (entry.count == 0 || entry.count % 3 != 0 || std::uint64_t(entry.first) + entry.count > limit
            || entry.count > total - assigned)
            throw std::runtime_error("Invalid fallback copy range");
        assigned += entry.count;
    }
    if (assigned != total)
        throw std::runtime_error("Invalid fallback copy size");

    std::vector<TerrainVertex> copied;
    copied.reserve(total);
    adviseLargeBuffer(copied.data(), copied.capacity() * sizeof(TerrainVertex));
    for (const TerrainFallbackEntry& entry : plan.entries) {
        const std::vector<TerrainVertex>& source = entry.coarse != 0 ? mesh.lodVertices : mesh.vertices;
        const auto begin = source.begin() + std::ptrdiff_t(entry.first);
        for (std::uint64_t done = 0; done < entry.count;) {
            fallbackCheck(checkCancelled);
            const std::uint64_t chunk = std::min<std::uint64_t>(kFallbackCopyChunk, entry.count - done);
            copied.insert(copied.end(), begin + std::ptrdiff_t(done), begin + std::ptrdiff_t(done + chunk));
            done += chunk;
        }
    }
    fallbackCheck(checkCancelled);
    return copied;
}

} // namespace Vantrel3D
