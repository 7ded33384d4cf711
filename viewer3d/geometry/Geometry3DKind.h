#pragma once

#include <cstdint>

namespace Vantrel3D {

// What a Geometry3D holds. Solid exists for the solid-relation workers only;
// the validation and everything behind it refuse it.
enum class Geometry3DKind : std::int32_t {
    Point = 0,
    Polyline = 1,
    Surface = 2,
    Solid = 3,
};

} // namespace Vantrel3D
