#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandPayload.h"
#include "viewer3d/scene/TerrainDemandTicket.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// Payloads cut from the mesh's own vertex arrays, for tickets whose vertices
// are still in memory. All failures are std::runtime_error with fixed texts.

// Throws unless the ticket names exactly one node range of the mesh (or one
// page of a paged intermediate range) and is not cancelled.
VANTREL_VIEWER3D_EXPORT void validateLocalTerrainDemand(const TerrainMesh& mesh, const TerrainDemandTicket& ticket);

// The ticket's vertices, copied in chunks of 256 with cancellation tests (and
// the checkpoint, when set) between chunks.
VANTREL_VIEWER3D_EXPORT std::vector<TerrainVertex> copyLocalTerrainVertices(const TerrainMesh& mesh,
                                                                            const TerrainDemandTicket& ticket,
                                                                            const std::function<void()>& checkpoint);

// The payload of the ticket within limitBytes of vertex storage.
VANTREL_VIEWER3D_EXPORT TerrainDemandPayload buildLocalTerrainPayload(const TerrainMesh& mesh,
                                                                      const TerrainDemandTicket& ticket,
                                                                      std::uint64_t limitBytes);

} // namespace Vantrel3D
