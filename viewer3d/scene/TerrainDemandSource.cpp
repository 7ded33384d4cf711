#include "viewer3d/scene/TerrainDemandSource.h"

#include "viewer3d/scene/TerrainDemandPending.h"

#include <stdexcept>

namespace Vantrel3D {

// Out of line so that the vtable is emitted once, in this library.
TerrainDemandSource::~TerrainDemandSource() = default;

void throwTerrainDemandPending()
{
    throw std::logic_error("Terrain demand reading is not available");
}

} // namespace Vantrel3D
