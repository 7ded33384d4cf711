#include "viewer3d/viewport/TerrainLocalPayload.h"

#include "viewer3d/scene/TerrainLodPaging.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kLocalVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t kLocalCopyChunk = 256;

const std::vector<TerrainVertex>& localArray(const TerrainMesh& mesh, std::uint32_t kind)
{
    return kind == 1 || kind == 2 ? mesh.lodVertices : mesh.vertices;
}

void checkpointBetweenFlagTests(const TerrainDemandTicket& ticket, const std::function<void()>& checkpoint)
{
    ticket.throwIfCancelled();
    if (checkpoint)
        checkpoint();
    ticket.throwIfCancelled();
}

} // namespace

void validateLocalTerrainDemand(const TerrainMesh& mesh, const TerrainDemandTicket& ticket)
{
    ticket.throwIfCancelled();
    if (ticket.identity != mesh.revision || ticket.nodeIndex < 0
        || std::size_t(ticket.nodeIndex) >= mesh.lodNodes.size())
        throw std::runtime_error("Terrain payload revision/patch mismatch");
    const TerrainLodNode& node = mesh.lodNodes[std::size_t(ticket.nodeIndex)];
    std::uint64_t rangeFirst = node.firstVertex;
    std::uint64_t rangeCount = node.vertexCount;
    if (ticket.kind == 1) {
        rangeFirst = node.morphFirst;
        rangeCount = node.morphCount;
    } else if (ticket.kind == 2) {
        rangeFirst = node.coarseFirst;
        rangeCount = node.coarseCount;
    }
    const bool exact = ticket.first == rangeFirst && ticket.count == rangeCount;
    const bool page = terrainLodPageMatches(ticket.kind, rangeFirst, rangeCount, ticket.first, ticket.count);
    // Other kinds are measured against the base range here; the builder
    // refuses them afterwards.
    if (ticket.rect != node.window || !(exact || page) || rangeCount == 0
        || rangeFirst + rangeCount > localArray(mesh, ticket.kind).size())
        throw std::runtime_error("Terrain payload range mismatch");
}

std::vector<TerrainVertex> copyLocalTerrainVertices(const TerrainMesh& mesh, const TerrainDemandTicket& ticket,
                                                    const std::function<void()>& checkpoint)
{
    checkpointBetweenFlagTests(ticket, checkpoint);
    validateLocalTerrainDemand(mesh, ticket);
    const std::vector<TerrainVertex>& source = localArray(mesh, ticket.kind);
    std::vector<TerrainVertex> vertices;
    vertices.reserve(ticket.count);
    const auto begin = source.begin() + std::ptrdiff_t(ticket.first);
    for (std::uint64_t done = 0; done < ticket.count; done += kLocalCopyChunk) {
        checkpointBetweenFlagTests(ticket, checkpoint);
        const std::uint64_t n = std::min<std::uint64_t>(kLocalCopyChunk, ticket.count - done);
        vertices.insert(vertices.end(), begin + std::ptrdiff_t(done), begin + std::ptrdiff_t(done + n));
    }
    checkpointBetweenFlagTests(ticket, checkpoint);
    return vertices;
}

TerrainDemandPayload buildLocalTerrainPayload(const TerrainMesh& mesh, const TerrainDemandTicket& ticket,
                                              std::uint64_t limitBytes)
{
    validateLocalTerrainDemand(mesh, ticket);
    if (ticket.kind > 2)
        throw std::runtime_error("Invalid terrain packet geometry");
    if (std::uint64_t(ticket.count) * kLocalVertexBytes > limitBytes)
        throw std::runtime_error("Terrain packet budget exceeded");
    TerrainDemandPayload payload;
    payload.identity = ticket.identity;
    payload.nodeIndex = ticket.nodeIndex;
    payload.rect = ticket.rect;
    payload.kind = ticket.kind;
    payload.vertices = copyLocalTerrainVertices(mesh, ticket, {});
    if (std::uint64_t(payload.vertices.capacity()) * kLocalVertexBytes > limitBytes)
        throw std::runtime_error("Terrain packet capacity budget exceeded");
    return payload;
}

} // namespace Vantrel3D
