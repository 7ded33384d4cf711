#include "viewer3d/scene/TerrainClearance.h"

#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VertexBounds.h"
#include "viewer3d/scene/VertexChunkBounds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Corner positions read from the mesh's vertices. Each corner is followed by
// the rest of its 72-byte vertex, so 16 bytes from its x stay inside it.
struct MeshCorners {
    const TerrainVertex* vertices = nullptr;
    std::uint64_t size = 0;
    static constexpr bool lastCornerEndsArray = false;

    Vec3f corner(std::uint64_t i) const
    {
        const float* p = vertices[i].position;
        return Vec3f{p[0], p[1], p[2]};
    }
    const float* row(std::uint64_t i) const { return vertices[i].position; }
    void prefetch(std::uint64_t i) const
    {
        __builtin_prefetch(&vertices[i]);
        __builtin_prefetch(&vertices[i + 1]);
        __builtin_prefetch(&vertices[i + 2]);
    }
};

// Corner positions read from the private copy, where a triangle's third
// corner may be the last 12 bytes of the array.
struct CopyCorners {
    const Vec3f* positions = nullptr;
    std::uint64_t size = 0;
    static constexpr bool lastCornerEndsArray = true;

    Vec3f corner(std::uint64_t i) const { return positions[i]; }
    const float* row(std::uint64_t i) const { return &positions[i].x; }
    void prefetch(std::uint64_t i) const
    {
        __builtin_prefetch(&positions[i]);
        __builtin_prefetch(&positions[i + 2]);
    }
};

// The surface of triangle (a, b, c) at (px, pz) raises best when the point
// lies on it. Every height comes from this arithmetic.
void offerTriangle(const Vec3f& a, const Vec3f& b, const Vec3f& c, double px, double pz, std::optional<float>& best)
{
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    const double det = (az - cz) * (cx - bx) + (ax - cx) * (bz - cz);
    if (!(std::abs(det) >= 1e-22))
        return;
    const double wa = ((pz - cz) * (cx - bx) + (px - cx) * (bz - cz)) / det;
    if (!(wa >= -1e-7))
        return;
    const double wb = ((cz - az) * (px - cx) + (pz - cz) * (ax - cx)) / det;
    if (!(wb >= -1e-7) || !(wa + wb <= 1.0000001))
        return;
    const float h = static_cast<float>(by * wb + ay * wa + (1.0 - wa - wb) * cy);
    if (std::isfinite(h) && (!best || h > *best))
        best = h;
}

#if defined(__SSE2__)
// x and z of four corners as two columns. rows[q] points at a corner's x,
// or one float before it when lastCornerBefore (x in lane 1, z in lane 3).
template <bool lastCornerBefore>
void cornerColumns(const float* const (&rows)[4], __m128& x, __m128& z)
{
    const int shift = lastCornerBefore ? 1 : 0;
    const __m128 r0 = _mm_loadu_ps(rows[0] - shift), r1 = _mm_loadu_ps(rows[1] - shift);
    const __m128 r2 = _mm_loadu_ps(rows[2] - shift), r3 = _mm_loadu_ps(rows[3] - shift);
    const __m128 low01 = _mm_unpacklo_ps(r0, r1), high01 = _mm_unpackhi_ps(r0, r1);
    const __m128 low23 = _mm_unpacklo_ps(r2, r3), high23 = _mm_unpackhi_ps(r2, r3);
    if constexpr (lastCornerBefore) {
        x = _mm_movehl_ps(low23, low01);
        z = _mm_movehl_ps(high23, high01);
    } else {
        x = _mm_movelh_ps(low01, low23);
        z = _mm_movelh_ps(high01, high23);
    }
}

// Upper bound of the distance between t1 + t2 computed in single precision
// and the same sum of products of differences computed in double from the
// same floats: 2^-21 (twice the worst relative error) of the term sizes,
// plus a floor for single-precision underflow. Inf or NaN on overflow.
inline __m128 roundingBound(__m128 t1, __m128 t2)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 size = _mm_add_ps(_mm_and_ps(t1, magnitude), _mm_and_ps(t2, magnitude));
    return _mm_mul_ps(_mm_add_ps(size, _mm_set1_ps(0x1p-100f)), _mm_set1_ps(0x1p-21f));
}

