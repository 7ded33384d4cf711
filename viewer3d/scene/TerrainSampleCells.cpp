#include "viewer3d/scene/TerrainSampleCells.h"

#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr const char* kInvalidDimensions = "Invalid terrain sample dimensions";

// Render position (s east, s up, -s north) of one sample.
inline void terrainSamplePosition(const Vec3d& sample, double scale, float& x, float& y, float& z)
{
    x = static_cast<float>(scale * sample.x);
    y = static_cast<float>(scale * sample.z);
    z = static_cast<float>(-scale * sample.y);
}

// Smallest squared length whose square root, rounded as std::sqrt does, is at
// least 1e-20: comparing squares then decides exactly as comparing lengths.
double minimumCrossSquared()
{
    static const double threshold = [] {
        constexpr double minimum = 1e-20;
        double t = minimum * minimum;
        while (std::sqrt(t) < minimum)
            t = std::nextafter(t, std::numeric_limits<double>::infinity());
        for (double lower = std::nextafter(t, 0.0); std::sqrt(lower) >= minimum; lower = std::nextafter(t, 0.0))
            t = lower;
        return t;
    }();
    return threshold;
}

// (b - a) x (c - a) in double from the two edges.
struct EdgeCross {
    double x;
    double y;
    double z;

    double squared() const { return x * x + y * y + z * z; }
};

inline EdgeCross edgeCross(double e1x, double e1y, double e1z, double e2x, double e2y, double e2z)
{
    return {e1y * e2z - e1z * e2y, e1z * e2x - e1x * e2z, e1x * e2y - e1y * e2x};
}

inline EdgeCross triangleCross(const float* a, const float* b, const float* c)
{
    return edgeCross(double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2], double(c[0]) - a[0],
                     double(c[1]) - a[1], double(c[2]) - a[2]);
}

// Finite float coordinates cannot overflow the squared length in double, and
// a non-finite one always makes it infinite or NaN, so "finite and at least
// the threshold" is the whole validity rule.
inline bool crossAccepted(double squared, double threshold)
{
    return squared >= threshold && squared <= std::numeric_limits<double>::max();
}

inline bool terrainTriangleValid(const float* a, const float* b, const float* c, double threshold)
{
    return crossAccepted(triangleCross(a, b, c).squared(), threshold);
}

// One row of render positions, coordinate by coordinate and widened to
// double once per sample, so that the cell loop below runs over plain arrays.
struct RenderRow {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;

    explicit RenderRow(std::size_t width)
        : x(width)
        , y(width)
        , z(width)
    {
    }

    void fill(const Vec3d* samples, std::size_t width, double scale)
    {
        for (std::size_t c = 0; c < width; ++c) {
            float position[3];
            terrainSamplePosition(samples[c], scale, position[0], position[1], position[2]);
            x[c] = position[0];
            y[c] = position[1];
            z[c] = position[2];
        }
    }
};

// Three indices per valid triangle of each cell between two rows.
std::int64_t countRowPairIndices(const RenderRow& upper, const RenderRow& lower, std::size_t width, double threshold)
{
    const double* ux = upper.x.data();
    const double* uy = upper.y.data();
    const double* uz = upper.z.data();
    const double* lx = lower.x.data();
    const double* ly = lower.y.data();
    const double* lz = lower.z.data();
    std::int64_t valid = 0;
    for (std::size_t c = 0; c + 1 < width; ++c) {
        // T1 = (p00, p01, p10), T2 = (p10, p01, p11).
        const double t1 = edgeCross(lx[c] - ux[c], ly[c] - uy[c], lz[c] - uz[c], ux[c + 1] - ux[c],
                                    uy[c + 1] - uy[c], uz[c + 1] - uz[c])
                              .squared();
        const double t2 = edgeCross(lx[c] - ux[c + 1], ly[c] - uy[c + 1], lz[c] - uz[c + 1], lx[c + 1] - ux[c + 1],
                                    ly[c + 1] - uy[c + 1], lz[c + 1] - uz[c + 1])
                              .squared();
        valid += std::int64_t(crossAccepted(t1, threshold)) + std::int64_t(crossAccepted(t2, threshold));
    }
    return 3 * valid;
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
    terrainSamplePosition(grid.positions[index], grid.renderScale, vertex.position[0], vertex.position[1],
                          vertex.position[2]);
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
    const EdgeCross cross = triangleCross(a, b, c);
    const double squared = cross.squared();
    if (!crossAccepted(squared, minimumCrossSquared()))
        return false;
    if (unitNormal) {
        const double length = std::sqrt(squared);
        unitNormal[0] = static_cast<float>(cross.x / length);
        unitNormal[1] = static_cast<float>(cross.y / length);
        unitNormal[2] = static_cast<float>(cross.z / length);
    }
    return true;
}

std::int64_t countValidTerrainSampleIndices(QSize lattice, const TerrainGrid& grid,
                                            const std::function<void()>& progress)
{
    if (!latticeCovered(lattice, grid.width, grid.positions.size()))
        throw std::runtime_error(kInvalidDimensions);
    const std::size_t width = std::size_t(lattice.width());
    const double scale = grid.renderScale;
    const double threshold = minimumCrossSquared();
    RenderRow upper(width);
    RenderRow lower(width);
    const auto row = [&](int r) { return grid.positions.data() + std::size_t(grid.width) * std::size_t(r); };
    upper.fill(row(0), width, scale);
    std::int64_t count = 0;
    for (int r = 0; r + 1 < lattice.height(); ++r) {
        if (progress)
            progress();
        lower.fill(row(r + 1), width, scale);
        count += countRowPairIndices(upper, lower, width, threshold);
        std::swap(upper, lower);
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
    const double threshold = minimumCrossSquared();
    std::int64_t count = 0;
    for (int r = 0; r + 1 < size.height(); ++r) {
        if (progress)
            progress();
        const TerrainVertex* upper = gridVertices.data() + std::size_t(stride) * std::size_t(r);
        const TerrainVertex* lower = upper + stride;
        for (int c = 0; c + 1 < size.width(); ++c) {
            if (terrainTriangleValid(upper[c].position, lower[c].position, upper[c + 1].position, threshold))
                count += 3;
            if (terrainTriangleValid(upper[c + 1].position, lower[c].position, lower[c + 1].position, threshold))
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
