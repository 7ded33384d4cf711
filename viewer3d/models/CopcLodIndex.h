#pragma once

#include "viewer3d/models/CopcLodNode.h"

#include <vector>

namespace Vantrel3D {

// The camera index of a COPC cloud's nodes, shared read-only.
struct CopcLodIndex {
    std::vector<CopcLodNode> nodes;
    double spacingRatio = 0.0;
};

} // namespace Vantrel3D
