#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainFallbackWalk.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainLodHierarchy.h"
#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vantrel3D;

namespace {

// A lattice terrain cut into leaves the way the loader does it.
struct LodTestTerrain {
    TerrainGrid grid;
    TerrainImageryPlacement imagery;
    TerrainMesh mesh;
    std::vector<std::int32_t> leaves;
};

// Regular lattice, 1 m spacing, row r at north -r; render scale a power of
// two so that render positions are exact floats.
template <typename Height>
TerrainGrid lodTestLattice(int columns, int rows, Height heightAt, double scale = 1.0 / 64.0)
{
    TerrainGrid grid;
    grid.width = columns;
    grid.height = rows;
    grid.renderScale = scale;
    grid.positions.reserve(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            grid.positions.push_back({double(c), -double(r), double(float(heightAt(c, r)))});
    }
    return grid;
}

double lodTestHills(int c, int r)
{
    return 3.0 * std::sin(c * 0.21) + 2.0 * std::cos(r * 0.17) + 0.05 * c * r / 16.0;
}

// Leaf packets of up to 8 x 8 cells, their valid triangles appended to the
// mesh and registered as leaves; the leaf grid holds -1 for an empty packet.
void lodTestBuildLeaves(LodTestTerrain& terrain)
{
    const TerrainGrid& grid = terrain.grid;
    TerrainMesh& mesh = terrain.mesh;
    const int columns = grid.width;
    const int rows = grid.height;
    if (columns >= 2 && rows >= 2)
        mesh.vertices.reserve(std::size_t(countValidTerrainSampleIndices(QSize(columns, rows), grid, {})));
    for (int y = 0; y + 1 < rows; y += 8) {
        for (int x = 0; x + 1 < columns; x += 8) {
            const int x1 = std::min(x + 8, columns - 1);
            const int y1 = std::min(y + 8, rows - 1);
            const int width = x1 - x + 1;
            std::vector<TerrainVertex> packet;
            for (int r = y; r <= y1; ++r) {
                for (int c = x; c <= x1; ++c)
                    packet.push_back(terrainVertexFromSample(grid, terrain.imagery, c, r));
            }
            const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
            const auto triangle = [&](int a, int b, int c) {
                TerrainVertex v[3] = {packet[std::size_t(a)], packet[std::size_t(b)], packet[std::size_t(c)]};
                float normal[3];
                if (!validTerrainTriangle(v[0].position, v[1].position, v[2].position, normal))
                    return;
                for (TerrainVertex& vertex : v) {
                    std::copy(normal, normal + 3, vertex.normal);
                    mesh.vertices.push_back(vertex);
                }
            };
            for (int r = 0; r < y1 - y; ++r) {
                for (int c = 0; c < x1 - x; ++c) {
                    const int p00 = r * width + c;
                    triangle(p00, p00 + width, p00 + 1);
                    triangle(p00 + 1, p00 + width, p00 + width + 1);
                }
            }
            const std::size_t before = mesh.lodNodes.size();
            appendTerrainLodNode(mesh, first, &packet, width, y1 - y + 1, nullptr, {});
            if (mesh.lodNodes.size() > before) {
                mesh.lodNodes.back().window = QRect(x, y, x1 - x, y1 - y);
                terrain.leaves.push_back(static_cast<std::int32_t>(before));
            } else {
                terrain.leaves.push_back(-1);
            }
        }
    }
    mesh.firstVectorVertex = static_cast<std::uint32_t>(mesh.vertices.size());
}

void lodTestBuild(LodTestTerrain& terrain, const LoadControl& control = {})
{
    lodTestBuildLeaves(terrain);
    buildTerrainLodHierarchy(terrain.mesh, terrain.leaves, terrain.grid.width, terrain.grid.height, terrain.grid,
                             terrain.imagery, control);
}

bool lodTestHasFan(const TerrainLodNode& node)
{
    return node.coarseCount != 0 && node.morphCount != 0;
}

// Walks the built hierarchy from its roots and checks that the leaves tile the
// terrain vertices exactly once.
void lodTestExpectTiling(const TerrainMesh& mesh)
{
    TerrainFallbackPlan plan;
    plan.vertexCount = mesh.firstVectorVertex;
    TerrainFallbackWalk walk;
    walk.mesh = &mesh;
    walk.plan = &plan;
    walk.visited.assign(mesh.lodNodes.size(), false);
    walk.protectedNodes.assign(mesh.lodNodes.size(), false);
    for (const std::uint32_t root : mesh.lodIndices)
        visitFallbackNode(walk, std::int32_t(root), false);
    std::sort(walk.leafRanges.begin(), walk.leafRanges.end());
    std::uint64_t next = 0;
    for (const auto& [first, count] : walk.leafRanges) {
        ASSERT_EQ(first, next);
        next += count;
    }
    EXPECT_EQ(next, mesh.firstVectorVertex);
    EXPECT_EQ(plan.coveredVertices, std::accumulate(plan.entries.begin(), plan.entries.end(), std::uint64_t{0},
                                                    [&](std::uint64_t sum, const TerrainFallbackEntry& entry) {
                                                        return sum + entry.count;
                                                    }));
}

void lodTestExpectOrder(const TerrainMesh& mesh)
{
    bool parentSeen = false;
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        const TerrainLodNode& node = mesh.lodNodes[i];
        if (node.hasChildren)
            parentSeen = true;
        else
            EXPECT_FALSE(parentSeen) << "leaf " << i << " after a parent";
        for (const std::int32_t child : node.children)
            EXPECT_LT(child, std::int32_t(i));
    }
}

