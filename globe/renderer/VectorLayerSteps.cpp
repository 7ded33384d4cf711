#include "globe/renderer/VectorLayerSteps.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

std::size_t VectorLayerSteps::pageRow(const std::vector<VectorPageEntry>& table, std::uint64_t vertex)
{
    const auto after = std::upper_bound(table.begin(), table.end(), vertex,
        [](std::uint64_t value, const VectorPageEntry& row) { return value < row.firstVertex; });
    if (after == table.begin()) {
        throw std::out_of_range("Invalid vertex offset");
    }
    const auto row = std::prev(after);
    if (vertex - row->firstVertex >= row->vertexCount) {
        throw std::out_of_range("Invalid vertex offset");
    }
    return static_cast<std::size_t>(row - table.begin());
}

bool VectorLayerSteps::hasFarEnd(std::int8_t kind)
{
    return kind == 1 || kind == -1 || kind == 5 || kind == -5 || kind == 6 || kind == -6;
}

VectorLayerSteps::Vertex VectorLayerSteps::drapedVertex(
    VectorDrape& drape, const Vec3& origin, const Vertex& vertex, bool farEnd, VectorDrapeJournal*& journal)
{
    Vertex result = vertex;
    const Vec3 point = drape.drape(origin, vertex.position, journal);
    result.position = {float(point.x - origin.x), float(point.y - origin.y), float(point.z - origin.z)};
    if (farEnd) {
        const std::array<float, 3> far{vertex.position[0] + vertex.offset[0], vertex.position[1] + vertex.offset[1],
            vertex.position[2] + vertex.offset[2]};
        const Vec3 end = drape.drape(origin, far, journal);
        result.offset = {float(end.x - point.x), float(end.y - point.y), float(end.z - point.z)};
    }
    return result;
}

void VectorLayerSteps::appendCapsule(VectorCpuPages& pages, const std::array<Vertex, 6>& corners,
    std::uint64_t meshVertexCount, const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes)
{
    const std::uint64_t prepared = pages.preparedVertexCount();
    if (prepared > meshVertexCount || meshVertexCount - prepared < 6) {
        throw std::out_of_range("Vector CPU capsule overflow");
    }
    // A compact page keeps the two endpoints and only checks the rest.
    pages.appendPreparedVertices(corners, meshVertexCount, budget, limitBytes);
}

bool VectorLayerSteps::sameVertices(
    const VertexArray& a, std::uint64_t firstA, const VertexArray& b, std::uint64_t firstB, std::uint64_t count)
{
    if (firstA > a.vertexCount || count > a.vertexCount - firstA || firstB > b.vertexCount
        || count > b.vertexCount - firstB) {
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const Vertex va = a.vertexAt(firstA + i);
        const Vertex vb = b.vertexAt(firstB + i);
        if (std::memcmp(&va, &vb, sizeof(Vertex)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
