#include "viewer3d/scene/TerrainClearance.h"

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VertexBounds.h"
#include "viewer3d/scene/VertexChunkBounds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kCounterBytes = 4096 * sizeof(std::uint64_t);
constexpr std::uint64_t kChunkAndNodesBytes = 124;

// Cell of a coordinate along one axis. Clamped in double first: a huge value
// must not reach the integer conversion.
int clearanceCell(double value, double min, double max)
{
    const double scaled = std::floor((value - min) / (max - min) * TerrainClearance::gridSize);
    if (!(scaled > 0.0)) // also NaN, from an infinite extent
        return 0;
    if (scaled >= TerrainClearance::gridSize - 1)
        return TerrainClearance::gridSize - 1;
    return static_cast<int>(scaled);
}

struct ClearanceCellRange {
    int column0 = 0;
    int column1 = -1;
    int row0 = 0;
    int row1 = -1;
};

// Cells covered by the x-z box of triangle i; none for a triangle with a
// non-finite x or z, which cannot be placed in the grid.
ClearanceCellRange clearanceTriangleCells(const TerrainClearance& clearance, const TerrainMesh& mesh,
                                          std::uint64_t i)
{
    const float* a = mesh.vertices[i].position;
    const float* b = mesh.vertices[i + 1].position;
    const float* c = mesh.vertices[i + 2].position;
    for (const float* p : {a, b, c}) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[2]))
            return {};
    }
    const double x0 = std::min({a[0], b[0], c[0]});
    const double x1 = std::max({a[0], b[0], c[0]});
    const double z0 = std::min({a[2], b[2], c[2]});
    const double z1 = std::max({a[2], b[2], c[2]});
    return {clearanceCell(x0, clearance.minX, clearance.maxX), clearanceCell(x1, clearance.minX, clearance.maxX),
            clearanceCell(z0, clearance.minZ, clearance.maxZ), clearanceCell(z1, clearance.minZ, clearance.maxZ)};
}

// Triangles whose corners are requested ahead of the test: a cell's
// triangles lie in a few separate runs of the vertices, each too short for
// the hardware prefetcher to ramp up. The 72-byte mesh vertices reach
// memory's latency in fewer triangles than the 12-byte copy.
constexpr std::size_t kCopyPrefetchAhead = 96;
constexpr std::size_t kMeshPrefetchAhead = 24;

// Highest surface at (px, pz) over the cell's triangles; corner(i) is vertex
// i's position, prefetch(i) requests triangle i's corners.
template <std::size_t ahead, class Corner, class Prefetch>
std::optional<float> highestInCell(const std::vector<std::uint32_t>& cell, std::uint64_t available, double px,
                                   double pz, const Corner& corner, const Prefetch& prefetch)
{
    std::optional<float> best;
    const std::size_t count = cell.size();
    for (std::size_t k = 0; k < std::min(count, ahead); ++k) {
        if (cell[k] + std::uint64_t{2} < available)
            prefetch(cell[k]);
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (k + ahead < count && cell[k + ahead] + std::uint64_t{2} < available)
            prefetch(cell[k + ahead]);
        const std::uint32_t i = cell[k];
        if (std::uint64_t{i} + 2 >= available)
            continue;
        const Vec3f a = corner(i);
        const Vec3f b = corner(i + 1);
        const Vec3f c = corner(i + 2);
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
        const double det = (az - cz) * (cx - bx) + (ax - cx) * (bz - cz);
        if (!(std::abs(det) >= 1e-22))
            continue;
        const double wa = ((pz - cz) * (cx - bx) + (px - cx) * (bz - cz)) / det;
        if (!(wa >= -1e-7))
            continue;
        const double wb = ((cz - az) * (px - cx) + (pz - cz) * (ax - cx)) / det;
        if (!(wb >= -1e-7) || !(wa + wb <= 1.0000001))
            continue;
        const float h = static_cast<float>(by * wb + ay * wa + (1.0 - wa - wb) * cy);
        if (std::isfinite(h) && (!best || h > *best))
            best = h;
    }
    return best;
}

