#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace Vantrel::Analysis::Testing {

struct RasterSpec {
    int width = 0;
    int height = 0;
    std::vector<double> values; // row by row
    bool floatType = false;     // Float32, else Byte
    std::optional<double> noData;
    int epsg = 0; // 0: no coordinate system
    double originX = 500000;
    double originY = 4000000;
    double pixelSize = 10;
};

// Writes a one-band GeoTIFF through GDAL.
void writeRaster(const QString& path, const RasterSpec& spec);

} // namespace Vantrel::Analysis::Testing
