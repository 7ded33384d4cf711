#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

namespace Vantrel::Core::Topology::Exact {

// The double epsilon, the engine's threshold for "no length at all".
constexpr double DoubleEpsilon = 2.220446049250313e-16;

// Exact coincidence of x and y; NaN equals nothing.
inline bool samePosition(const Shapes::GisShapePoint& p, const Shapes::GisShapePoint& q)
{
    return p.x() == q.x() && p.y() == q.y();
}

} // namespace Vantrel::Core::Topology::Exact
