#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <cmath>

namespace Vantrel::Core::Spatial::Detail {

// The emptiness and intersection rules of GisExtent, inline for the
// indexes' inner loops (the GisExtent members are out of line).
inline bool isEmptyExtent(const Shapes::GisExtent& e)
{
    return std::isnan(e.xMin()) || std::isnan(e.yMin()) || std::isnan(e.xMax()) || std::isnan(e.yMax());
}

inline bool extentsIntersect(const Shapes::GisExtent& a, const Shapes::GisExtent& b)
{
    if (isEmptyExtent(a) || isEmptyExtent(b))
        return false;
    return !(a.xMax() < b.xMin() || a.xMin() > b.xMax() || a.yMax() < b.yMin() || a.yMin() > b.yMax());
}

// Closed containment; false when either side is empty.
inline bool extentContains(const Shapes::GisExtent& outer, const Shapes::GisExtent& inner)
{
    if (isEmptyExtent(outer) || isEmptyExtent(inner))
        return false;
    return inner.xMin() >= outer.xMin() && inner.xMax() <= outer.xMax() && inner.yMin() >= outer.yMin()
        && inner.yMax() <= outer.yMax();
}

// Whether a node's box `outer` holds a box below it: an empty box holds
// nothing and is held by every box.
inline bool holdsExtent(const Shapes::GisExtent& outer, const Shapes::GisExtent& inner)
{
    return isEmptyExtent(inner) || extentContains(outer, inner);
}

// The same box: every bound equal, or both empty (empty boxes cannot be told apart).
inline bool sameExtent(const Shapes::GisExtent& a, const Shapes::GisExtent& b)
{
    const bool aEmpty = isEmptyExtent(a);
    if (aEmpty || isEmptyExtent(b))
        return aEmpty && isEmptyExtent(b);
    return a.xMin() == b.xMin() && a.yMin() == b.yMin() && a.xMax() == b.xMax() && a.yMax() == b.yMax();
}

} // namespace Vantrel::Core::Spatial::Detail
