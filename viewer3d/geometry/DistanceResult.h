#pragma once

#include <QString>

namespace Vantrel3D {

struct DistanceResult {
    double horizontal = 0.0;
    // pointHeight of the second point minus that of the first.
    double vertical = 0.0;
    // Straight line between the two positions in ECEF.
    double straight = 0.0;
    // Names the horizontal method.
    QString method;
    bool heightsKnown = false;
};

} // namespace Vantrel3D
