#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

namespace Vantrel::Core::Topology {

// A place where a cutting arc crosses the ring being split.
struct GisTopologySplitPoint {
    Shapes::GisShapePoint point;
    // Edge from ring vertex k to vertex (k + 1) mod n of the opened ring.
    int ringEdge = -1;
    int arcSegment = -1;
    // Distance from the arc's first point along the arc.
    double position = 0.0;
};

} // namespace Vantrel::Core::Topology
