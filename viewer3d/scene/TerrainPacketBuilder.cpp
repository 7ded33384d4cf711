#include "viewer3d/scene/TerrainPacketBuilder.h"

#include "viewer3d/scene/TerrainSampleCells.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// QRect's own width() can overflow for extreme corners; tickets come from
// outside this file, so measure in 64 bits.
std::int64_t packetSpanWidth(const QRect& r)
{
    return std::int64_t(r.right()) - std::int64_t(r.left()) + 1;
}

std::int64_t packetSpanHeight(const QRect& r)
{
    return std::int64_t(r.bottom()) - std::int64_t(r.top()) + 1;
}

void packetCheck(const std::function<void()>& checkCancelled)
{
    if (checkCancelled)
        checkCancelled();
}

} // namespace

std::uint64_t terrainPacketBytes(const QRect& packet)
{
    const std::int64_t w = packetSpanWidth(packet);
    const std::int64_t h = packetSpanHeight(packet);
    if (w < 1 || h < 1 || w > kTerrainPacketMaxCells || h > kTerrainPacketMaxCells)
        throw std::runtime_error("Invalid terrain packet dimensions");
    const std::uint64_t vertices = std::uint64_t((h + 1) * (w + 1) + 6 * h * w);
    return vertices * sizeof(TerrainVertex);
}

bool faceNormal(const float* p0, const float* p1, const float* p2, float* normal)
{
    return validTerrainTriangle(p0, p1, p2, normal);
}

TerrainVertex noDataTerrainVertex()
{
    TerrainVertex vertex;
    const float none = std::numeric_limits<float>::quiet_NaN();
    vertex.position[0] = vertex.position[1] = vertex.position[2] = none;
    std::fill(std::begin(vertex.normal), std::end(vertex.normal), 0.0f);
    std::fill(std::begin(vertex.texcoord), std::end(vertex.texcoord), 0.0f);
    std::fill(std::begin(vertex.baseColor), std::end(vertex.baseColor), 0.7f);
    vertex.material = 0.0f;
    std::fill(std::begin(vertex.morphHeightUv), std::end(vertex.morphHeightUv), 0.0f);
    vertex.morphNormal[0] = 0.0f;
    vertex.morphNormal[1] = 1.0f;
    vertex.morphNormal[2] = 0.0f;
    return vertex;
}

bool terrainPacketInsideCells(const QSize& lattice, const QRect& packet)
{
    const std::int64_t w = packetSpanWidth(packet);
    const std::int64_t h = packetSpanHeight(packet);
    return lattice.width() >= 2 && lattice.height() >= 2 && packet.left() >= 0 && packet.top() >= 0 && w >= 0
           && h >= 0 && packet.left() + w <= std::int64_t(lattice.width()) - 1
           && packet.top() + h <= std::int64_t(lattice.height()) - 1;
}

TerrainMeshPacket buildTerrainPacket(const QSize& lattice, const QRect& packet,
                                     const std::function<TerrainVertex(int, int)>& vertexAt, std::uint64_t budgetBytes,
                                     const std::function<void()>& checkCancelled)
{
    const std::uint64_t bytes = terrainPacketBytes(packet);
    if (!terrainPacketInsideCells(lattice, packet) || !vertexAt)
        throw std::runtime_error("Terrain packet outside sample lattice");
    if (bytes > budgetBytes)
        throw std::runtime_error("Terrain patch preparation budget exceeded");

    packetCheck(checkCancelled);
    const int w = packet.width();
    const int h = packet.height();
    const int stride = w + 1;
    TerrainMeshPacket result;
    result.window = packet;
    result.gridVertices.reserve(std::size_t(stride) * std::size_t(h + 1));
    for (int r = 0; r <= h; ++r) {
        packetCheck(checkCancelled);
        for (int c = 0; c <= w; ++c)
            result.gridVertices.push_back(vertexAt(packet.x() + c, packet.y() + r));
    }

    // Reserved from the exact count: the same rule decides below.
    const std::int64_t kept = countValidTerrainGridIndices(QSize(stride, h + 1), result.gridVertices, stride,
                                                           checkCancelled);
    result.triangleVertices.reserve(std::size_t(kept));

    const auto appendFlat = [&](const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c) {
        float normal[3];
        if (!faceNormal(a.position, b.position, c.position, normal))
            return;
        for (const TerrainVertex* corner : {&a, &b, &c}) {
            TerrainVertex vertex = *corner;
            std::copy(normal, normal + 3, vertex.normal);
            result.triangleVertices.push_back(vertex);
        }
    };
    for (int r = 0; r < h; ++r) {
        packetCheck(checkCancelled);
        const TerrainVertex* north = result.gridVertices.data() + std::size_t(r) * std::size_t(stride);
        const TerrainVertex* south = north + stride;
        for (int c = 0; c < w; ++c) {
            appendFlat(north[c], south[c], north[c + 1]);
            appendFlat(north[c + 1], south[c], south[c + 1]);
        }
    }
    packetCheck(checkCancelled);
    return result;
}

} // namespace Vantrel3D
