#include "formats/gdal/raster/GdalRasterProvider.h"

#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"
#include "formats/gdal/raster/GdalRasterProviderState.h"
#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>

namespace Vantrel::Formats::Common::Gdal {

namespace Support = RasterSupport;

namespace {

// The target as WKT, parsed with GDAL's limits for outside text (no file
// or network access); empty when GDAL rejects it.
QByteArray targetWkt(const QString& target)
{
    const QByteArray text = target.toUtf8();
    if (!Core::CoordinateSystems::CoordinateSystemTextGuard::admits(text))
        return {};
    OGRSpatialReference reference;
    if (reference.SetFromUserInput(text.constData(),
                                   OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get())
        != OGRERR_NONE)
        return {};
    char* wkt = nullptr;
    if (reference.exportToWkt(&wkt) != OGRERR_NONE) {
        CPLFree(wkt);
        return {};
    }
    QByteArray result(wkt);
    CPLFree(wkt);
    return result;
}

GDALDataset* createWarpedView(GDALDataset* source, const QString& target)
{
    const QByteArray wkt = targetWkt(target);
    if (wkt.isEmpty())
        return nullptr;
    return GDALDataset::FromHandle(GDALAutoCreateWarpedVRT(GDALDataset::ToHandle(source), nullptr,
                                                           wkt.constData(), GRA_Bilinear, 0.0, nullptr));
}

} // namespace

QImage GdalRasterProvider::readReprojectedWindow(const Core::Shapes::GisExtent& extent,
                                                 const QString& targetCoordinateSystem, int width, int height,
                                                 QString* error) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const GdalReadOnlyScope readOnly;
    State& state = *m_state;
    if (state.dataset == nullptr || extent.isEmpty() || width < 1 || height < 1
        || Support::outputTooLarge(width, height)) {
        setError(error, QStringLiteral("Invalid reprojected GDAL raster window request."));
        return {};
    }
    const QString target = targetCoordinateSystem.trimmed();
    if (target.isEmpty()) {
        setError(error, QStringLiteral("Target coordinate system is empty."));
        return {};
    }
    GDALDataset* view = GDALDataset::FromHandle(state.warpedViews.find(target));
    if (view == nullptr) {
        view = createWarpedView(state.dataset, target);
        if (view == nullptr) {
            setError(error, QStringLiteral("GDAL could not create a warped raster view."));
            return {};
        }
        state.warpedViews.insert(target, GDALDataset::ToHandle(view));
    }

    double g[6] = {};
    if (view->GetGeoTransform(g) != CE_None || std::abs(g[1]) <= 1e-15 || std::abs(g[5]) <= 1e-15) {
        setError(error, QStringLiteral("Warped GDAL raster has no usable geotransform."));
        return {};
    }
    const double xA = (extent.xMin() - g[0]) / g[1];
    const double xB = (extent.xMax() - g[0]) / g[1];
    const double yA = (extent.yMax() - g[3]) / g[5];
    const double yB = (extent.yMin() - g[3]) / g[5];
    const double left = std::min(xA, xB);
    const double right = std::max(xA, xB);
    const double top = std::min(yA, yB);
    const double bottom = std::max(yA, yB);
    // Only output pixels whose centre falls on the view are painted (as a
    // warp does); the rest stay transparent. Far-off extents give pixel
    // positions beyond int, so the bounds are clamped in double first.
    const double viewWidth = view->GetRasterXSize();
    const double viewHeight = view->GetRasterYSize();
    const double stepX = (right - left) / width;
    const double stepY = (bottom - top) / height;
    const auto firstCentre = [](double near, double step, double count) {
        return static_cast<int>(std::clamp(std::ceil(-near / step - 0.5), 0.0, count));
    };
    const auto endCentre = [](double near, double step, double size, double count) {
        return static_cast<int>(std::clamp(std::ceil((size - near) / step - 0.5), 0.0, count));
    };
    const int outX = firstCentre(left, stepX, width);
    const int outY = firstCentre(top, stepY, height);
    const int outRight = endCentre(left, stepX, viewWidth, width);
    const int outBottom = endCentre(top, stepY, viewHeight, height);
    if (!(stepX > 0.0 && stepY > 0.0 && outRight > outX && outBottom > outY))
        return {}; // the extent misses the raster
    const int outWidth = outRight - outX;
    const int outHeight = outBottom - outY;
    // The view window of those output pixels, kept on the view.
    const double windowLeft = std::clamp(left + outX * stepX, 0.0, viewWidth);
    const double windowTop = std::clamp(top + outY * stepY, 0.0, viewHeight);
    const double windowRight = std::clamp(left + outRight * stepX, 0.0, viewWidth);
    const double windowBottom = std::clamp(top + outBottom * stepY, 0.0, viewHeight);
    const int readX = static_cast<int>(std::floor(windowLeft));
    const int readY = static_cast<int>(std::floor(windowTop));
    const int readRight = std::max(readX + 1, static_cast<int>(std::ceil(windowRight)));
    const int readBottom = std::max(readY + 1, static_cast<int>(std::ceil(windowBottom)));
    if (readRight > viewWidth || readBottom > viewHeight)
        return {};
    const int bandCount = view->GetRasterCount();
    if (bandCount < 1) {
        setError(error, QStringLiteral("Warped GDAL raster has no bands."));
        return {};
    }

