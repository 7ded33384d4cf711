#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

constexpr double kSampleCellsNaN = std::numeric_limits<double>::quiet_NaN();

// A regular lattice: column c lies at east = spacing c, row r at north =
// -spacing r, heights from the callable.
template <typename Height>
TerrainGrid sampleCellsLattice(int width, int height, double spacing, Height heightAt)
{
    TerrainGrid grid;
    grid.width = width;
    grid.height = height;
    grid.renderScale = 1.0;
    grid.positions.reserve(std::size_t(width) * std::size_t(height));
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c)
            grid.positions.push_back({spacing * c, -spacing * r, heightAt(c, r)});
    }
    return grid;
}

TerrainGrid sampleCellsFlat(int width, int height)
{
    return sampleCellsLattice(width, height, 1.0, [](int c, int r) { return 0.25 * c + 0.5 * r; });
}

std::string sampleCellsError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Reference for the cross-check: the cell's triangle under the point found by
// signed areas, its height by area-weighted corners.
double sampleCellsReferenceHeight(const TerrainGrid& grid, double east, double north, int c, int r)
{
    const auto at = [&](int cc, int rr) { return grid.positions[std::size_t(rr) * grid.width + cc]; };
    const Vec3d corners[2][3] = {{at(c, r), at(c, r + 1), at(c + 1, r)},
                                 {at(c + 1, r), at(c, r + 1), at(c + 1, r + 1)}};
    for (const auto& t : corners) {
        const auto area = [](double ax, double ay, double bx, double by, double px, double py) {
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        };
        const double whole = area(t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y);
        const double w0 = area(t[1].x, t[1].y, t[2].x, t[2].y, east, north) / whole;
        const double w1 = area(t[2].x, t[2].y, t[0].x, t[0].y, east, north) / whole;
        const double w2 = area(t[0].x, t[0].y, t[1].x, t[1].y, east, north) / whole;
        if (w0 >= -1e-12 && w1 >= -1e-12 && w2 >= -1e-12)
            return w0 * t[0].z + w1 * t[1].z + w2 * t[2].z;
    }
    return kSampleCellsNaN;
}

bool sampleCellsBruteValid(const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const double p[3][3] = {{a.x, a.z, -a.y}, {b.x, b.z, -b.y}, {c.x, c.z, -c.y}};
    for (const auto& q : p) {
        for (double v : q) {
            if (!std::isfinite(float(v)))
                return false;
        }
    }
    const double u[3] = {double(float(p[1][0])) - float(p[0][0]), double(float(p[1][1])) - float(p[0][1]),
                         double(float(p[1][2])) - float(p[0][2])};
    const double v[3] = {double(float(p[2][0])) - float(p[0][0]), double(float(p[2][1])) - float(p[0][1]),
                         double(float(p[2][2])) - float(p[0][2])};
    const double n = std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
    return n >= 1e-20;
}

} // namespace

TEST(TerrainSampleCellsTest, VertexFromSampleUsesRenderFrameAndImagery)
{
    TerrainGrid grid = sampleCellsLattice(3, 2, 10.0, [](int c, int r) { return 100.0 + c + 10 * r; });
    grid.renderScale = 0.5;
    TerrainImageryPlacement imagery;
    imagery.rect = QRect(10, 20, 200, 100);
    imagery.stride = 3;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c)
            imagery.pixels.emplace_back(10 + 50.0 * c, 20 + 25.0 * r);
    }
    const TerrainVertex v = terrainVertexFromSample(grid, imagery, 2, 1);
    EXPECT_FLOAT_EQ(v.position[0], 10.0f);
    EXPECT_FLOAT_EQ(v.position[1], 56.0f);
    EXPECT_FLOAT_EQ(v.position[2], 5.0f);
    EXPECT_FLOAT_EQ(v.normal[1], 1.0f);
    EXPECT_FLOAT_EQ(v.texcoord[0], 0.5f);
    EXPECT_FLOAT_EQ(v.texcoord[1], 0.25f);
    EXPECT_EQ(v.baseColor[0], 0.0f);
    EXPECT_EQ(v.baseColor[1], 0.0f);
    EXPECT_EQ(v.baseColor[2], 0.0f);
    EXPECT_EQ(v.material, 1.0f);
    EXPECT_EQ(v.morphHeightUv[0], 0.0f);
    EXPECT_EQ(v.morphNormal[1], 1.0f);

    // Without an imagery rectangle the positions are not read.
    const TerrainVertex bare = terrainVertexFromSample(grid, TerrainImageryPlacement{}, 1, 0);
    EXPECT_EQ(bare.texcoord[0], -1.0f);
    EXPECT_EQ(bare.texcoord[1], -1.0f);

    EXPECT_THROW(terrainVertexFromSample(grid, imagery, 3, 0), std::out_of_range);
    EXPECT_THROW(terrainVertexFromSample(grid, imagery, 0, -1), std::out_of_range);
    imagery.pixels.resize(4);
    EXPECT_THROW(terrainVertexFromSample(grid, imagery, 2, 1), std::out_of_range);
}

