#include "viewer3d/scene/TerrainSampleCells.h"

#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr const char* kInvalidDimensions = "Invalid terrain sample dimensions";

void terrainSamplePosition(const Vec3d& sample, double scale, float* out)
{
    out[0] = static_cast<float>(scale * sample.x);
    out[1] = static_cast<float>(scale * sample.z);
    out[2] = static_cast<float>(-scale * sample.y);
}

// Inlined into the counting loops; validTerrainTriangle exports the same rule.
inline bool terrainTriangleCross(const float* a, const float* b, const float* c, double* cross, double* length)
{
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || !std::isfinite(c[i]))
            return false;
    }
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    cross[0] = e1[1] * e2[2] - e1[2] * e2[1];
    cross[1] = e1[2] * e2[0] - e1[0] * e2[2];
    cross[2] = e1[0] * e2[1] - e1[1] * e2[0];
    *length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    return std::isfinite(*length) && *length >= 1e-20;
}

inline bool terrainTriangleValid(const float* a, const float* b, const float* c)
{
    double cross[3];
    double length = 0.0;
    return terrainTriangleCross(a, b, c, cross, &length);
}

// Three indices per valid triangle of each cell of a row pair.
inline std::int64_t countRowPairIndices(const float* upper, const float* lower, int width)
{
    std::int64_t count = 0;
    for (int c = 0; c + 1 < width; ++c) {
        const float* p00 = upper + 3 * c;
        const float* p10 = p00 + 3;
        const float* p01 = lower + 3 * c;
        const float* p11 = p01 + 3;
        if (terrainTriangleValid(p00, p01, p10))
            count += 3;
        if (terrainTriangleValid(p10, p01, p11))
            count += 3;
    }
    return count;
}

bool latticeCovered(QSize size, std::int64_t stride, std::uint64_t available)
{
    if (size.width() < 2 || size.height() < 2 || stride < size.width())
        return false;
    const std::uint64_t needed =
        std::uint64_t(stride) * std::uint64_t(size.height() - 1) + std::uint64_t(size.width());
    return needed <= available;
}

} // namespace

TerrainVertex terrainVertexFromSample(const TerrainGrid& grid, const TerrainImageryPlacement& imagery, int column,
                                      int row)
{
    if (column < 0 || row < 0 || column >= grid.width || row >= grid.height)
        throw std::out_of_range("Terrain sample outside the lattice");
    const std::uint64_t index = std::uint64_t(grid.width) * std::uint64_t(row) + std::uint64_t(column);
    if (index >= grid.positions.size())
        throw std::out_of_range("Terrain sample outside the lattice");

    TerrainVertex vertex;
    terrainSamplePosition(grid.positions[index], grid.renderScale, vertex.position);
    vertex.normal[0] = 0.0f;
    vertex.normal[1] = 1.0f;
    vertex.normal[2] = 0.0f;
    if (imagery.rect.isEmpty()) {
        vertex.texcoord[0] = -1.0f;
        vertex.texcoord[1] = -1.0f;
    } else {
        if (imagery.stride < 0)
            throw std::out_of_range("Terrain sample outside the lattice");
        const std::uint64_t pixelIndex = std::uint64_t(imagery.stride) * std::uint64_t(row) + std::uint64_t(column);
        if (column >= imagery.stride || pixelIndex >= imagery.pixels.size())
            throw std::out_of_range("Terrain sample outside the lattice");
        const QPointF& pixel = imagery.pixels[pixelIndex];
        vertex.texcoord[0] = static_cast<float>((pixel.x() - imagery.rect.x()) / imagery.rect.width());
        vertex.texcoord[1] = static_cast<float>((pixel.y() - imagery.rect.y()) / imagery.rect.height());
    }
    vertex.baseColor[0] = 0.0f;
    vertex.baseColor[1] = 0.0f;
    vertex.baseColor[2] = 0.0f;
    vertex.material = 1.0f;
    return vertex;
}

