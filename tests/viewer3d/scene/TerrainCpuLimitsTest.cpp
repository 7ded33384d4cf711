#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainCpuLimitGuard.h"
#include "viewer3d/scene/TerrainCpuLimits.h"
#include "viewer3d/scene/TerrainCpuReservation.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

const std::string kCpuLimitsLong =
    "Combined CPU preparation memory limit reached. Reduce terrain resolution or increase the load budget.";
const std::string kCpuLimitsShort = "Combined CPU preparation memory limit reached.";

std::string cpuLimitsError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

SceneOptions cpuLimitsOptions(std::uint64_t load, std::uint64_t geometry)
{
    SceneOptions options;
    options.loadBudgets[1] = load;
    options.loadBudgets[3] = geometry;
    return options;
}

TerrainGrid cpuLimitsGrid(int samples)
{
    TerrainGrid grid;
    grid.width = samples;
    grid.height = 1;
    grid.samples.reserve(samples);
    grid.positions.reserve(std::size_t(samples));
    return grid;
}

} // namespace

TEST(TerrainCpuLimitsTest, SampleBytesCountCapacities)
{
    TerrainGrid grid = cpuLimitsGrid(10);
    TerrainImageryPlacement imagery;
    imagery.pixels.reserve(7);
    const std::uint64_t expected = 4 * std::uint64_t(grid.samples.capacity()) + 16 * 7 + 24 * 10;
    EXPECT_EQ(terrainSampleCpuBytes(grid, imagery), expected);
    EXPECT_EQ(terrainSampleCpuBytes(TerrainGrid{}, TerrainImageryPlacement{}), 0u);
}

TEST(TerrainCpuLimitsTest, CombinedLimitSteps)
{
    const TerrainGrid grid = cpuLimitsGrid(16);
    const TerrainImageryPlacement imagery;
    const std::uint64_t samples = terrainSampleCpuBytes(grid, imagery);
    TerrainMesh mesh;

    // Budget 0 with nothing held: the samples alone fail.
    EXPECT_EQ(cpuLimitsError([&] { checkCombinedCpuLimit(cpuLimitsOptions(0, 1000), 0, grid, imagery, mesh, 0); }),
              kCpuLimitsLong);
    // Held bytes above the budget fail before anything else.
    EXPECT_EQ(cpuLimitsError(
                  [&] { checkCombinedCpuLimit(cpuLimitsOptions(100, 1000), 101, TerrainGrid{}, imagery, mesh, 0); }),
              kCpuLimitsLong);

    // The limit is what remains, capped by the geometry budget.
    checkCombinedCpuLimit(cpuLimitsOptions(10000, 1u << 20), 1000, grid, imagery, mesh, 500);
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, 10000 - 1000 - samples - 500);
    checkCombinedCpuLimit(cpuLimitsOptions(10000, 300), 1000, grid, imagery, mesh, 500);
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, 300u);
    // Transient bytes beyond what remains.
    EXPECT_EQ(cpuLimitsError([&] {
                  checkCombinedCpuLimit(cpuLimitsOptions(10000, 300), 1000, grid, imagery, mesh,
                                        10000 - 1000 - samples + 1);
              }),
              kCpuLimitsLong);
}

TEST(TerrainCpuLimitsTest, ImageryFillingTheBudgetLeavesNoGeometry)
{
    const TerrainGrid grid = cpuLimitsGrid(16);
    const TerrainImageryPlacement imagery;
    TerrainMesh mesh;
    mesh.imagery = QImage(8, 8, QImage::Format_RGBA8888);
    const std::uint64_t image = std::uint64_t(mesh.imagery.sizeInBytes());
    const std::uint64_t load = 200 + terrainSampleCpuBytes(grid, imagery) + image;
    checkCombinedCpuLimit(cpuLimitsOptions(load, 1u << 30), 200, grid, imagery, mesh, 0);
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, 0u);
    // One byte more of imagery fails step 4.
    EXPECT_EQ(cpuLimitsError(
                  [&] { checkCombinedCpuLimit(cpuLimitsOptions(load - 1, 1u << 30), 200, grid, imagery, mesh, 0); }),
              kCpuLimitsLong);
    // Any geometry then fails the last step, with the limit already set.
    mesh.vertices.reserve(1);
    EXPECT_EQ(
        cpuLimitsError([&] { checkCombinedCpuLimit(cpuLimitsOptions(load, 1u << 30), 200, grid, imagery, mesh, 0); }),
        kCpuLimitsShort);
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, 0u);
}