TEST(TerrainSampleCellsTest, TriangleValidityRule)
{
    const float a[3] = {0, 0, 0};
    const float b[3] = {1, 0, 0};
    const float c[3] = {0, 0, 1};
    float normal[3] = {};
    ASSERT_TRUE(validTerrainTriangle(a, c, b, normal));
    EXPECT_FLOAT_EQ(normal[1], 1.0f);
    const float inf[3] = {std::numeric_limits<float>::infinity(), 0, 0};
    const float collinear[3] = {2, 0, 0};
    const float tiny[3] = {0, 0, 1e-22f};
    EXPECT_FALSE(validTerrainTriangle(a, b, inf));
    EXPECT_FALSE(validTerrainTriangle(a, b, collinear));
    EXPECT_FALSE(validTerrainTriangle(a, b, tiny));
    // A cross product that would underflow in float still counts in double.
    const float small1[3] = {1e-10f, 0, 0};
    const float small2[3] = {0, 0, 1e-10f};
    EXPECT_TRUE(validTerrainTriangle(a, small1, small2));

    // Around a cross product length of 1e-20 the rule follows the length
    // computed in double exactly.
    int accepted = 0;
    int refused = 0;
    for (int k = -2000; k <= 2000; ++k) {
        const float edge = std::nextafter(1e-10f, k < 0 ? 0.0f : 1.0f);
        const float scaled = k == 0 ? 1e-10f : edge * (1.0f + float(std::abs(k)) * 1e-7f * (k < 0 ? -1.0f : 1.0f));
        const float p[3] = {scaled, 0, 0};
        const float q[3] = {0, 0, 1e-10f};
        const double length = std::abs(double(scaled) * double(1e-10f));
        const bool expected = std::sqrt(length * length) >= 1e-20;
        EXPECT_EQ(validTerrainTriangle(a, q, p), expected) << k;
        (expected ? accepted : refused)++;
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(TerrainSampleCellsTest, CountsValidIndicesOfLatticeCells)
{
    const auto flat = [](int, int) { return 0.0; };
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(2, 2), sampleCellsLattice(2, 2, 1.0, flat), {}), 6);

    // The centre sample of 3 x 3 is shared by six triangles.
    TerrainGrid holed = sampleCellsFlat(3, 3);
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(3, 3), holed, {}), 24);
    holed.positions[4].z = kSampleCellsNaN;
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(3, 3), holed, {}), 6);

    // p00, p01 and p10 on one line: T1 goes, T2 stays.
    TerrainGrid line = sampleCellsFlat(2, 2);
    line.positions[0] = {0, 0, 0};
    line.positions[2] = {1, -1, 0};
    line.positions[1] = {2, -2, 0};
    line.positions[3] = {3, -1, 0};
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(2, 2), line, {}), 3);

    // Progress once per row of cells and once at the end.
    int calls = 0;
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(4, 5), sampleCellsFlat(4, 5), [&] { ++calls; }), 3 * 4 * 6);
    EXPECT_EQ(calls, 5);

    // A lattice narrower than the grid's stride reads only its own columns.
    TerrainGrid wide = sampleCellsFlat(5, 3);
    wide.positions[4].z = kSampleCellsNaN;
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(4, 3), wide, {}), 2 * 3 * 6);
}

TEST(TerrainSampleCellsTest, RefusesDegenerateDimensions)
{
    const TerrainGrid grid = sampleCellsFlat(4, 4);
    const std::string message = "Invalid terrain sample dimensions";
    int calls = 0;
    const auto count = [&](QSize size, const TerrainGrid& g) {
        return sampleCellsError([&] { countValidTerrainSampleIndices(size, g, [&] { ++calls; }); });
    };
    EXPECT_EQ(count(QSize(1, 4), grid), message);
    EXPECT_EQ(count(QSize(4, 1), grid), message);
    EXPECT_EQ(count(QSize(0, 0), grid), message);
    // Positions that do not cover the lattice are refused before any read.
    EXPECT_EQ(count(QSize(4, 5), grid), message);
    EXPECT_EQ(count(QSize(5, 4), grid), message);
    EXPECT_EQ(calls, 0);

    std::vector<TerrainVertex> vertices(4);
    EXPECT_EQ(sampleCellsError([&] { countValidTerrainGridIndices(QSize(1, 4), vertices, 1, {}); }), message);
    EXPECT_EQ(sampleCellsError([&] { countValidTerrainGridIndices(QSize(2, 3), vertices, 2, {}); }), message);
    EXPECT_EQ(sampleCellsError([&] { countValidTerrainGridIndices(QSize(2, 2), vertices, 1, {}); }), message);
}