    QImage image = Support::filledImage(width, height, 0);
    const std::int64_t pixels = std::int64_t(width) * height;
    std::vector<std::uint8_t> rgba;
    if (!image.isNull())
        rgba = Support::filledBuffer(pixels * 4, 0);
    if (rgba.empty()) {
        setError(error, QStringLiteral("Invalid reprojected GDAL raster window request."));
        return {};
    }
    // Byte offset of output pixel (x, y) in rgba.
    const auto at = [width](int x, int y) { return (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; };
    for (int y = outY; y < outBottom; ++y) {
        for (int x = outX; x < outRight; ++x)
            rgba[at(x, y) + 3] = 255;
    }
    const std::int64_t covered = std::int64_t(outWidth) * outHeight;
    const int colourBands = Support::colourBandCount(view);
    GDALRasterIOExtraArg args = Support::extraArguments(GRIORA_Bilinear, windowLeft, windowTop,
                                                        windowRight - windowLeft, windowBottom - windowTop);
    const int readWidth = readRight - readX;
    const int readHeight = readBottom - readY;
    const QString readFailure = QStringLiteral("GDAL warped RasterIO failed.");

    const bool byteData = view->GetRasterBand(1)->GetRasterDataType() == GDT_Byte;
    if (colourBands >= 3 && !byteData) {
        std::vector<float> values(static_cast<std::size_t>(covered));
        for (int k = 1; k <= colourBands; ++k) {
            GDALRasterBand* band = view->GetRasterBand(k);
            if (band == nullptr
                || band->RasterIO(GF_Read, readX, readY, readWidth, readHeight, values.data(), outWidth,
                                  outHeight, GDT_Float32, 0, 0, &args)
                       != CE_None) {
                setError(error, readFailure);
                return {};
            }
            const Support::StretchRange range = Support::stretchRange(band);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int x = outX + static_cast<int>(i % std::size_t(outWidth));
                const int y = outY + static_cast<int>(i / std::size_t(outWidth));
                rgba[at(x, y) + static_cast<std::size_t>(k - 1)] = Support::stretchedByte(values[i], k, range);
            }
        }
    } else if (view->RasterIO(GF_Read, readX, readY, readWidth, readHeight, rgba.data() + at(outX, outY), outWidth,
                              outHeight, GDT_Byte, colourBands, nullptr, 4, GSpacing(4) * width, 1, &args)
               != CE_None) {
        setError(error, readFailure);
        return {};
    }

    if (colourBands < 4) {
        GDALRasterBand* band = view->GetRasterBand(1);
        GDALRasterBand* mask = band != nullptr ? band->GetMaskBand() : nullptr;
        if (mask != nullptr && (band->GetMaskFlags() & GMF_ALL_VALID) == 0) {
            std::vector<std::uint8_t> values = Support::filledBuffer(covered, 255);
            if (!values.empty()
                && mask->RasterIO(GF_Read, readX, readY, readWidth, readHeight, values.data(), outWidth,
                                  outHeight, GDT_Byte, 0, 0, &args)
                       == CE_None) {
                // Replaces alpha on the covered pixels; a failed read keeps 255.
                for (std::size_t i = 0; i < values.size(); ++i) {
                    const int x = outX + static_cast<int>(i % std::size_t(outWidth));
                    const int y = outY + static_cast<int>(i / std::size_t(outWidth));
                    rgba[at(x, y) + 3] = values[i];
                }
            }
        }
        // Channels 2 and 3 repeat channel 1 for grey views.
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            if (colourBands < 2)
                rgba[i + 1] = rgba[i];
            if (colourBands < 3)
                rgba[i + 2] = rgba[i];
        }
    }
    Support::writePremultiplied(image, rgba.data());
    return image;
}

} // namespace Vantrel::Formats::Common::Gdal
