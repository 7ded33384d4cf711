#pragma once

#include <cstdint>

namespace Vantrel::Core::Shapes {

// Values are the shapefile shape-type codes, so they can be stored and
// exchanged as plain 32-bit integers.
enum class GisShapeType : std::int32_t {
    None = 0,
    Point = 1,
    Polyline = 3,
    Polygon = 5,
};

} // namespace Vantrel::Core::Shapes
