#pragma once

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <cmath>

namespace Vantrel::Core::Topology {

// True when a line or polygon has a NaN or infinite vertex.
inline bool hasNonFiniteVertex(const Shapes::GisShape& shape)
{
    const auto check = [](const auto& parts) {
        for (const auto& part : parts) {
            for (const Shapes::GisShapePoint& point : part) {
                if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
                    return true;
            }
        }
        return false;
    };
    if (const auto* polygon = dynamic_cast<const Shapes::GisShapePolygon*>(&shape))
        return check(polygon->parts());
    if (const auto* line = dynamic_cast<const Shapes::GisShapePolyline*>(&shape))
        return check(line->parts());
    return false;
}

} // namespace Vantrel::Core::Topology
