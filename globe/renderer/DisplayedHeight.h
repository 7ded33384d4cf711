#pragma once

// The height a narrow-source tile shows at a point, computed on the CPU the
// way "tile.vert.spv" does, for the frame's spike diagnostic.

#include "vantrel.globe_export.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Bilinear Terrarium height of a 256 × 256 RGBA8 tile on texel centres,
// coordinates clamped to 0..1.
VANTREL_GLOBE_EXPORT double bilinearTerrariumHeight(const std::vector<std::uint8_t>& pixels, double u, double v);

// Height shown at fraction (fx, fy) of a colour tile lying at `offset` and
// `scale` inside its elevation tile: the mean of nine bilinear samples one
// texel apart, kept within 1200 m of the nearest-texel height at the tile's
// centre. `pixels` must hold 262,144 bytes.
VANTREL_GLOBE_EXPORT double displayedHeight(const std::vector<std::uint8_t>& pixels, double offsetX, double offsetY,
    double scale, double fx, double fy);

} // namespace Vantrel3D::GlobeRuntime
