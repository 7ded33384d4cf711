#include "viewer3d/scene/TerrainCpuReservation.h"

#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

namespace Vantrel3D {

TerrainCpuReservation::TerrainCpuReservation(TerrainMesh& mesh, std::uint64_t bytes)
    : m_mesh(&mesh)
    , m_saved(mesh.cpuGeometryLimitBytes)
    , m_granted(false)
{
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    if (used <= m_saved && bytes <= m_saved - used) {
        m_granted = true;
        mesh.cpuGeometryLimitBytes -= bytes;
    } else {
        mesh.lodIndexOverBudget = true;
    }
}

TerrainCpuReservation::~TerrainCpuReservation()
{
    end();
}

void TerrainCpuReservation::end()
{
    if (m_granted)
        m_mesh->cpuGeometryLimitBytes = m_saved;
    m_granted = false;
}

} // namespace Vantrel3D
