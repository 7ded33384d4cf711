#pragma once

#include "formats/gdal/raster/GdalRasterWindowRequest.h"

namespace Vantrel::Formats::Common::Gdal {

// An integer tile of a raster; valid when the window and output sizes are
// all at least 1 (unlike a request, a key never defaults its output size).
struct GdalRasterTileKey {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    int overviewLevel = -1;

    bool isValid() const { return width >= 1 && height >= 1 && outputWidth >= 1 && outputHeight >= 1; }

    GdalRasterWindowRequest toRequest() const
    {
        GdalRasterWindowRequest request;
        request.x = x;
        request.y = y;
        request.width = width;
        request.height = height;
        request.outputWidth = outputWidth;
        request.outputHeight = outputHeight;
        request.x0 = static_cast<double>(x);
        request.y0 = static_cast<double>(y);
        request.x1 = static_cast<double>(x) + static_cast<double>(width);
        request.y1 = static_cast<double>(y) + static_cast<double>(height);
        request.overviewLevel = overviewLevel;
        return request;
    }
};

} // namespace Vantrel::Formats::Common::Gdal
