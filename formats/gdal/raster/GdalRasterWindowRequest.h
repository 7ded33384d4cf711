#pragma once

namespace Vantrel::Formats::Common::Gdal {

// A pixel window of a raster and the size to read it at. Coordinates are
// full-resolution pixels, (0, 0) the upper-left corner of the raster.
// Filled field by field by other libraries: keep the field order.
struct GdalRasterWindowRequest {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int outputWidth = 0; // below 1: the window width
    int outputHeight = 0; // below 1: the window height
    // Optional fractional source window; used only when x1 > x0 and y1 > y0.
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    // -1 full resolution, 0.. an overview of band 1, below -1 automatic.
    int overviewLevel = -1;
};

} // namespace Vantrel::Formats::Common::Gdal
