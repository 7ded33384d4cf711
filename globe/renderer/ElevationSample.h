#pragma once

// The height of a 256 × 256 Terrarium tile at a texel position, from the
// four texels around it; samples whose alpha is 127 or less do not count.

#include "vantrel.globe_export.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// (px, py) in texels with texel centres at whole numbers. True with the
// weighted mean of the counted samples when their weights sum above 0.999;
// false (height untouched) when a missing sample weighs more than that
// allows or `pixels` is not 262,144 bytes.
// A `minimumWeight` of 0 takes any counted sample, renormalising over them.
VANTREL_GLOBE_EXPORT bool sampleTerrariumHeight(const std::vector<std::uint8_t>& pixels, double px, double py,
    double& heightMetres, double minimumWeight = 0.999);

} // namespace Vantrel3D::GlobeRuntime