void resetClearance(TerrainClearance& clearance)
{
    for (std::vector<std::uint32_t>& cell : clearance.grid)
        std::vector<std::uint32_t>().swap(cell);
    std::vector<Vec3f>().swap(clearance.positions);
    std::vector<VertexRangeBounds>().swap(clearance.chunks);
    std::vector<BoundsNode>().swap(clearance.nodes);
    clearance.minX = clearance.maxX = clearance.minZ = clearance.maxZ = 0.0f;
    clearance.valid = false;
    clearance.minHeight = clearance.maxHeight = 0.0f;
    clearance.hasHeightRange = false;
}

std::uint64_t clearanceTerrainCount(const TerrainMesh& mesh)
{
    if (mesh.firstVectorVertex != 0)
        return mesh.firstVectorVertex;
    if (mesh.roadVertexCount == 0 && mesh.buildingVertexCount == 0)
        return mesh.vertices.size();
    return 0;
}

void copyClearancePositions(TerrainClearance& clearance, const TerrainMesh& mesh, std::uint64_t terrainCount,
                            std::uint64_t positionBudget)
{
    if (terrainCount * sizeof(Vec3f) > positionBudget)
        return;
    clearance.positions.reserve(terrainCount);
    if (clearance.positions.capacity() * sizeof(Vec3f) > positionBudget) {
        std::vector<Vec3f>().swap(clearance.positions);
        return;
    }
    for (std::uint64_t i = 0; i < terrainCount; ++i) {
        const float* p = mesh.vertices[i].position;
        clearance.positions.push_back(Vec3f{p[0], p[1], p[2]});
    }
}

void buildClearanceChunks(TerrainClearance& clearance, const TerrainMesh& mesh, std::uint64_t terrainCount,
                          std::uint64_t chunkBudget, std::uint64_t totalBudget)
{
    const std::uint64_t used = clearance.cpuBytes();
    const std::uint64_t budget = std::min(totalBudget > used ? totalBudget - used : 0, chunkBudget);
    if (vertexChunkCount(terrainCount) > budget / kChunkAndNodesBytes)
        return;
    clearance.chunks = vertexChunkBounds(mesh, terrainCount, {});
    buildBoundsHierarchy(clearance.chunks, clearance.nodes, {});
    const std::uint64_t actual = clearance.chunks.capacity() * sizeof(VertexRangeBounds)
        + clearance.nodes.capacity() * sizeof(BoundsNode);
    if (actual > budget) {
        std::vector<VertexRangeBounds>().swap(clearance.chunks);
        std::vector<BoundsNode>().swap(clearance.nodes);
    }
}

// Extent and height range of the terrain vertices; false when the extent has
// no width or no depth.
bool measureClearanceExtent(TerrainClearance& clearance, const TerrainMesh& mesh, std::uint64_t terrainCount)
{
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (std::uint64_t i = 0; i < terrainCount; ++i) {
        const float* p = mesh.vertices[i].position;
        // NaN never wins these comparisons.
        if (p[0] < minX)
            minX = p[0];
        if (p[0] > maxX)
            maxX = p[0];
        if (p[2] < minZ)
            minZ = p[2];
        if (p[2] > maxZ)
            maxZ = p[2];
        if (std::isfinite(p[1])) {
            if (!clearance.hasHeightRange) {
                clearance.minHeight = clearance.maxHeight = p[1];
                clearance.hasHeightRange = true;
            } else {
                clearance.minHeight = std::min(clearance.minHeight, p[1]);
                clearance.maxHeight = std::max(clearance.maxHeight, p[1]);
            }
        }
    }
    clearance.minX = minX;
    clearance.maxX = maxX;
    clearance.minZ = minZ;
    clearance.maxZ = maxZ;
    return maxX > minX && maxZ > minZ;
}

