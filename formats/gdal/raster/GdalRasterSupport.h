#pragma once

#include "core/layers/layers/GisRasterWorldTransform.h"
#include "formats/gdal/raster/GdalOpenReadOnly.h"
#include "formats/gdal/raster/GdalRasterWindowRequest.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <gdal.h>

#include <cstdint>
#include <functional>
#include <vector>

class GDALDataset;
class GDALRasterBand;

namespace Vantrel::Formats::Common::Gdal {
class GdalErrorWatch;
}

// Library-internal helpers shared by the raster and elevation providers.
namespace Vantrel::Formats::Common::Gdal::RasterSupport {

// Largest image or grid a single read produces. Sizes come from callers and
// files; beyond this a read fails instead of asking for gigabytes.
inline constexpr std::int64_t maximumOutputPixels = std::int64_t(16384) * 16384;

inline bool outputTooLarge(int width, int height)
{
    return std::int64_t(width) * std::int64_t(height) > maximumOutputPixels;
}

// Clamped to the raster; empty (every size 0) when the fractional edges are
// not numbers or lie more than a pixel outside the integer window.
GdalRasterWindowRequest normalizeRequest(const GdalRasterWindowRequest& request, int width, int height);

// Source pixels per output pixel of a normalised request.
double requestRatio(const GdalRasterWindowRequest& request);

bool isValidWindow(const GdalRasterWindowRequest& request);

// The memory cache's key of a normalised request read at `level`.
QString cacheKey(const GdalRasterWindowRequest& request, int level);

Core::Layers::Defs::GisRasterWorldTransform toWorldTransform(const double* geoTransform);

void setError(QString* error, const QString& text);

// `text` followed by GDAL's reason when the watch saw a failure: a read of a
// cut or damaged file says which block GDAL could not decode.
QString withGdalReason(const QString& text, const GdalErrorWatch& watch);

// The EPSG code GDAL identifies for the WKT, else 0.
int epsgCodeFromWkt(const QByteArray& wkt);

// The GDAL start-up the providers run when constructed: plug-in and data
// folders, PROJ data and driver registration.
void configureGdalRuntime();

// What both providers take from a dataset when they open it.
struct DatasetDescription {
    QString driverName;
    QString projectionWkt;
    int epsgCode = 0;
    double geoTransform[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    bool hasGeoTransform = false;
};
DatasetDescription describeDataset(GDALDataset* dataset);

// openReadOnly() is declared in GdalOpenReadOnly.h, included above.

// Sizes of band 1's overviews in GDAL's order, skipping those GDAL does not return.
QList<QSize> overviewSizes(GDALDataset* dataset, int bandCount);

// Version 1, no progress, with the floating-point window when both sizes are positive.
GDALRasterIOExtraArg extraArguments(GDALRIOResampleAlg resampling, double left, double top, double width,
                                    double height);

// Lets GDAL poll `cancelled` from inside the RasterIO call of `args` (between
// rows and chunks); once it returns true the call fails. `cancelled` must
// outlive the call; an empty one changes nothing.
void pollCancel(GDALRasterIOExtraArg& args, const std::function<bool()>& cancelled);

// 4 when band 4 is alpha, else 3, never more than the band count.
int colourBandCount(GDALDataset* dataset);

// Low and high ends of the linear stretch of a non-8-bit band.
struct StretchRange {
    double low = 0.0;
    double high = 255.0;
};
StretchRange stretchRange(GDALRasterBand* band);

// Stretched byte of one float value of band `channel` (1-based; 4 is alpha).
std::uint8_t stretchedByte(float value, int channel, const StretchRange& range);

// A premultiplied ARGB32 image with every byte set to `byte` (0 is
// transparent); null when it is too large or cannot be allocated.
QImage filledImage(int width, int height, std::uint8_t byte);

// Writes 4 bytes (r, g, b, a) per pixel premultiplied into the image, whose
// size the buffer matches. The buffer may be the image's own bits: each pixel
// is read whole before it is written.
void writePremultiplied(QImage& image, const std::uint8_t* rgba);

// A buffer of `count` bytes set to `value`; empty when it cannot be allocated.
std::vector<std::uint8_t> filledBuffer(std::int64_t count, std::uint8_t value);

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
