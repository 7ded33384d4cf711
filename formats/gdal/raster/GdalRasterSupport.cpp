#include "formats/gdal/raster/GdalRasterSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"
#include "formats/gdal/common/GdalConfiguration.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace Vantrel::Formats::Common::Gdal::RasterSupport {

namespace {

int clampIndex(int value, int limit)
{
    if (value > limit)
        return limit;
    if (value < 0)
        return 0;
    return value;
}

// Two comparisons only, so NaN passes through unchanged.
double clampEdge(double value, double limit)
{
    if (value > limit)
        return limit;
    if (value < 0.0)
        return 0.0;
    return value;
}

// A fractional axis is used only when its far edge lies beyond the near one;
// then it must be finite and within a pixel of the integer window, or the
// two windows contradict each other and no read can honour both.
bool consistentEdges(double near, double far, int start, int size)
{
    if (!std::isfinite(near) || !std::isfinite(far))
        return false;
    if (!(far > near))
        return true;
    return near >= static_cast<double>(start) - 1.0
           && far <= static_cast<double>(start) + static_cast<double>(size) + 1.0;
}

// GDAL's progress callback of a cancellable read: false stops the read.
int CPL_STDCALL keepReading(double, const char*, void* cancelled)
{
    return (*static_cast<const std::function<bool()>*>(cancelled))() ? FALSE : TRUE;
}

} // namespace

GdalRasterWindowRequest normalizeRequest(const GdalRasterWindowRequest& request, int width, int height)
{
    GdalRasterWindowRequest result = request;
    result.x = clampIndex(request.x, width);
    result.y = clampIndex(request.y, height);
    result.width = clampIndex(request.width, width - result.x);
    result.height = clampIndex(request.height, height - result.y);
    if (result.outputWidth < 1)
        result.outputWidth = result.width;
    if (result.outputHeight < 1)
        result.outputHeight = result.height;
    result.x0 = clampEdge(request.x0, width);
    result.x1 = clampEdge(request.x1, width);
    result.y0 = clampEdge(request.y0, height);
    result.y1 = clampEdge(request.y1, height);
    // An empty result is refused by every reader with its own message.
    if (!consistentEdges(request.x0, request.x1, request.x, request.width)
        || !consistentEdges(request.y0, request.y1, request.y, request.height)) {
        result.width = 0;
        result.height = 0;
        result.outputWidth = 0;
        result.outputHeight = 0;
    }
    return result;
}

double requestRatio(const GdalRasterWindowRequest& r)
{
    double sourceWidth = r.x1 - r.x0;
    double sourceHeight = r.y1 - r.y0;
    if (!(sourceWidth > 0.0))
        sourceWidth = r.width;
    if (!(sourceHeight > 0.0))
        sourceHeight = r.height;
    return std::max(sourceWidth / r.outputWidth, sourceHeight / r.outputHeight);
}

bool isValidWindow(const GdalRasterWindowRequest& r)
{
    return r.width >= 1 && r.height >= 1 && r.outputWidth >= 1 && r.outputHeight >= 1;
}

QString cacheKey(const GdalRasterWindowRequest& r, int level)
{
    const double xRatio = r.width > 0 ? static_cast<double>(r.outputWidth) / r.width : 0.0;
    const double yRatio = r.height > 0 ? static_cast<double>(r.outputHeight) / r.height : 0.0;
    auto fixed = [](double value) { return QString::number(value, 'f', 4); };
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8;%9;%10;%11;%12;%13")
        .arg(r.x)
        .arg(r.y)
        .arg(r.width)
        .arg(r.height)
        .arg(r.outputWidth)
        .arg(r.outputHeight)
        .arg(level)
        .arg(fixed(r.x0), fixed(r.y0), fixed(r.x1), fixed(r.y1), fixed(xRatio), fixed(yRatio));
}

Core::Layers::Defs::GisRasterWorldTransform toWorldTransform(const double* g)
{
    Core::Layers::Defs::GisRasterWorldTransform t;
    t.pixelSizeX = g[1];
    t.rotationY = g[2];
    t.rotationX = g[4];
    t.pixelSizeY = g[5];
    t.upperLeftCenterX = g[0] + 0.5 * g[1] + 0.5 * g[2];
    t.upperLeftCenterY = g[3] + 0.5 * g[4] + 0.5 * g[5];
    return t;
}

void setError(QString* error, const QString& text)
{
    if (error != nullptr)
        *error = text;
}

QString withGdalReason(const QString& text, const GdalErrorWatch& watch)
{
    if (!watch.failed())
        return text;
    const QString reason = watch.failureReason();
    return reason.isEmpty() ? text : QStringLiteral("%1 %2").arg(text, reason);
}