TEST(TerrainSampleCellsTest, GridCountMatchesLatticeCount)
{
    TerrainGrid grid = sampleCellsLattice(6, 5, 2.0, [](int c, int r) { return std::sin(c) * 3.0 + r; });
    grid.positions[7].z = kSampleCellsNaN;
    grid.positions[20].x = std::numeric_limits<double>::infinity();
    std::vector<TerrainVertex> vertices;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c)
            vertices.push_back(terrainVertexFromSample(grid, TerrainImageryPlacement{}, c, r));
    }
    int calls = 0;
    const std::int64_t expected = countValidTerrainSampleIndices(QSize(6, 5), grid, {});
    EXPECT_LT(expected, 5 * 4 * 6);
    EXPECT_EQ(countValidTerrainGridIndices(QSize(6, 5), vertices, 6, [&] { ++calls; }), expected);
    EXPECT_EQ(calls, 5);
}

TEST(TerrainSampleCellsTest, HeightInCellTriesTheFirstTriangleFirst)
{
    TerrainGrid grid =
        sampleCellsLattice(2, 2, 1.0, [](int c, int r) { return c == 1 && r == 1 ? 8.0 : 2.0 * c + 4.0 * r; });
    // On the diagonal from (1, 0) to (0, 1): T1's answer, even without p11.
    EXPECT_DOUBLE_EQ(terrainHeightInCell(grid, 0.5, 0.5, 0, 0), 3.0);
    grid.positions[3].z = kSampleCellsNaN;
    EXPECT_DOUBLE_EQ(terrainHeightInCell(grid, 0.5, 0.5, 0, 0), 3.0);
    EXPECT_TRUE(std::isnan(terrainHeightInCell(grid, 0.9, 0.9, 0, 0)));
    EXPECT_DOUBLE_EQ(terrainHeightInCell(grid, 0.1, 0.2, 0, 0), 0.2 + 0.8);

    // p11 folded back over T1: both triangles hold the point, T1 answers.
    TerrainGrid folded = sampleCellsLattice(2, 2, 1.0, [](int, int) { return 0.0; });
    folded.positions[3] = {0.2, -0.2, 50.0};
    EXPECT_DOUBLE_EQ(terrainHeightInCell(folded, 0.3, 0.3, 0, 0), 0.0);

    // Outside the cell range or outside both triangles: NaN.
    EXPECT_TRUE(std::isnan(terrainHeightInCell(grid, 0.5, 0.5, 1, 0)));
    EXPECT_TRUE(std::isnan(terrainHeightInCell(grid, 0.5, 0.5, -1, 0)));
    EXPECT_TRUE(std::isnan(terrainHeightInCell(folded, 0.9, 0.9, 0, 0)));
    // A point just outside by less than the tolerance still counts.
    EXPECT_FALSE(std::isnan(terrainHeightInCell(folded, -1e-9, 0.5, 0, 0)));
}

TEST(TerrainSampleCellsTest, CrossCheckOnRandomLattice)
{
    constexpr int size = 513;
    constexpr double spacing = 2.5;
    std::mt19937_64 random(155);
    std::uniform_real_distribution<double> heights(-40.0, 900.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TerrainGrid grid = sampleCellsLattice(size, size, spacing, [&](int, int) {
        return unit(random) < 0.01 ? kSampleCellsNaN : heights(random);
    });
    grid.renderScale = 1.0 / 700.0;

    std::int64_t brute = 0;
    const auto at = [&](int c, int r) { return grid.positions[std::size_t(r) * size + c]; };
    for (int r = 0; r + 1 < size; ++r) {
        for (int c = 0; c + 1 < size; ++c) {
            Vec3d p00 = at(c, r), p10 = at(c + 1, r), p01 = at(c, r + 1), p11 = at(c + 1, r + 1);
            for (Vec3d* p : {&p00, &p10, &p01, &p11}) {
                p->x *= grid.renderScale;
                p->y *= grid.renderScale;
                p->z *= grid.renderScale;
            }
            brute += sampleCellsBruteValid(p00, p01, p10) ? 3 : 0;
            brute += sampleCellsBruteValid(p10, p01, p11) ? 3 : 0;
        }
    }
    EXPECT_EQ(countValidTerrainSampleIndices(QSize(size, size), grid, {}), brute);

    int compared = 0;
    for (int i = 0; i < 10000; ++i) {
        const double east = unit(random) * spacing * (size - 1);
        const double north = -unit(random) * spacing * (size - 1);
        const int c = std::min(int(east / spacing), size - 2);
        const int r = std::min(int(-north / spacing), size - 2);
        const double expected = sampleCellsReferenceHeight(grid, east, north, c, r);
        const double actual = terrainHeightInCell(grid, east, -north, c, r);
        ASSERT_EQ(std::isnan(expected), std::isnan(actual)) << east << ' ' << north;
        if (!std::isnan(expected)) {
            EXPECT_NEAR(actual, expected, 1e-9);
            ++compared;
        }
    }
    EXPECT_GT(compared, 9000);
}