std::string lodTestError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// A node's coarse fan, looked up by the angle around its centre: the fan's
// triangles turn one way around it.
struct LodTestFan {
    const TerrainVertex* triangles = nullptr;
    std::size_t count = 0;
    double cx = 0.0;
    double cz = 0.0;
    double first = 0.0;
    double sense = 1.0;
    std::vector<double> starts;
};

double lodTestTurn(double angle)
{
    constexpr double full = 6.283185307179586;
    angle = std::fmod(angle, full);
    return angle < 0.0 ? angle + full : angle;
}

LodTestFan lodTestFan(const TerrainMesh& mesh, const TerrainLodNode& node)
{
    LodTestFan fan;
    fan.triangles = mesh.lodVertices.data() + node.coarseFirst;
    fan.count = node.coarseCount / 3;
    fan.cx = fan.triangles[0].position[0];
    fan.cz = fan.triangles[0].position[2];
    const auto angleOf = [&](const TerrainVertex& v) {
        return std::atan2(v.position[2] - fan.cz, v.position[0] - fan.cx);
    };
    fan.first = angleOf(fan.triangles[1]);
    fan.sense = lodTestTurn(angleOf(fan.triangles[4]) - fan.first) < 3.141592653589793 ? 1.0 : -1.0;
    for (std::size_t i = 0; i < fan.count; ++i)
        fan.starts.push_back(i == 0 ? 0.0 : lodTestTurn(fan.sense * (angleOf(fan.triangles[3 * i + 1]) - fan.first)));
    return fan;
}

