#pragma once

#include "vantrel.viewer3d_export.h"

#include <array>

namespace Vantrel3D {

// Accepts a column-major model-to-ECEF matrix only when it is finite, affine
// and invertible; throws std::runtime_error otherwise.
VANTREL_VIEWER3D_EXPORT void validateEcefModelTransform(const std::array<double, 16>& m);

} // namespace Vantrel3D