TEST(TerrainCpuLimitsTest, ReservationsLowerAndRestoreTheLimit)
{
    TerrainMesh mesh;
    mesh.vertices.reserve(10);
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    mesh.cpuGeometryLimitBytes = used + 1000;
    {
        TerrainCpuReservation outer(mesh, 600);
        EXPECT_TRUE(outer.granted());
        EXPECT_EQ(mesh.cpuGeometryLimitBytes, used + 400);
        {
            TerrainCpuReservation inner(mesh, 400);
            EXPECT_TRUE(inner.granted());
            EXPECT_EQ(mesh.cpuGeometryLimitBytes, used);
            TerrainCpuReservation refused(mesh, 1);
            EXPECT_FALSE(refused.granted());
            EXPECT_TRUE(mesh.lodIndexOverBudget);
            EXPECT_EQ(mesh.cpuGeometryLimitBytes, used);
        }
        EXPECT_EQ(mesh.cpuGeometryLimitBytes, used + 400);
        outer.end();
        EXPECT_EQ(mesh.cpuGeometryLimitBytes, used + 1000);
        outer.end();
        EXPECT_EQ(mesh.cpuGeometryLimitBytes, used + 1000);
    }
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, used + 1000);

    // Zero bytes: granted at the limit, refused above it.
    mesh.lodIndexOverBudget = false;
    mesh.cpuGeometryLimitBytes = used;
    {
        TerrainCpuReservation zero(mesh, 0);
        EXPECT_TRUE(zero.granted());
        EXPECT_FALSE(mesh.lodIndexOverBudget);
    }
    mesh.cpuGeometryLimitBytes = used - 1;
    {
        TerrainCpuReservation zero(mesh, 0);
        EXPECT_FALSE(zero.granted());
        EXPECT_TRUE(mesh.lodIndexOverBudget);
    }
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, used - 1);
}

TEST(TerrainCpuLimitsTest, LimitGuardWritesTheSavedValueBack)
{
    TerrainMesh mesh;
    {
        TerrainCpuLimitGuard guard(mesh, 77);
        mesh.cpuGeometryLimitBytes = 5;
    }
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, 77u);
}

TEST(TerrainCpuLimitsTest, HierarchyGrowthIsBoundedAndOverflowSafe)
{
    TerrainMesh mesh;
    mesh.lodNodes.reserve(4);
    mesh.lodIndices.reserve(2);
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    mesh.cpuGeometryLimitBytes = used + 92 * 6 + 4 * 3;
    // Only growth beyond the capacities counts.
    EXPECT_TRUE(canGrowTerrainHierarchy(mesh, 4, 2));
    EXPECT_TRUE(canGrowTerrainHierarchy(mesh, 6, 3));
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, 7, 3));
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, 6, 4));
    EXPECT_TRUE(canGrowTerrainHierarchy(mesh, 3, 1));

    mesh.cpuGeometryLimitBytes = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t bigRoots = std::uint64_t{1} << 62;
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, 0, bigRoots));
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, 0, std::numeric_limits<std::uint64_t>::max()));
    // 4 r' + 92 n' past 2^64.
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, 5, bigRoots - 1));
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, std::uint64_t(mesh.lodNodes.max_size()) + 1, 0));
    EXPECT_TRUE(canGrowTerrainHierarchy(mesh, std::uint64_t{1} << 40, std::uint64_t{1} << 60));
    // Over the limit already: nothing may grow.
    mesh.cpuGeometryLimitBytes = used - 1;
    EXPECT_FALSE(canGrowTerrainHierarchy(mesh, 5, 0));
}

TEST(TerrainCpuLimitsTest, ReserveHierarchyTable)
{
    struct Case {
        std::uint64_t nodeCapacity;
        std::uint64_t rootCapacity;
        std::uint64_t nodes;
        std::uint64_t roots;
        // Bytes the limit leaves beyond what the mesh holds.
        std::uint64_t room;
        bool reserved;
        std::uint64_t expectedNodeCapacity;
        std::uint64_t expectedRootCapacity;
    };
    const std::uint64_t plenty = std::uint64_t{1} << 40;
    const Case cases[] = {
        {0, 0, std::uint64_t{1} << 31, 0, plenty, false, 0, 0},
        {0, 0, 0, std::uint64_t{1} << 31, plenty, false, 0, 0},
        {0, 0, 1, 0, plenty, true, 16, 0},
        {8, 2, 8, 2, 0, true, 8, 2},
        {100, 0, 101, 0, plenty, true, 150, 0},
        {100, 0, 200, 5, plenty, true, 200, 5},
        {100, 10, 100, 5, plenty, true, 100, 10},
        // 1.5 x does not fit, the exact count does.
        {100, 0, 101, 0, 92 * 101, true, 101, 0},
        {100, 4, 101, 6, 92 * 101 + 4 * 6, true, 101, 6},
        // Neither fits: nothing changes.
        {100, 0, 101, 0, 92 * 101 - 1, false, 100, 0},
        {0, 0, 0, 3, 4 * 3 - 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        TerrainMesh mesh;
        mesh.lodNodes.reserve(c.nodeCapacity);
        mesh.lodIndices.reserve(c.rootCapacity);
        mesh.cpuGeometryLimitBytes = terrainGeometryCpuBytes(mesh) + c.room;
        SCOPED_TRACE(testing::Message() << c.nodeCapacity << " -> " << c.nodes << ", " << c.rootCapacity << " -> "
                                        << c.roots << ", room " << c.room);
        EXPECT_EQ(reserveTerrainHierarchy(mesh, c.nodes, c.roots), c.reserved);
        EXPECT_EQ(mesh.lodNodes.capacity(), c.expectedNodeCapacity);
        EXPECT_EQ(mesh.lodIndices.capacity(), c.expectedRootCapacity);
    }
}