void buildClearanceGrid(TerrainClearance& clearance, const TerrainMesh& mesh, std::uint64_t terrainCount,
                        std::uint64_t totalBudget)
{
    const std::uint64_t used = clearance.cpuBytes();
    if (used > totalBudget || totalBudget - used < kCounterBytes)
        throw std::runtime_error("Terrain query index budget exceeded");
    std::uint64_t remaining = totalBudget - used - kCounterBytes;
    std::vector<std::uint64_t> counts(4096, 0);
    for (std::uint64_t i = 0; i + 2 < terrainCount; i += 3) {
        const ClearanceCellRange cells = clearanceTriangleCells(clearance, mesh, i);
        for (int row = cells.row0; row <= cells.row1; ++row) {
            for (int column = cells.column0; column <= cells.column1; ++column) {
                if (remaining < 4)
                    throw std::runtime_error("Terrain query index budget exceeded");
                remaining -= 4;
                ++counts[static_cast<std::size_t>(row * TerrainClearance::gridSize + column)];
            }
        }
    }
    for (std::size_t cell = 0; cell < counts.size(); ++cell)
        clearance.grid[cell].reserve(counts[cell]);
    if (clearance.cpuBytes() > totalBudget - kCounterBytes)
        throw std::runtime_error("Terrain query capacity budget exceeded");
    for (std::uint64_t i = 0; i + 2 < terrainCount; i += 3) {
        const ClearanceCellRange cells = clearanceTriangleCells(clearance, mesh, i);
        for (int row = cells.row0; row <= cells.row1; ++row) {
            for (int column = cells.column0; column <= cells.column1; ++column)
                clearance.grid[static_cast<std::size_t>(row * TerrainClearance::gridSize + column)].push_back(
                    static_cast<std::uint32_t>(i));
        }
    }
}

} // namespace

std::optional<float> TerrainClearance::heightAt(float x, float z, const TerrainMesh& mesh) const
{
    if (!valid || !std::isfinite(x) || !std::isfinite(z))
        return std::nullopt;
    if (x < minX || x > maxX || z < minZ || z > maxZ)
        return std::nullopt;
    const int column = clearanceCell(x, minX, maxX);
    const int row = clearanceCell(z, minZ, maxZ);
    const std::vector<std::uint32_t>& cell = grid[static_cast<std::size_t>(row * gridSize + column)];
    if (!positions.empty())
        return highestInCell<kCopyPrefetchAhead>(
            cell, positions.size(), x, z, [this](std::uint32_t i) { return positions[i]; },
            [this](std::uint32_t i) {
                __builtin_prefetch(&positions[i]);
                __builtin_prefetch(&positions[i + 2]);
            });
    return highestInCell<kMeshPrefetchAhead>(
        cell, mesh.vertices.size(), x, z,
        [&mesh](std::uint32_t i) {
            const float* p = mesh.vertices[i].position;
            return Vec3f{p[0], p[1], p[2]};
        },
        [&mesh](std::uint32_t i) {
            __builtin_prefetch(&mesh.vertices[i]);
            __builtin_prefetch(&mesh.vertices[i + 1]);
            __builtin_prefetch(&mesh.vertices[i + 2]);
        });
}

std::uint64_t TerrainClearance::cpuBytes() const
{
    std::uint64_t bytes = sizeof(TerrainClearance) + positions.capacity() * sizeof(Vec3f)
        + chunks.capacity() * sizeof(VertexRangeBounds) + nodes.capacity() * sizeof(BoundsNode);
    for (const std::vector<std::uint32_t>& cell : grid)
        bytes += cell.capacity() * sizeof(std::uint32_t);
    return bytes;
}

void buildTerrainClearance(TerrainClearance& clearance, const TerrainMesh& mesh, std::uint64_t positionBudget,
                           std::uint64_t chunkBudget, std::uint64_t totalBudget)
{
    resetClearance(clearance);
    try {
        if (totalBudget < sizeof(TerrainClearance))
            throw std::runtime_error("Terrain query budget exceeded");
        positionBudget = std::min(totalBudget - sizeof(TerrainClearance), positionBudget);
        const std::uint64_t terrainCount = clearanceTerrainCount(mesh);
        if (terrainCount > mesh.vertices.size())
            throw std::runtime_error("Invalid terrain clearance extent");
        if (terrainCount < 3)
            return;
        copyClearancePositions(clearance, mesh, terrainCount, positionBudget);
        if (!clearance.positions.empty())
            buildClearanceChunks(clearance, mesh, terrainCount, chunkBudget, totalBudget);
        if (!measureClearanceExtent(clearance, mesh, terrainCount))
            return;
        clearance.valid = true;
        buildClearanceGrid(clearance, mesh, terrainCount, totalBudget);
    } catch (...) {
        resetClearance(clearance);
        throw;
    }
}

bool clearanceCurrent(const TerrainMesh& mesh)
{
    return mesh.clearance && mesh.clearanceRevision == mesh.revision && !mesh.clearance->positions.empty()
        && mesh.clearance->positions.size() == mesh.firstVectorVertex;
}

} // namespace Vantrel3D