int epsgCodeFromWkt(const QByteArray& wkt)
{
    OGRSpatialReference reference;
    if (!Core::CoordinateSystems::CoordinateSystemTextGuard::admits(wkt) || reference.importFromWkt(wkt.constData()) != OGRERR_NONE)
        return 0;
    reference.AutoIdentifyEPSG();
    const char* code = reference.GetAuthorityCode(nullptr);
    if (code == nullptr || *code == '\0')
        return 0;
    return QByteArray(code).toInt();
}

void configureGdalRuntime()
{
    configureGdalDriverPath();
    configureGdalData();
    configureProjData();
    registerGdalDrivers();
    GdalReadOnlyScope::wrapVrtDriver();
}

DatasetDescription describeDataset(GDALDataset* dataset)
{
    DatasetDescription description;
    if (GDALDriver* driver = dataset->GetDriver(); driver != nullptr && driver->GetDescription() != nullptr)
        description.driverName = QString::fromUtf8(driver->GetDescription());
    const char* projection = dataset->GetProjectionRef();
    if (projection != nullptr && *projection != '\0') {
        description.projectionWkt = QString::fromUtf8(projection);
        description.epsgCode = epsgCodeFromWkt(QByteArray(projection));
    }
    description.hasGeoTransform = dataset->GetGeoTransform(description.geoTransform) == CE_None;
    return description;
}

QList<QSize> overviewSizes(GDALDataset* dataset, int bandCount)
{
    QList<QSize> sizes;
    GDALRasterBand* band = dataset != nullptr && bandCount >= 1 ? dataset->GetRasterBand(1) : nullptr;
    if (band == nullptr)
        return sizes;
    const int count = band->GetOverviewCount();
    for (int i = 0; i < count; ++i) {
        if (GDALRasterBand* overview = band->GetOverview(i))
            sizes.append(QSize(overview->GetXSize(), overview->GetYSize()));
    }
    return sizes;
}

GDALRasterIOExtraArg extraArguments(GDALRIOResampleAlg resampling, double left, double top, double width,
                                    double height)
{
    GDALRasterIOExtraArg args;
    INIT_RASTERIO_EXTRA_ARG(args);
    args.eResampleAlg = resampling;
    if (width > 0.0 && height > 0.0) {
        args.bFloatingPointWindowValidity = TRUE;
        args.dfXOff = left;
        args.dfYOff = top;
        args.dfXSize = width;
        args.dfYSize = height;
    }
    return args;
}

void pollCancel(GDALRasterIOExtraArg& args, const std::function<bool()>& cancelled)
{
    if (!cancelled)
        return;
    args.pfnProgress = keepReading;
    args.pProgressData = const_cast<std::function<bool()>*>(&cancelled);
}

int colourBandCount(GDALDataset* dataset)
{
    const int bands = dataset->GetRasterCount();
    int count = 3;
    if (bands >= 4) {
        GDALRasterBand* fourth = dataset->GetRasterBand(4);
        if (fourth != nullptr && fourth->GetColorInterpretation() == GCI_AlphaBand)
            count = 4;
    }
    return std::min(count, bands);
}

StretchRange stretchRange(GDALRasterBand* band)
{
    StretchRange range;
    if (band == nullptr || band->GetRasterDataType() == GDT_Byte)
        return range;
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double deviation = 0.0;
    if (band->GetStatistics(TRUE, TRUE, &minimum, &maximum, &mean, &deviation) != CE_None)
        return range;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum))
        return range;
    range.low = minimum;
    range.high = maximum;
    if (std::isfinite(mean) && std::isfinite(deviation) && deviation > 0.0) {
        // Asymmetric on purpose: bright outliers are clipped more gently.
        const double low = std::max(mean - 2.0 * deviation, minimum);
        const double high = std::min(mean + 3.0 * deviation, maximum);
        if (low < high) {
            range.low = low;
            range.high = high;
        }
    }
    return range;
}

std::uint8_t stretchedByte(float value, int channel, const StretchRange& range)
{
    double scaled = 0.0;
    if (channel == 4) {
        scaled = std::round(static_cast<double>(value));
    } else if (std::isfinite(value) && range.low < range.high) {
        scaled = std::round((static_cast<double>(value) - range.low) / (range.high - range.low) * 255.0);
    }
    if (!(scaled > 0.0))
        return 0;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0));
}

QImage filledImage(int width, int height, std::uint8_t byte)
{
    if (width < 1 || height < 1 || outputTooLarge(width, height))
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(0x01010101u * byte);
    return image;
}

void writePremultiplied(QImage& image, const std::uint8_t* rgba)
{
    const int width = image.width();
    const std::uint8_t* source = rgba;
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < width; ++column, source += 4) {
            const unsigned a = source[3];
            auto premultiply = [a](unsigned c) {
                const unsigned t = c * a;
                return (t + (t >> 8) + 128) >> 8;
            };
            line[column] = qRgba(premultiply(source[0]), premultiply(source[1]), premultiply(source[2]), a);
        }
    }
}

std::vector<std::uint8_t> filledBuffer(std::int64_t count, std::uint8_t value)
{
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(count), value);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
