#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamRasterBudget.h"

#include <gdal.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr int kSamStripRows = 64;
constexpr qint64 kSamPixelCheckInterval = 65536;
constexpr qint64 kSamResizedRowBytes = 3024;
constexpr qint64 kSamBytesPerWindowPixel = 17;

[[noreturn]] void samRasterFail(const char* message)
{
    throw std::invalid_argument(message);
}

struct SamDatasetCloser
{
    void operator()(void* dataset) const { GDALClose(dataset); }
};

void samCheck(const SamRaster::Budget* budget)
{
    if (budget)
        budget->check();
}

// Calls read(row0, rows) for each strip of 64 rows of the window, checking the budget first.
template <typename Read>
void samForEachStrip(int height, const SamRaster::Budget* budget, Read read)
{
    for (int row0 = 0; row0 < height; row0 += kSamStripRows) {
        samCheck(budget);
        read(row0, std::min(kSamStripRows, height - row0));
    }
}

} // namespace

AiTileWindow resolveSamWindow(GDALDatasetH dataset, const AiSamRasterOptions& options)
{
    const qint64 w = GDALGetRasterXSize(dataset);
    const qint64 h = GDALGetRasterYSize(dataset);
    AiTileWindow window = options.window.value_or(AiTileWindow{0, 0, 0, 0, static_cast<std::int32_t>(w),
                                                               static_cast<std::int32_t>(h)});
    if (window.x < 0 || window.y < 0 || window.width <= 0 || window.height <= 0
        || qint64(window.x) + window.width > w || qint64(window.y) + window.height > h)
        samRasterFail("SAM3 window is outside the raster.");
    return window;
}

