#pragma once

#include "viewer3d/scene/TerrainMesh.h"

#include <cstdint>

namespace Vantrel3D {

// Writes a saved CPU geometry limit back into the mesh when it ends, whatever
// a loading stage left there.
class TerrainCpuLimitGuard {
public:
    TerrainCpuLimitGuard(TerrainMesh& mesh, std::uint64_t saved)
        : m_mesh(&mesh)
        , m_saved(saved)
    {
    }
    ~TerrainCpuLimitGuard() { m_mesh->cpuGeometryLimitBytes = m_saved; }

    TerrainCpuLimitGuard(const TerrainCpuLimitGuard&) = delete;
    TerrainCpuLimitGuard& operator=(const TerrainCpuLimitGuard&) = delete;

private:
    TerrainMesh* m_mesh;
    std::uint64_t m_saved;
};

} // namespace Vantrel3D
