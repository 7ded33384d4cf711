#pragma once

#include "viewer3d/geometry/Geodetic.h"

namespace Vantrel3D {

// A point the user measures from or to.
struct MeasurementPoint {
    Geodetic position;
    // Supplied by the caller for vertical differences, metres.
    double pointHeight = 0.0;
    bool pointHeightKnown = false;
};

} // namespace Vantrel3D
