#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>

namespace Vantrel3D {

struct TerrainMesh;

// Holds bytes of a temporary buffer against the mesh's CPU geometry limit for
// its lifetime. Granted when the mesh's geometry bytes leave room for them: the
// limit is then lowered by that much and restored to exactly the value this
// reservation saw when it ends, so reservations nest. A refusal only sets the
// mesh's lodIndexOverBudget; the caller gives up the optional work.
class VANTREL_VIEWER3D_EXPORT TerrainCpuReservation {
public:
    TerrainCpuReservation(TerrainMesh& mesh, std::uint64_t bytes);
    ~TerrainCpuReservation();

    TerrainCpuReservation(const TerrainCpuReservation&) = delete;
    TerrainCpuReservation& operator=(const TerrainCpuReservation&) = delete;

    bool granted() const { return m_granted; }
    // Restores the limit now instead of at destruction; idempotent.
    void end();

private:
    TerrainMesh* m_mesh;
    std::uint64_t m_saved;
    bool m_granted;
};

} // namespace Vantrel3D