// Height of the fan at render (x, z); NaN when no fan triangle holds the point.
double lodTestFanHeight(const LodTestFan& fan, double x, double z)
{
    const double angle = lodTestTurn(fan.sense * (std::atan2(z - fan.cz, x - fan.cx) - fan.first));
    const std::size_t found =
        std::size_t(std::upper_bound(fan.starts.begin(), fan.starts.end(), angle) - fan.starts.begin());
    const std::size_t base = found == 0 ? 0 : found - 1;
    for (const std::size_t k : {base, (base + fan.count - 1) % fan.count, (base + 1) % fan.count}) {
        const TerrainVertex* t = fan.triangles + 3 * k;
        const double x0 = t[0].position[0], z0 = t[0].position[2];
        const double e1x = t[1].position[0] - x0, e1z = t[1].position[2] - z0;
        const double e2x = t[2].position[0] - x0, e2z = t[2].position[2] - z0;
        const double det = e1x * e2z - e2x * e1z;
        const double a = ((x - x0) * e2z - e2x * (z - z0)) / det;
        const double b = (e1x * (z - z0) - (x - x0) * e1z) / det;
        if (a >= -1e-9 && b >= -1e-9 && a + b <= 1.0 + 1e-9)
            return t[0].position[1] + a * (double(t[1].position[1]) - t[0].position[1]) +
                   b * (double(t[2].position[1]) - t[0].position[1]);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double lodTestFineHeight(const TerrainGrid& grid, double x, double z)
{
    const double s = grid.renderScale;
    const double east = x / s;
    const double south = z / s;
    const int c = std::clamp(int(std::floor(east)), 0, grid.width - 2);
    const int r = std::clamp(int(std::floor(south)), 0, grid.height - 2);
    return s * terrainHeightInCell(grid, east, south, c, r);
}

} // namespace

TEST(TerrainLodHierarchyTest, TwoByTwoDemGetsTwoParents)
{
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(2, 2, lodTestHills);
    lodTestBuild(terrain);
    const TerrainMesh& mesh = terrain.mesh;
    ASSERT_EQ(mesh.lodNodes.size(), 3u);
    EXPECT_FALSE(mesh.lodNodes[0].hasChildren);
    EXPECT_EQ(mesh.lodNodes[0].vertexCount, 6u);
    EXPECT_EQ(mesh.lodNodes[1].children[0], 0);
    EXPECT_EQ(mesh.lodNodes[2].children[0], 1);
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(mesh.lodNodes[std::size_t(i)].hasChildren);
        EXPECT_EQ(mesh.lodNodes[std::size_t(i)].vertexCount, 6u);
        EXPECT_EQ(mesh.lodNodes[std::size_t(i)].window, QRect(0, 0, 1, 1));
        EXPECT_EQ(mesh.lodNodes[std::size_t(i)].coarseCount, 0u);
    }
    EXPECT_EQ(mesh.lodIndices, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(terrain.leaves.empty());
    EXPECT_EQ(mesh.lodVertexBudgetBytes, mesh.lodVertexLimitBytes);
    lodTestExpectTiling(mesh);
}

TEST(TerrainLodHierarchyTest, DegenerateAndMismatchedLeafGrids)
{
    LodTestTerrain line;
    line.grid = lodTestLattice(1, 9, lodTestHills);
    line.mesh.lodIndices = {4, 5};
    lodTestBuild(line);
    EXPECT_TRUE(line.mesh.lodIndices.empty());
    EXPECT_TRUE(line.mesh.lodNodes.empty());

    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(17, 9, lodTestHills);
    lodTestBuildLeaves(terrain);
    const std::string mismatch = "Terrain hierarchy leaf layout mismatch.";
    std::vector<std::int32_t> shortGrid = {0};
    EXPECT_EQ(lodTestError(
                  [&] { buildTerrainLodHierarchy(terrain.mesh, shortGrid, 17, 9, terrain.grid, terrain.imagery, {}); }),
              mismatch);
    std::vector<std::int32_t> unknown = {0, 7};
    EXPECT_EQ(lodTestError(
                  [&] { buildTerrainLodHierarchy(terrain.mesh, unknown, 17, 9, terrain.grid, terrain.imagery, {}); }),
              mismatch);
    std::vector<std::int32_t> huge;
    EXPECT_EQ(lodTestError([&] {
                  buildTerrainLodHierarchy(terrain.mesh, huge, 400000, 400000, terrain.grid, terrain.imagery, {});
              }),
              "Terrain hierarchy index limit exceeded.");
}

TEST(TerrainLodHierarchyTest, LeavesGetFansMorphsAndErrors)
{
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(17, 17, lodTestHills);
    lodTestBuild(terrain);
    const TerrainMesh& mesh = terrain.mesh;
    // Four leaves, the span-16 parent and the span-32 root over the same window.
    ASSERT_EQ(mesh.lodNodes.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        const TerrainLodNode& leaf = mesh.lodNodes[std::size_t(i)];
        EXPECT_EQ(leaf.vertexCount, 8u * 8u * 6u);
        EXPECT_EQ(leaf.coarseCount, 32u * 3u);
        EXPECT_GT(leaf.morphCount, 0u);
        EXPECT_EQ(leaf.morphFirst, leaf.coarseFirst + leaf.coarseCount);
        EXPECT_GT(leaf.geometricError, 0.0f);
    }
    const TerrainLodNode& parent = mesh.lodNodes[4];
    EXPECT_EQ(parent.coarseCount, 64u * 3u);
    EXPECT_GT(parent.morphCount, 0u);
    EXPECT_EQ(parent.window, QRect(0, 0, 16, 16));
    for (const std::int32_t child : parent.children)
        EXPECT_GE(parent.geometricError, mesh.lodNodes[std::size_t(child)].geometricError);
    const TerrainLodNode& root = mesh.lodNodes[5];
    EXPECT_EQ(root.children[0], 4);
    EXPECT_TRUE(lodTestHasFan(root));
    EXPECT_GT(root.geometricError, parent.geometricError);
    EXPECT_EQ(mesh.lodIndices, std::vector<std::uint32_t>{5});
    EXPECT_EQ(mesh.lodIndexGeneration, 0u);
    // Fan vertices carry the fan's unit normal; morph vertices both surfaces.
    const TerrainVertex& fanVertex = mesh.lodVertices[root.coarseFirst];
    EXPECT_NEAR(std::hypot(fanVertex.normal[0], fanVertex.normal[1], fanVertex.normal[2]), 1.0, 1e-6);
    EXPECT_EQ(fanVertex.material, 1.0f);
    lodTestExpectTiling(mesh);
}

TEST(TerrainLodHierarchyTest, NoDataCellBlocksLeafAndParent)
{
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(17, 17, lodTestHills);
    terrain.grid.positions[3 * 17 + 3].z = std::numeric_limits<double>::quiet_NaN();
    lodTestBuild(terrain);
    const TerrainMesh& mesh = terrain.mesh;
    ASSERT_EQ(mesh.lodNodes.size(), 6u);
    // The sample is shared by six triangles.
    EXPECT_EQ(mesh.lodNodes[0].vertexCount, (128u - 6u) * 3u);
    EXPECT_EQ(mesh.lodNodes[0].coarseCount, 0u);
    EXPECT_EQ(mesh.lodNodes[0].morphCount, 0u);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(lodTestHasFan(mesh.lodNodes[std::size_t(i)]));
    EXPECT_EQ(mesh.lodNodes[4].coarseCount, 0u);
    EXPECT_EQ(mesh.lodNodes[4].morphCount, 0u);
    EXPECT_EQ(mesh.lodNodes[5].coarseCount, 0u);
    EXPECT_EQ(mesh.lodNodes[4].vertexCount, mesh.firstVectorVertex);
    lodTestExpectTiling(mesh);
}

TEST(TerrainLodHierarchyTest, FanOffTheImageryByHalfAPixelIsDropped)
{
    struct Case {
        double distortion;
        bool fans;
    };
    for (const Case& c : {Case{0.0, true}, Case{0.2, true}, Case{2.0, false}}) {
        LodTestTerrain terrain;
        terrain.grid = lodTestLattice(17, 17, lodTestHills);
        terrain.imagery.rect = QRect(0, 0, 170, 170);
        terrain.imagery.stride = 17;
        terrain.mesh.imageryRect = terrain.imagery.rect;
        for (int r = 0; r < 17; ++r) {
            for (int col = 0; col < 17; ++col) {
                // A bump in the middle of every leaf; the fan's planes cannot follow it.
                const double bump = (col % 8 == 4 && r % 8 == 4) ? c.distortion : 0.0;
                terrain.imagery.pixels.emplace_back(10.0 * col + bump, 10.0 * r);
            }
        }
        lodTestBuild(terrain);
        SCOPED_TRACE(c.distortion);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lodTestHasFan(terrain.mesh.lodNodes[std::size_t(i)]), c.fans);
        EXPECT_EQ(terrain.mesh.lodNodes[0].coarseCount != 0, c.fans);
    }
}

