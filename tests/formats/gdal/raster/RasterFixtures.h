#pragma once

#include "formats/gdal/raster/GdalRasterWindowRequest.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gdal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Rasters made with GDAL for the raster tests, and GDAL's own answers
// (gdal_translate, gdalwarp, gdalinfo through the C API) to compare with.
namespace Vantrel::Formats::Tests::Raster {

struct RasterSpec {
    int width = 64;
    int height = 48;
    int bands = 1;
    GDALDataType type = GDT_Byte;
    int epsg = 0; // 0: no projection
    QString projection; // any definition GDAL accepts; used when epsg is 0
    std::optional<std::array<double, 6>> geoTransform = std::array<double, 6>{1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0};
    std::optional<double> noData;
    bool palette = false; // a colour table on band 1 (entry i: i, 255 - i, i / 2, alpha 128 for odd i)
    bool alphaBand = false; // last band is alpha
    QStringList creationOptions;
};

// Value of band `band` (1-based) at column x, row y.
using PixelValue = std::function<double(int band, int x, int y)>;

// A deterministic pattern with a little noise from a seeded generator.
PixelValue patternValues(double scale, unsigned seed = 7);

// Creates the raster with `driver` (GTiff by default) through a MEM dataset;
// false with a test failure when GDAL refuses.
bool createRaster(const QString& path, const RasterSpec& spec, const PixelValue& value,
                  const QString& driver = QStringLiteral("GTiff"));

// Internal overviews (GTiff) or external ones for read-only formats.
bool buildOverviews(const QString& path, const std::vector<int>& factors, const char* resampling = "AVERAGE");

// gdal_translate with `arguments` to a file; false when GDAL fails.
bool translate(const QString& source, const QString& target, const QStringList& arguments);

// gdal_translate -of PNG (with extra arguments) loaded by Qt as premultiplied ARGB32.
QImage pngExport(const QString& source, const QString& folder, const QStringList& extraArguments = {});

// gdal_translate -of MEM -outsize w h -r average: bytes per band, band-major.
std::vector<std::vector<std::uint8_t>> averageReduction(const QString& source, int width, int height);

// gdalwarp -of MEM -t_srs -te -ts -r bilinear (and -dstalpha when asked,
// the alpha band last): bytes per band.
std::vector<std::vector<std::uint8_t>> warpReference(const QString& source, const QString& targetSrs,
                                                     const std::array<double, 4>& extent, int width, int height,
                                                     bool destinationAlpha = false);

// gdalinfo -json.
QJsonObject gdalInfo(const QString& path);

// The EPSG code GDAL identifies in a WKT, 0 when none.
int epsgOfWkt(const QString& wkt);

// The pixel window (x, y, width, height) read at outputWidth × outputHeight
// (0: the window size) from overview `level` (-1 full resolution, -2 chosen).
Common::Gdal::GdalRasterWindowRequest window(int x, int y, int width, int height, int outputWidth = 0,
                                             int outputHeight = 0, int level = -1);

// Largest difference of any channel between two images of the same size;
// -1 when the sizes differ.
int maxChannelDifference(const QImage& a, const QImage& b);

} // namespace Vantrel::Formats::Tests::Raster
