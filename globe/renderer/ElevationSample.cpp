#include "globe/renderer/ElevationSample.h"

#include "globe/tiles/Terrarium.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

bool sampleTerrariumHeight(
    const std::vector<std::uint8_t>& pixels, double px, double py, double& heightMetres, double minimumWeight)
{
    if (pixels.size() != 256 * 256 * 4 || !std::isfinite(px) || !std::isfinite(py)) {
        return false;
    }
    const double x0 = std::floor(px);
    const double y0 = std::floor(py);
    const double wx = px - x0;
    const double wy = py - y0;
    const double weights[4] = {(1.0 - wx) * (1.0 - wy), wx * (1.0 - wy), (1.0 - wx) * wy, wx * wy};
    const double xs[2] = {std::clamp(x0, 0.0, 255.0), std::clamp(x0 + 1.0, 0.0, 255.0)};
    const double ys[2] = {std::clamp(y0, 0.0, 255.0), std::clamp(y0 + 1.0, 0.0, 255.0)};
    double sum = 0.0;
    double weight = 0.0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t index = (std::size_t(ys[i / 2]) * 256 + std::size_t(xs[i % 2])) * 4;
        if (pixels[index + 3] > 127) {
            sum += weights[i] * terrariumHeight(pixels[index], pixels[index + 1], pixels[index + 2]);
            weight += weights[i];
        }
    }
    if (weight <= minimumWeight) {
        return false;
    }
    heightMetres = sum / weight;
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
