#include "viewer3d/scene/TerrainDemandSource.h"

namespace Vantrel3D {

// Out of line so that the vtable is emitted once, in this library.
TerrainDemandSource::~TerrainDemandSource() = default;

} // namespace Vantrel3D
