#pragma once

#include "viewer3d/models/PlacedModel.h"

namespace Vantrel3D {

// Flat unit normals per triangle from the placed float positions (second and
// third corners exchanged first when swapCorners is set), then the bounding
// sphere. Throws std::runtime_error(collapseMessage) for a triangle without
// area at float precision.
void finishPlacedTriangles(PlacedModel& model, bool swapCorners, const char* collapseMessage);

} // namespace Vantrel3D
