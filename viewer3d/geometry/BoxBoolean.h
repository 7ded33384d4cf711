#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/BoxSolid3D.h"

#include <cstdint>

namespace Vantrel3D {

enum class BoxBooleanOperation : std::int32_t {
    Union = 0,
    Intersection = 1,
    Difference = 2,
};

// No Boolean backend is built into this library; the types only keep the
// signature of booleanBoxSolids stable.
struct BoxBooleanOptions {
};

struct BoxBooleanResult {
};

// Always throws std::runtime_error: the Boolean backend is not available.
VANTREL_VIEWER3D_EXPORT BoxBooleanResult booleanBoxSolids(const BoxSolid3D& first, const BoxSolid3D& second,
    BoxBooleanOperation operation, const BoxBooleanOptions& options);

} // namespace Vantrel3D
