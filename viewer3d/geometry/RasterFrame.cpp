#include "viewer3d/geometry/RasterFrame.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

RasterFrame::RasterFrame()
    : originX(0.0)
    , originY(0.0)
    , xPerColumn(1.0)
    , xPerRow(0.0)
    , yPerColumn(0.0)
    , yPerRow(-1.0)
{
}

RasterFrame& RasterFrame::operator=(const RasterFrame& other) = default;
RasterFrame& RasterFrame::operator=(RasterFrame&& other) noexcept = default;

std::array<double, 2> RasterFrame::world(double column, double row) const
{
    return {originX + column * xPerColumn + row * xPerRow, originY + column * yPerColumn + row * yPerRow};
}

std::array<double, 2> RasterFrame::pixel(double x, double y) const
{
    const double det = xPerColumn * yPerRow - xPerRow * yPerColumn;
    if (!std::isfinite(det) || std::abs(det) <= 1e-30) {
        throw std::runtime_error("Raster geotransform is singular.");
    }
    const double dx = x - originX;
    const double dy = y - originY;
    return {(yPerRow * dx - xPerRow * dy) / det, (xPerColumn * dy - yPerColumn * dx) / det};
}

} // namespace Vantrel3D