TEST(TerrainLodHierarchyTest, TinyLodBudgetKeepsTheHierarchyAtFullDetail)
{
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(41, 33, lodTestHills);
    terrain.mesh.lodVertexLimitBytes = 72 * 10;
    lodTestBuild(terrain);
    const TerrainMesh& mesh = terrain.mesh;
    // 5 x 4 leaves, 3 x 2 parents at span 16, 2 x 1 at 32, one root at 64.
    ASSERT_EQ(mesh.lodNodes.size(), 20u + 6u + 2u + 1u);
    for (const TerrainLodNode& node : mesh.lodNodes) {
        EXPECT_EQ(node.coarseCount, 0u);
        EXPECT_EQ(node.morphCount, 0u);
    }
    EXPECT_TRUE(mesh.lodVertices.empty());
    EXPECT_GT(mesh.lodIndexGeneration, 0u);
    EXPECT_EQ(mesh.lodIndices, std::vector<std::uint32_t>{28});
    lodTestExpectOrder(mesh);
    lodTestExpectTiling(mesh);
}

TEST(TerrainLodHierarchyTest, CpuLimitStopsLevelsAndNodes)
{
    // No room for one more node: the registration fails the load.
    TerrainMesh full;
    TerrainVertex vertex;
    full.vertices.assign(3, vertex);
    full.cpuGeometryLimitBytes = terrainGeometryCpuBytes(full);
    EXPECT_EQ(lodTestError([&] { appendTerrainLodNode(full, 0, nullptr, 0, 0, nullptr, {}); }),
              "Terrain hierarchy memory limit reached. Reduce terrain resolution or increase the CPU geometry budget.");
    // Nothing after the first vertex: no node, no error.
    appendTerrainLodNode(full, 3, nullptr, 0, 0, nullptr, {});
    EXPECT_TRUE(full.lodNodes.empty());

    // Leaves exist, but the leaf grid cannot be held: no roots, one generation.
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(25, 25, lodTestHills);
    lodTestBuildLeaves(terrain);
    terrain.mesh.lodIndices = {1};
    terrain.mesh.cpuGeometryLimitBytes = terrainGeometryCpuBytes(terrain.mesh);
    buildTerrainLodHierarchy(terrain.mesh, terrain.leaves, 25, 25, terrain.grid, terrain.imagery, {});
    EXPECT_TRUE(terrain.mesh.lodIndices.empty());
    EXPECT_EQ(terrain.mesh.lodIndexGeneration, 1u);
    EXPECT_TRUE(terrain.leaves.empty());
    EXPECT_EQ(terrain.mesh.cpuGeometryLimitBytes, terrainGeometryCpuBytes(terrain.mesh));

    // Room for the leaf grid and nodes but no vertex grid: the leaves are the roots.
    LodTestTerrain leavesOnly;
    leavesOnly.grid = lodTestLattice(25, 25, lodTestHills);
    lodTestBuildLeaves(leavesOnly);
    leavesOnly.mesh.lodNodes.reserve(64);
    leavesOnly.mesh.lodIndices.reserve(64);
    const std::uint64_t held = terrainGeometryCpuBytes(leavesOnly.mesh);
    const std::uint64_t room = leavesOnly.leaves.capacity() * 4 + 4 * 4 + 72 * 17 * 17 - 1;
    leavesOnly.mesh.cpuGeometryLimitBytes = held + room;
    buildTerrainLodHierarchy(leavesOnly.mesh, leavesOnly.leaves, 25, 25, leavesOnly.grid, leavesOnly.imagery, {});
    EXPECT_EQ(leavesOnly.mesh.lodIndices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(leavesOnly.mesh.lodIndexGeneration, 1u);
    EXPECT_EQ(leavesOnly.mesh.cpuGeometryLimitBytes, held + room);
    lodTestExpectTiling(leavesOnly.mesh);
}

TEST(TerrainLodHierarchyTest, ReportsProgressAndStopsWhenCancelled)
{
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(33, 33, lodTestHills);
    lodTestBuildLeaves(terrain);
    int reports = 0;
    LoadControl control;
    control.progress = [&](int percent, const QString& text) {
        EXPECT_EQ(percent, 59);
        EXPECT_EQ(text, QStringLiteral("Preparing terrain LOD hierarchy"));
        ++reports;
    };
    control.cancelled = [&] { return reports >= 5; };
    EXPECT_EQ(lodTestError([&] {
                  buildTerrainLodHierarchy(terrain.mesh, terrain.leaves, 33, 33, terrain.grid, terrain.imagery,
                                           control);
              }),
              "Loading cancelled");
    EXPECT_EQ(reports, 5);
}

TEST(TerrainLodHierarchyTest, UnevenLatticeKeepsOrderAndTiling)
{
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(150, 71, lodTestHills);
    // A missing sample on a leaf border and one inside another leaf.
    terrain.grid.positions[8 * 150 + 40].z = std::numeric_limits<double>::quiet_NaN();
    terrain.grid.positions[30 * 150 + 100].z = std::numeric_limits<double>::quiet_NaN();
    lodTestBuild(terrain);
    const TerrainMesh& mesh = terrain.mesh;
    lodTestExpectOrder(mesh);
    lodTestExpectTiling(mesh);
    ASSERT_EQ(mesh.lodIndices.size(), 1u);
    EXPECT_EQ(mesh.lodNodes[mesh.lodIndices[0]].vertexCount, mesh.firstVectorVertex);
    EXPECT_EQ(mesh.lodNodes[mesh.lodIndices[0]].window, QRect(0, 0, 149, 70));
    for (const TerrainLodNode& node : mesh.lodNodes) {
        if (!node.hasChildren || !lodTestHasFan(node))
            continue;
        for (const std::int32_t child : node.children) {
            if (child >= 0) {
                EXPECT_TRUE(lodTestHasFan(mesh.lodNodes[std::size_t(child)]));
                EXPECT_GE(node.geometricError, mesh.lodNodes[std::size_t(child)].geometricError);
            }
        }
    }
}

TEST(TerrainLodHierarchyTest, CoarseSurfacesStayWithinTheirErrors)
{
    constexpr int size = 1025;
    std::mt19937_64 random(156);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> wave(0.004, 0.05);
    struct Wave {
        double kx, kz, phase, amplitude;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 6; ++i)
        waves.push_back({wave(random), wave(random), phase(random), 4.0 + 3.0 * i});
    LodTestTerrain terrain;
    terrain.grid = lodTestLattice(
        size, size,
        [&](int c, int r) {
            double h = 0.0;
            for (const Wave& w : waves)
                h += w.amplitude * std::sin(w.kx * c + w.kz * r + w.phase);
            return h;
        },
        1.0 / 512.0);
    // The whole quadtree of this lattice would need about 1.8 GB of LOD
    // vertices: outside the top-left 128 x 128 cells every leaf misses its
    // centre sample, so the LOD budgets hold the full hierarchy over that
    // corner, up to the span-128 fan.
    for (int r = 4; r < size; r += 8) {
        for (int c = 4; c < size; c += 8) {
            if (r > 128 || c > 128)
                terrain.grid.positions[std::size_t(r) * size + c].z = std::numeric_limits<double>::quiet_NaN();
        }
    }
    lodTestBuild(terrain);
    const TerrainMesh& mesh = terrain.mesh;
    const TerrainGrid& grid = terrain.grid;
    lodTestExpectOrder(mesh);
    lodTestExpectTiling(mesh);
    EXPECT_LE(terrainGeometryCpuBytes(mesh), mesh.cpuGeometryLimitBytes);
    EXPECT_LE(mesh.lodVertices.size() * sizeof(TerrainVertex), mesh.lodVertexLimitBytes);

    // Nodes with a coarse representation, by span.
    std::vector<std::vector<std::size_t>> bySpan(6);
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        const TerrainLodNode& node = mesh.lodNodes[i];
        if (!lodTestHasFan(node))
            continue;
        const int level = std::clamp(int(std::log2(std::max(node.window.width(), 8))) - 3, 0, 5);
        bySpan[std::size_t(level)].push_back(i);
        for (const std::int32_t child : node.children) {
            if (child >= 0)
                EXPECT_GE(node.geometricError, mesh.lodNodes[std::size_t(child)].geometricError) << i;
        }
    }
    for (int level = 0; level < 5; ++level)
        EXPECT_FALSE(bySpan[std::size_t(level)].empty()) << "no fan at span " << (8 << level);

    const double s = grid.renderScale;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    EXPECT_EQ(bySpan[0].size(), 256u);
    EXPECT_EQ(bySpan[4].size(), 1u);
    EXPECT_EQ(mesh.lodIndexGeneration, 0u);
    for (const auto& nodes : bySpan) {
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const TerrainLodNode& node = mesh.lodNodes[nodes[k]];
            const LodTestFan fan = lodTestFan(mesh, node);
            std::vector<LodTestFan> childFans;
            for (const std::int32_t child : node.children) {
                if (child >= 0)
                    childFans.push_back(lodTestFan(mesh, mesh.lodNodes[std::size_t(child)]));
            }
            SCOPED_TRACE(testing::Message() << "node " << nodes[k] << " window " << node.window.x() << ','
                                            << node.window.y() << ' ' << node.window.width());
            int checked = 0;
            for (int i = 0; i < 10000; ++i) {
                const double x = s * (node.window.x() + unit(random) * node.window.width());
                const double z = s * (node.window.y() + unit(random) * node.window.height());
                const double coarse = lodTestFanHeight(fan, x, z);
                const double fine = lodTestFineHeight(grid, x, z);
                if (std::isnan(coarse))
                    continue;
                ASSERT_FALSE(std::isnan(fine));
                ASSERT_LE(std::abs(fine - coarse), double(node.geometricError)) << x << ' ' << z;
                ++checked;
            }
            EXPECT_GT(checked, 9900);

            // Morph corners: the fine height is the source surface's, the
            // morph target the node's own fan.
            for (std::uint32_t m = 0; m < node.morphCount; ++m) {
                const TerrainVertex& v = mesh.lodVertices[node.morphFirst + m];
                const double x = v.position[0];
                const double z = v.position[2];
                double source = std::numeric_limits<double>::quiet_NaN();
                if (!node.hasChildren) {
                    source = lodTestFineHeight(grid, x, z);
                } else {
                    for (const LodTestFan& childFan : childFans) {
                        if (std::isnan(source))
                            source = lodTestFanHeight(childFan, x, z);
                    }
                }
                ASSERT_NEAR(v.position[1], source, 1e-6) << m;
                ASSERT_NEAR(v.morphHeightUv[0], lodTestFanHeight(fan, x, z), 1e-6) << m;
            }
        }
    }
}

