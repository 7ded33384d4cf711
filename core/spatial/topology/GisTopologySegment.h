#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

namespace Vantrel::Core::Topology {

// One edge of a polygon ring moved outwards by the buffer distance.
struct GisTopologySegment {
    Shapes::GisShapePoint start;
    Shapes::GisShapePoint end;
    double normalX = 0.0;
    double normalY = 0.0;
    // False for an edge too short to have a normal.
    bool valid = false;
};

} // namespace Vantrel::Core::Topology
