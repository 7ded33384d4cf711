#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Numbers outside 0..5 give FindDeleteLoopsResultPolygon.
enum class GisGeometryOperationStyle : std::int32_t {
    GetCrossingsLeftLine = 0,
    GetCrossingsRightLine = 1,
    GetCrossingsIntersectionPoint = 2,
    FindDeleteLoopsValidPolygon = 3,
    FindDeleteLoopsInvalidPolygon = 4,
    FindDeleteLoopsResultPolygon = 5,
};

} // namespace Vantrel::Core::Symbology
