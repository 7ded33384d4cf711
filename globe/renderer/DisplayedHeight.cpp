#include "globe/renderer/DisplayedHeight.h"

#include "globe/tiles/Terrarium.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int kSize = 256;

double texelHeight(const std::vector<std::uint8_t>& pixels, int x, int y)
{
    x = std::clamp(x, 0, kSize - 1);
    y = std::clamp(y, 0, kSize - 1);
    const std::uint8_t* p = pixels.data() + (std::size_t(y) * kSize + std::size_t(x)) * 4;
    return terrariumHeight(p[0], p[1], p[2]);
}

} // namespace

double bilinearTerrariumHeight(const std::vector<std::uint8_t>& pixels, double u, double v)
{
    const double x = std::clamp(u, 0.0, 1.0) * kSize - 0.5;
    const double y = std::clamp(v, 0.0, 1.0) * kSize - 0.5;
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double tx = x - x0;
    const double ty = y - y0;
    const int ix = int(x0);
    const int iy = int(y0);
    const double top = texelHeight(pixels, ix, iy) * (1.0 - tx) + texelHeight(pixels, ix + 1, iy) * tx;
    const double bottom = texelHeight(pixels, ix, iy + 1) * (1.0 - tx) + texelHeight(pixels, ix + 1, iy + 1) * tx;
    return top * (1.0 - ty) + bottom * ty;
}

double displayedHeight(const std::vector<std::uint8_t>& pixels, double offsetX, double offsetY, double scale,
    double fx, double fy)
{
    const double u = offsetX + scale * fx;
    const double v = offsetY + scale * fy;
    double sum = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            sum += bilinearTerrariumHeight(pixels, u + i / 256.0, v + j / 256.0);
        }
    }
    const double cu = std::clamp(offsetX + scale / 2.0, 0.0, 1.0);
    const double cv = std::clamp(offsetY + scale / 2.0, 0.0, 1.0);
    const double centre = texelHeight(pixels, int(std::floor(cu * kSize)), int(std::floor(cv * kSize)));
    return std::clamp(sum / 9.0, centre - 1200.0, centre + 1200.0);
}

} // namespace Vantrel3D::GlobeRuntime