bool validTerrainTriangle(const float* a, const float* b, const float* c, float* unitNormal)
{
    double cross[3];
    double length = 0.0;
    if (!terrainTriangleCross(a, b, c, cross, &length))
        return false;
    if (unitNormal) {
        for (int i = 0; i < 3; ++i)
            unitNormal[i] = static_cast<float>(cross[i] / length);
    }
    return true;
}

std::int64_t countValidTerrainSampleIndices(QSize lattice, const TerrainGrid& grid,
                                            const std::function<void()>& progress)
{
    if (!latticeCovered(lattice, grid.width, grid.positions.size()))
        throw std::runtime_error(kInvalidDimensions);
    const int width = lattice.width();
    const double scale = grid.renderScale;
    // Two rows of render positions, each sample converted once.
    std::vector<float> upper(std::size_t(width) * 3);
    std::vector<float> lower(std::size_t(width) * 3);
    const auto fillRow = [&](int row, std::vector<float>& out) {
        const Vec3d* samples = grid.positions.data() + std::size_t(grid.width) * std::size_t(row);
        for (int c = 0; c < width; ++c)
            terrainSamplePosition(samples[c], scale, out.data() + 3 * c);
    };
    fillRow(0, upper);
    std::int64_t count = 0;
    for (int r = 0; r + 1 < lattice.height(); ++r) {
        if (progress)
            progress();
        fillRow(r + 1, lower);
        count += countRowPairIndices(upper.data(), lower.data(), width);
        upper.swap(lower);
    }
    if (progress)
        progress();
    return count;
}

std::int64_t countValidTerrainGridIndices(QSize size, const std::vector<TerrainVertex>& gridVertices, int stride,
                                          const std::function<void()>& progress)
{
    if (!latticeCovered(size, stride, gridVertices.size()))
        throw std::runtime_error(kInvalidDimensions);
    std::int64_t count = 0;
    for (int r = 0; r + 1 < size.height(); ++r) {
        if (progress)
            progress();
        const TerrainVertex* upper = gridVertices.data() + std::size_t(stride) * std::size_t(r);
        const TerrainVertex* lower = upper + stride;
        for (int c = 0; c + 1 < size.width(); ++c) {
            if (terrainTriangleValid(upper[c].position, lower[c].position, upper[c + 1].position))
                count += 3;
            if (terrainTriangleValid(upper[c + 1].position, lower[c].position, lower[c + 1].position))
                count += 3;
        }
    }
    if (progress)
        progress();
    return count;
}

double terrainHeightInCell(const TerrainGrid& grid, double x, double z, int column, int row)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (column < 0 || row < 0 || column >= grid.width - 1 || row >= grid.height - 1)
        return none;
    const std::uint64_t p00 = std::uint64_t(grid.width) * std::uint64_t(row) + std::uint64_t(column);
    const std::uint64_t p01 = p00 + std::uint64_t(grid.width);
    if (p01 + 1 >= grid.positions.size())
        return none;
    const std::uint64_t corners[2][3] = {{p00, p01, p00 + 1}, {p00 + 1, p01, p01 + 1}};
    const double east = x;
    const double north = -z;
    for (const auto& triangle : corners) {
        const Vec3d& a = grid.positions[triangle[0]];
        const Vec3d& b = grid.positions[triangle[1]];
        const Vec3d& d = grid.positions[triangle[2]];
        if (!std::isfinite(a.z) || !std::isfinite(b.z) || !std::isfinite(d.z))
            continue;
        const double det = (d.y - a.y) * (b.x - a.x) - (d.x - a.x) * (b.y - a.y);
        if (std::abs(det) < 1e-15)
            continue;
        const double dx = east - a.x;
        const double dy = north - a.y;
        const double s = (dx * (d.y - a.y) - dy * (d.x - a.x)) / det;
        const double t = (dy * (b.x - a.x) - dx * (b.y - a.y)) / det;
        if (s >= -1e-8 && t >= -1e-8 && s + t <= 1.00000001)
            return (1.0 - s - t) * a.z + s * b.z + t * d.z;
    }
    return none;
}

} // namespace Vantrel3D