// Bit q set unless offerTriangle certainly skips triangle first[q] at
// (px, pz). The weights' numerators and the determinant are computed in
// single precision; with their rounding bounds a triangle is cleared only
// when, for the double-precision values, the sign of the determinant is
// known and a weight is at most -3e-7 or both are non-negative and sum to at
// least 1.000001: well past offerTriangle's -1e-7 and 1.0000001. Inf or NaN
// anywhere keeps the triangle.
template <class Corners>
int mayCover(const Corners& corners, const std::uint32_t* first, __m128 px, __m128 pz)
{
    __m128 ax, az, bx, bz, cx, cz;
    const float* const a[4] = {corners.row(first[0]), corners.row(first[1]), corners.row(first[2]),
                               corners.row(first[3])};
    const float* const b[4] = {corners.row(first[0] + 1), corners.row(first[1] + 1), corners.row(first[2] + 1),
                               corners.row(first[3] + 1)};
    const float* const c[4] = {corners.row(first[0] + 2), corners.row(first[1] + 2), corners.row(first[2] + 2),
                               corners.row(first[3] + 2)};
    cornerColumns<false>(a, ax, az);
    cornerColumns<false>(b, bx, bz);
    cornerColumns<Corners::lastCornerEndsArray>(c, cx, cz);
    const __m128 cxbx = _mm_sub_ps(cx, bx), bzcz = _mm_sub_ps(bz, cz);
    const __m128 axcx = _mm_sub_ps(ax, cx), azcz = _mm_sub_ps(az, cz);
    const __m128 pxcx = _mm_sub_ps(px, cx), pzcz = _mm_sub_ps(pz, cz);
    const __m128 d1 = _mm_mul_ps(azcz, cxbx), d2 = _mm_mul_ps(axcx, bzcz);
    const __m128 a1 = _mm_mul_ps(pzcz, cxbx), a2 = _mm_mul_ps(pxcx, bzcz);
    const __m128 b1 = _mm_mul_ps(pzcz, axcx), b2 = _mm_mul_ps(azcz, pxcx);
    const __m128 det = _mm_add_ps(d1, d2);
    const __m128 detBound = roundingBound(d1, d2);
    const __m128 aBound = roundingBound(a1, a2);
    const __m128 bBound = roundingBound(b1, b2);
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(std::int32_t(0x80000000u)));
    const __m128 detSize = _mm_andnot_ps(sign, det);
    const __m128 detSign = _mm_and_ps(sign, det);
    // Numerators with the determinant's sign taken out.
    const __m128 sa = _mm_xor_ps(_mm_add_ps(a1, a2), detSign);
    const __m128 sb = _mm_xor_ps(_mm_sub_ps(b1, b2), detSign);
    const __m128 detHigh = _mm_add_ps(detSize, detBound);
    const __m128 negativeLimit = _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(3e-7f), detHigh), sign);
    __m128 outside = _mm_or_ps(_mm_cmple_ps(_mm_add_ps(sa, aBound), negativeLimit),
                               _mm_cmple_ps(_mm_add_ps(sb, bBound), negativeLimit));
    const __m128 bothPositive = _mm_and_ps(_mm_cmpge_ps(sa, aBound), _mm_cmpge_ps(sb, bBound));
    const __m128 sumLow = _mm_add_ps(_mm_sub_ps(sa, aBound), _mm_sub_ps(sb, bBound));
    outside = _mm_or_ps(outside,
                        _mm_and_ps(bothPositive, _mm_cmpge_ps(sumLow, _mm_mul_ps(_mm_set1_ps(1.000001f), detHigh))));
    outside = _mm_and_ps(outside, _mm_cmpgt_ps(detSize, detBound));
    return ~_mm_movemask_ps(outside) & 0xf;
}
#endif

// Highest surface at (px, pz) over the cell's triangles, in the cell's
// order. Groups of four are screened first; only the triangles the screen
// keeps (about one per query) reach offerTriangle.
template <std::size_t ahead, class Corners>
std::optional<float> highestInCell(const std::vector<std::uint32_t>& cell, float px, float pz, const Corners& corners)
{
    std::optional<float> best;
    const std::size_t count = cell.size();
    const std::uint64_t available = corners.size;
    const auto prefetch = [&](std::size_t k) {
        if (k < count && cell[k] + std::uint64_t{2} < available)
            corners.prefetch(cell[k]);
    };
    const auto offer = [&](std::size_t k) {
        const std::uint64_t i = cell[k];
        if (i + 2 < available)
            offerTriangle(corners.corner(i), corners.corner(i + 1), corners.corner(i + 2), px, pz, best);
    };
    for (std::size_t k = 0; k < std::min(count, ahead); ++k)
        prefetch(k);
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 x = _mm_set1_ps(px);
    const __m128 z = _mm_set1_ps(pz);
    for (; k + 4 <= count; k += 4) {
        for (std::size_t q = 0; q < 4; ++q)
            prefetch(k + q + ahead);
        const std::uint32_t* four = cell.data() + k;
        if (std::max({four[0], four[1], four[2], four[3]}) + std::uint64_t{2} >= available) {
            for (std::size_t q = 0; q < 4; ++q)
                offer(k + q);
            continue;
        }
        for (int kept = mayCover(corners, four, x, z); kept != 0; kept &= kept - 1)
            offer(k + std::size_t(__builtin_ctz(unsigned(kept))));
    }
#endif
    for (; k < count; ++k) {
        prefetch(k + ahead);
        offer(k);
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
        return highestInCell<kCopyPrefetchAhead>(cell, x, z, CopyCorners{positions.data(), positions.size()});
    return highestInCell<kMeshPrefetchAhead>(cell, x, z, MeshCorners{mesh.vertices.data(), mesh.vertices.size()});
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
