#pragma once

#include "viewer3d/models/CopcNode.h"

namespace Vantrel3D {

// A COPC node with its bounding sphere in the scene's render frame.
struct CopcLodNode {
    CopcNode node;
    float centerX = 0.0f;
    float centerY = 0.0f;
    float centerZ = 0.0f;
    float radius = 0.0f;
};

} // namespace Vantrel3D
