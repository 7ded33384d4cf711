#include "viewer3d/scene/EcefModelTransform.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

void validateEcefModelTransform(const std::array<double, 16>& m)
{
    for (double value : m) {
        if (!std::isfinite(value))
            throw std::runtime_error("Non-finite tile transform");
    }
    const double det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2])
        + m[8] * (m[1] * m[6] - m[5] * m[2]);
    // Exact comparisons on purpose: no tolerance, as callers expect.
    if (m[3] != 0.0 || m[7] != 0.0 || m[11] != 0.0 || m[15] != 1.0 || !std::isfinite(det) || det == 0.0)
        throw std::runtime_error("Tile transform must be nonsingular affine");
}

} // namespace Vantrel3D
