#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/scene/TerrainClearance.h"

#include <limits>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kWindowGridPositionBudget = 0x4000000;
constexpr std::uint64_t kWindowGridIndexBudget = 0x400000;

} // namespace

void VulkanViewport::prepareTerrainQueries()
{
    if (clearanceCurrent(scene.mesh))
        return;
    if (terrainQueryGrid.clearance && terrainQueryGrid.readinessIndex == std::int64_t{scene.revision})
        return;
    auto grid = std::make_shared<TerrainClearance>();
    // A failed build leaves the readiness index alone, so the next call tries again.
    buildTerrainClearance(*grid, scene.mesh, kWindowGridPositionBudget, kWindowGridIndexBudget,
                          std::numeric_limits<std::uint64_t>::max());
    terrainQueryGrid.clearance = std::move(grid);
    terrainQueryGrid.readinessIndex = scene.revision;
}

const TerrainClearance& VulkanViewport::terrainQueries() const
{
    if (clearanceCurrent(scene.mesh))
        return *scene.mesh.clearance;
    if (terrainQueryGrid.clearance)
        return *terrainQueryGrid.clearance;
    static const TerrainClearance empty;
    return empty;
}

QVector3D VulkanViewport::surfacePosition(std::uint64_t index) const
{
    const TerrainMesh& mesh = scene.mesh;
    if (clearanceCurrent(mesh) && index < mesh.clearance->positions.size()) {
        const Vec3f& p = mesh.clearance->positions[index];
        return QVector3D(p.x, p.y, p.z);
    }
    if (index >= mesh.vertices.size())
        throw std::out_of_range("invalid vector subscript");
    const float* p = mesh.vertices[index].position;
    return QVector3D(p[0], p[1], p[2]);
}

std::optional<float> VulkanViewport::profileHeightAt(float x, float z)
{
    prepareTerrainQueries();
    return terrainQueries().heightAt(x, z, scene.mesh);
}

} // namespace Vantrel3D
