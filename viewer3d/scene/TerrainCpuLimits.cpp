#include "viewer3d/scene/TerrainCpuLimits.h"

#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainImageryPlacement.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNodeBytes = sizeof(TerrainLodNode);
constexpr std::uint64_t kRootBytes = sizeof(std::uint32_t);

static_assert(kNodeBytes == 92, "hierarchy nodes are counted as 92 bytes");

std::uint64_t saturatingBytes(std::uint64_t count, std::uint64_t recordBytes)
{
    return count > kMaxBytes / recordBytes ? kMaxBytes : count * recordBytes;
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    return b > kMaxBytes - a ? kMaxBytes : a + b;
}

[[noreturn]] void throwLoadBudget()
{
    throw std::runtime_error(
        "Combined CPU preparation memory limit reached. Reduce terrain resolution or increase the load budget.");
}

} // namespace

std::uint64_t terrainSampleCpuBytes(const TerrainGrid& grid, const TerrainImageryPlacement& imagery)
{
    std::uint64_t total = saturatingBytes(std::uint64_t(grid.samples.capacity()), 4);
    total = saturatingSum(total, saturatingBytes(imagery.pixels.capacity(), 16));
    return saturatingSum(total, saturatingBytes(grid.positions.capacity(), 24));
}

void checkCombinedCpuLimit(const SceneOptions& options, std::uint64_t heldBytes, const TerrainGrid& grid,
                           const TerrainImageryPlacement& imagery, TerrainMesh& mesh, std::uint64_t transientBytes)
{
    const std::uint64_t load = options.loadBudgets[1];
    const std::uint64_t geometry = options.loadBudgets[3];
    if (heldBytes > load)
        throwLoadBudget();
    const std::uint64_t samples = terrainSampleCpuBytes(grid, imagery);
    if (samples > load - heldBytes)
        throwLoadBudget();
    const std::uint64_t available = std::min(load - heldBytes - samples, load);
    const std::uint64_t image = static_cast<std::uint64_t>(std::max<qsizetype>(mesh.imagery.sizeInBytes(), 0));
    if (transientBytes > available || image > available - transientBytes)
        throwLoadBudget();
    mesh.cpuGeometryLimitBytes = std::min(available - image - transientBytes, geometry);
    if (terrainGeometryCpuBytes(mesh) > mesh.cpuGeometryLimitBytes)
        throw std::runtime_error("Combined CPU preparation memory limit reached.");
}

bool canGrowTerrainHierarchy(const TerrainMesh& mesh, std::uint64_t nodeCapacity, std::uint64_t rootCapacity)
{
    const std::uint64_t nodes = nodeCapacity > mesh.lodNodes.capacity() ? nodeCapacity : 0;
    const std::uint64_t roots = rootCapacity > mesh.lodIndices.capacity() ? rootCapacity : 0;
    if (nodes > mesh.lodNodes.max_size() || roots >= (std::uint64_t{1} << 62))
        return false;
    const std::uint64_t rootBytes = kRootBytes * roots;
    if (nodes > (kMaxBytes - rootBytes) / kNodeBytes)
        return false;
    const std::uint64_t growth = rootBytes + kNodeBytes * nodes;
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    return used <= mesh.cpuGeometryLimitBytes && growth <= mesh.cpuGeometryLimitBytes - used;
}

bool reserveTerrainHierarchy(TerrainMesh& mesh, std::uint64_t nodeCount, std::uint64_t rootCount)
{
    constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 31;
    if (nodeCount >= kCountLimit || rootCount >= kCountLimit)
        return false;
    const std::uint64_t nodeCapacity = mesh.lodNodes.capacity();
    const std::uint64_t rootCapacity = mesh.lodIndices.capacity();
    if (nodeCount <= nodeCapacity && rootCount <= rootCapacity)
        return true;
    std::uint64_t nodeTarget = nodeCapacity;
    if (nodeCount > nodeCapacity)
        nodeTarget = std::max(nodeCount, std::max<std::uint64_t>(nodeCapacity + nodeCapacity / 2, 16));
    const std::uint64_t rootTarget = std::max(rootCount, rootCapacity);
    if (!canGrowTerrainHierarchy(mesh, nodeTarget, rootTarget)) {
        nodeTarget = std::max(nodeCount, nodeCapacity);
        if (!canGrowTerrainHierarchy(mesh, nodeTarget, rootTarget))
            return false;
    }
    mesh.lodNodes.reserve(nodeTarget);
    mesh.lodIndices.reserve(rootTarget);
    return true;
}

std::uint64_t remainingCombinedBudget(std::uint64_t total, std::uint64_t used, std::uint64_t reserved,
                                      std::uint64_t cap)
{
    if (used > total || reserved > total - used)
        throwLoadBudget();
    return std::min(total - used - reserved, cap);
}

void prepareVisibilityIndex(TerrainMesh& mesh, const std::function<void()>& step)
{
    const std::uint64_t estimate = visibilityIndexEstimateBytes(mesh);
    const std::uint64_t geometry = terrainGeometryCpuBytes(mesh);
    const std::uint64_t limit = mesh.cpuGeometryLimitBytes;
    if (geometry > limit || estimate > limit - geometry) {
        throw std::runtime_error("CPU geometry memory limit reached while preparing visibility index. "
                                 "Reduce terrain resolution or load fewer features.");
    }
    auto index = std::make_shared<VisibilityIndex>();
    buildVisibilityIndex(*index, mesh, step);
    if (geometry > limit || index->cpuBytes() > limit - geometry)
        throw std::runtime_error("CPU geometry memory limit reached while preparing visibility index.");
    if (step)
        step();
    mesh.visibilityIndex = std::move(index);
}

} // namespace Vantrel3D
