#pragma once

#include "vantrel.viewer3d_export.h"

#include <array>

namespace Vantrel3D {

// Affine pixel-to-world frame of a raster. Both origins come first, unlike a
// GDAL geotransform (originX, xPerColumn, xPerRow, originY, yPerColumn,
// yPerRow), which must be reordered when it fills a frame. The member list is
// shared with the globe library and must keep its order.
class VANTREL_VIEWER3D_EXPORT RasterFrame {
public:
    // North-up raster of unit pixels.
    RasterFrame();
    RasterFrame(const RasterFrame& other) = default;
    RasterFrame(RasterFrame&& other) noexcept = default;
    RasterFrame& operator=(const RasterFrame& other);
    RasterFrame& operator=(RasterFrame&& other) noexcept;
    ~RasterFrame() = default;

    // World (x, y) to fractional (column, row).
    std::array<double, 2> pixel(double x, double y) const;
    // Fractional (column, row) to world (x, y).
    std::array<double, 2> world(double column, double row) const;

    double originX;
    double originY;
    double xPerColumn;
    double xPerRow;
    double yPerColumn;
    double yPerRow;
};

} // namespace Vantrel3D