SamPreparedRaster prepareSamRaster(const QString& path, qint64 pixelLimit, const AiSamRasterOptions& options,
                                   const SamRaster::Budget* budget, qint64 firstReserve, qint64 secondReserve)
{
    samCheck(budget);
    if (options.invalidPixelFill < 0 || options.invalidPixelFill > 255)
        samRasterFail("SAM3 invalid pixel fill must be 0..255.");
    if (!std::isfinite(options.minimumValidFraction) || options.minimumValidFraction < 0.0
        || options.minimumValidFraction > 1.0)
        samRasterFail("Invalid SAM3 valid-pixel fraction.");
    const bool ranges = !options.minimums.isEmpty() || !options.maximums.isEmpty();
    if (ranges) {
        if (options.minimums.size() != 3 || options.maximums.size() != 3)
            samRasterFail("SAM3 display ranges require three minimums and maximums.");
        for (int c = 0; c < 3; ++c) {
            const double lo = options.minimums.at(c);
            const double hi = options.maximums.at(c);
            if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || !std::isfinite(hi - lo))
                samRasterFail("Invalid SAM3 display range.");
        }
    }

    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    const std::unique_ptr<void, SamDatasetCloser> dataset(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!dataset)
        samRasterFail("Cannot open SAM3 raster.");
    GDALDatasetH ds = dataset.get();

    SamPreparedRaster out;
    out.window = resolveSamWindow(ds, options);
    const qint64 width = out.window.width;
    const qint64 height = out.window.height;
    if (width > kSamMaximumWindowSide || height > kSamMaximumWindowSide || width * height > pixelLimit)
        samRasterFail("Raster exceeds the SAM3 interactive pixel limit; use a smaller window.");
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.workingBytes = height * kSamResizedRowBytes + firstReserve + width * height * kSamBytesPerWindowPixel
        + secondReserve + kSamPixelTensorBytes;
    if (budget && out.workingBytes > budget->options().workingBufferBytes)
        samRasterFail("SAM3 window exceeds the host working-buffer budget.");

    const int bandCount = GDALGetRasterCount(ds);
    QList<int> bands = options.bands;
    if (bands.isEmpty()) {
        for (const GDALColorInterp colour : {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}) {
            int found = 0;
            for (int b = 1; b <= bandCount && found == 0; ++b) {
                if (GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, b)) == colour)
                    found = b;
            }
            if (found == 0)
                samRasterFail("SAM3 requires RGB color tags or an explicit three-band mapping.");
            bands.append(found);
        }
    }
    if (bands.size() != 3)
        samRasterFail("SAM3 requires exactly three RGB band indices.");
    for (const int b : bands) {
        if (b < 1 || b > bandCount)
            samRasterFail("SAM3 band index is outside the dataset.");
        const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(ds, b));
        if (GDALDataTypeIsComplex(type) || (type != GDT_Byte && !ranges))
            samRasterFail("Non-uint8 SAM3 input requires explicit display ranges; complex bands are unsupported.");
    }

    const qint64 pixels = width * height;
    out.rgb = QByteArray(pixels * 3, '\0');
    out.validity = QByteArray(pixels, '\1');
    char* rgb = out.rgb.data();
    char* valid = out.validity.data();
    const int x0 = out.window.x;
    const int y0 = out.window.y;
    std::vector<double> values(static_cast<std::size_t>(std::min<qint64>(height, kSamStripRows) * width));
    std::vector<unsigned char> mask(values.size());

    for (int c = 0; c < 3; ++c) {
        GDALRasterBandH band = GDALGetRasterBand(ds, bands.at(c));
        const double lo = ranges ? options.minimums.at(c) : 0.0;
        const double span = ranges ? options.maximums.at(c) - lo : 1.0;
        // 8-bit values without display ranges convert to themselves: read them as bytes,
        // which gives the same result as the float path at an eighth of the traffic.
        const bool bytes = !ranges && GDALGetRasterDataType(band) == GDT_Byte;
        samForEachStrip(out.height, budget, [&](int row0, int rows) {
            if (bytes) {
                if (GDALRasterIO(band, GF_Read, x0, y0 + row0, out.width, rows, rgb + qint64(row0) * width * 3 + c,
                                 out.width, rows, GDT_Byte, 3, static_cast<int>(width * 3))
                    != CE_None)
                    samRasterFail("SAM3 raster read failed.");
                for (int r = 0; r < rows; ++r) {
                    if ((row0 + r) % 64 == 0)
                        samCheck(budget);
                }
                return;
            }
            if (GDALRasterIO(band, GF_Read, x0, y0 + row0, out.width, rows, values.data(), out.width, rows,
                             GDT_Float64, 0, 0)
                != CE_None)
                samRasterFail("SAM3 raster read failed.");
            for (int r = 0; r < rows; ++r) {
                if ((row0 + r) % 64 == 0)
                    samCheck(budget);
                const qint64 rowStart = qint64(row0 + r) * width;
                for (qint64 x = 0; x < width; ++x) {
                    double value = values[static_cast<std::size_t>(r * width + x)];
                    if (!std::isfinite(value)) {
                        valid[rowStart + x] = 0;
                        value = 0.0;
                    }
                    double v = value;
                    if (ranges)
                        v = std::clamp((value - lo) / span, 0.0, 1.0) * 255.0;
                    const double byte = std::clamp(std::floor(v + 0.5), 0.0, 255.0);
                    rgb[(rowStart + x) * 3 + c] = static_cast<char>(static_cast<unsigned char>(byte));
                }
            }
        });
        const int flags = GDALGetMaskFlags(band);
        if ((flags & (GMF_ALL_VALID | GMF_ALPHA)) == 0) {
            GDALRasterBandH maskBand = GDALGetMaskBand(band);
            if (!maskBand)
                samRasterFail("Missing SAM3 validity mask.");
            samForEachStrip(out.height, budget, [&](int row0, int rows) {
                if (GDALRasterIO(maskBand, GF_Read, x0, y0 + row0, out.width, rows, mask.data(), out.width, rows,
                                 GDT_Byte, 0, 0)
                    != CE_None)
                    samRasterFail("SAM3 validity read failed.");
                const qint64 offset = qint64(row0) * width;
                for (qint64 i = 0; i < qint64(rows) * width; ++i) {
                    if (mask[static_cast<std::size_t>(i)] == 0)
                        valid[offset + i] = 0;
                }
            });
        }
    }

    for (int b = 1; b <= bandCount; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        if (GDALGetRasterColorInterpretation(band) != GCI_AlphaBand)
            continue;
        samForEachStrip(out.height, budget, [&](int row0, int rows) {
            if (GDALRasterIO(band, GF_Read, x0, y0 + row0, out.width, rows, values.data(), out.width, rows,
                             GDT_Float64, 0, 0)
                != CE_None)
                samRasterFail("SAM3 alpha read failed.");
            const qint64 offset = qint64(row0) * width;
            for (qint64 i = 0; i < qint64(rows) * width; ++i) {
                if ((offset + i) % kSamPixelCheckInterval == 0)
                    samCheck(budget);
                const double alpha = values[static_cast<std::size_t>(i)];
                if (!std::isfinite(alpha) || alpha <= 0.0)
                    valid[offset + i] = 0;
            }
        });
    }

    const char fill = static_cast<char>(static_cast<unsigned char>(options.invalidPixelFill));
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % kSamPixelCheckInterval == 0)
            samCheck(budget);
        if (valid[i] == 0) {
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = fill;
        } else {
            ++out.validPixelCount;
        }
    }

    double g[6];
    if (GDALGetGeoTransform(ds, g) == CE_None) {
        g[0] += y0 * g[2] + x0 * g[1];
        g[3] += y0 * g[5] + x0 * g[4];
        out.geoTransform = QList<double>(g, g + 6);
    }
    out.projectionWkt = QString::fromUtf8(GDALGetProjectionRef(ds));
    return out;
}

} // namespace Vantrel::AI
