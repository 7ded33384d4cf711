#include "globe/tiles/Terrarium.h"

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

TerrariumHeightRange terrariumHeightRange(const std::vector<std::uint8_t>& rgbaBytes)
{
    TerrariumHeightRange range;
    const std::size_t pixels = rgbaBytes.size() / 4;
    const std::uint8_t* px = rgbaBytes.data();
    for (std::size_t i = 0; i < pixels; ++i, px += 4) {
        const float h = static_cast<float>(terrariumHeight(px[0], px[1], px[2]));
        range.minimum = std::min(range.minimum, h);
        range.maximum = std::max(range.maximum, h);
    }
    return range;
}

} // namespace Vantrel3D::GlobeRuntime