TEST(TerrainLodHierarchyTest, LevelBudgetsKeepRoomForHigherLevels)
{
    // Budgets of the levels at spans 16, 32, 64 and 128.
    const std::uint64_t limit = 192ull * 1024 * 1024;
    const std::vector<std::uint64_t> complete = {limit / 6 * 5, limit / 16 * 15, limit / 32 * 31, limit};
    for (const bool holes : {false, true}) {
        LodTestTerrain terrain;
        terrain.grid = lodTestLattice(129, 129, lodTestHills);
        if (holes) {
            // One leaf without a fan in every 64 x 64 quadrant: no complete block anywhere.
            for (const int r : {4, 68}) {
                for (const int c : {4, 68})
                    terrain.grid.positions[std::size_t(r) * 129 + c].z = std::numeric_limits<double>::quiet_NaN();
            }
        }
        lodTestBuildLeaves(terrain);
        std::vector<std::uint64_t> budgets;
        LoadControl control;
        control.progress = [&](int, const QString&) {
            if (budgets.empty() || budgets.back() != terrain.mesh.lodVertexBudgetBytes)
                budgets.push_back(terrain.mesh.lodVertexBudgetBytes);
        };
        buildTerrainLodHierarchy(terrain.mesh, terrain.leaves, 129, 129, terrain.grid, terrain.imagery, control);
        SCOPED_TRACE(holes);
        if (holes) {
            EXPECT_EQ(budgets, (std::vector<std::uint64_t>{limit / 6 * 5, limit}));
        } else {
            EXPECT_EQ(budgets, complete);
        }
        EXPECT_EQ(terrain.mesh.lodIndexGeneration, 0u);
        lodTestExpectOrder(terrain.mesh);
        lodTestExpectTiling(terrain.mesh);
        // The span-128 root has a fan only when everything below it has one.
        const TerrainLodNode& root = terrain.mesh.lodNodes[terrain.mesh.lodIndices.at(0)];
        EXPECT_EQ(root.window, QRect(0, 0, 128, 128));
        EXPECT_EQ(lodTestHasFan(root), !holes);
    }
}

TEST(TerrainLodHierarchyTest, MorphsAreTheSameWhetherTheLodArrayGrowsOrNot)
{
    // Parents morph against their children's fans, read from the array the
    // morph appends to: a reallocation on the way must not change a vertex.
    const auto build = [](std::size_t reserved) {
        LodTestTerrain terrain;
        terrain.grid = lodTestLattice(129, 97, lodTestHills);
        terrain.mesh.lodVertices.reserve(reserved);
        lodTestBuild(terrain);
        return terrain.mesh;
    };
    const TerrainMesh grown = build(0);
    const TerrainMesh roomy = build(grown.lodVertices.size());
    ASSERT_GT(grown.lodVertices.size(), 4096u);
    ASSERT_EQ(grown.lodVertices.size(), roomy.lodVertices.size());
    EXPECT_EQ(std::memcmp(grown.lodVertices.data(), roomy.lodVertices.data(),
                          grown.lodVertices.size() * sizeof(TerrainVertex)),
              0);
    ASSERT_EQ(grown.lodNodes.size(), roomy.lodNodes.size());
    bool parentMorphs = false;
    for (std::size_t i = 0; i < grown.lodNodes.size(); ++i) {
        const TerrainLodNode& a = grown.lodNodes[i];
        const TerrainLodNode& b = roomy.lodNodes[i];
        EXPECT_EQ(a.coarseFirst, b.coarseFirst) << i;
        EXPECT_EQ(a.coarseCount, b.coarseCount) << i;
        EXPECT_EQ(a.morphFirst, b.morphFirst) << i;
        EXPECT_EQ(a.morphCount, b.morphCount) << i;
        EXPECT_EQ(a.geometricError, b.geometricError) << i;
        parentMorphs = parentMorphs || (a.hasChildren && a.morphCount != 0);
    }
    EXPECT_TRUE(parentMorphs);
}
