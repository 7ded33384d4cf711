#include "formats/gdal/raster/GdalRasterProvider.h"

#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalDecimatedCopy.h"
#include "formats/gdal/raster/GdalPaletteColour.h"
#include "formats/gdal/raster/GdalRasterProviderState.h"
#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalWarpedView.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>

namespace Vantrel::Formats::Common::Gdal {

namespace Support = RasterSupport;

namespace {

// Source pixels a bounded read warps at most: about a 2048 x 2048 window.
constexpr double kBoundedWarpPixels = double(1 << 22);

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
    return GdalWarpedView::create(*source, wkt.constData());
}

// Output pixels of a read and the window of the view under them.
struct ViewWindow {
    // Output pixels whose centre falls on the view.
    int outX = 0;
    int outY = 0;
    int outRight = 0;
    int outBottom = 0;
    // The view window of those pixels, fractional and in whole pixels.
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    int readX = 0;
    int readY = 0;
    int readRight = 0;
    int readBottom = 0;

    int outWidth() const { return outRight - outX; }
    int outHeight() const { return outBottom - outY; }
    std::int64_t outCount() const { return std::int64_t(outWidth()) * outHeight(); }
    int readWidth() const { return readRight - readX; }
    int readHeight() const { return readBottom - readY; }

    // Bilinear reads of the fractional window, stopped when `cancelled` says so.
    GDALRasterIOExtraArg readArguments(const std::function<bool()>& cancelled) const
    {
        GDALRasterIOExtraArg args = Support::extraArguments(GRIORA_Bilinear, left, top, right - left, bottom - top);
        Support::pollCancel(args, cancelled);
        return args;
    }
};

// Where `extent` (in the view's system) lies on the view for a width x height
// output. False when it misses the view, with `error` set when the view has
// no usable geotransform.
bool locateWindow(GDALDataset& view, const Core::Shapes::GisExtent& extent, int width, int height,
                  ViewWindow& window, QString* error)
{
    double g[6] = {};
    if (view.GetGeoTransform(g) != CE_None || std::abs(g[1]) <= 1e-15 || std::abs(g[5]) <= 1e-15) {
        Support::setError(error, QStringLiteral("Warped GDAL raster has no usable geotransform."));
        return false;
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
    const double viewWidth = view.GetRasterXSize();
    const double viewHeight = view.GetRasterYSize();
    const double stepX = (right - left) / width;
    const double stepY = (bottom - top) / height;
    const auto firstCentre = [](double near, double step, double count) {
        return static_cast<int>(std::clamp(std::ceil(-near / step - 0.5), 0.0, count));
    };
    const auto endCentre = [](double near, double step, double size, double count) {
        return static_cast<int>(std::clamp(std::ceil((size - near) / step - 0.5), 0.0, count));
    };
    window.outX = firstCentre(left, stepX, width);
    window.outY = firstCentre(top, stepY, height);
    window.outRight = endCentre(left, stepX, viewWidth, width);
    window.outBottom = endCentre(top, stepY, viewHeight, height);
    if (!(stepX > 0.0 && stepY > 0.0 && window.outRight > window.outX && window.outBottom > window.outY))
        return false; // the extent misses the raster
    // The view window of those output pixels, kept on the view.
    window.left = std::clamp(left + window.outX * stepX, 0.0, viewWidth);
    window.top = std::clamp(top + window.outY * stepY, 0.0, viewHeight);
    window.right = std::clamp(left + window.outRight * stepX, 0.0, viewWidth);
    window.bottom = std::clamp(top + window.outBottom * stepY, 0.0, viewHeight);
    window.readX = static_cast<int>(std::floor(window.left));
    window.readY = static_cast<int>(std::floor(window.top));
    window.readRight = std::max(window.readX + 1, static_cast<int>(std::ceil(window.right)));
    window.readBottom = std::max(window.readY + 1, static_cast<int>(std::ceil(window.bottom)));
    return window.readRight <= viewWidth && window.readBottom <= viewHeight;
}

// Source pixels a warp of the window would read, at the overview of the view
// that GDAL's resampled read would take.
double warpedSourcePixels(GDALDataset& view, const ViewWindow& window)
{
    const double perPixel = std::min(double(window.readWidth()) / window.outWidth(),
                                     double(window.readHeight()) / window.outHeight());
    double factor = 1.0;
    if (GDALRasterBand* band = view.GetRasterBand(1)) {
        for (int i = 0; i < band->GetOverviewCount(); ++i) {
            GDALRasterBand* overview = band->GetOverview(i);
            if (overview == nullptr || overview->GetXSize() < 1)
                continue;
            const double scale = double(view.GetRasterXSize()) / overview->GetXSize();
            if (scale <= perPixel)
                factor = std::max(factor, scale);
        }
    }
    return double(window.readWidth()) * double(window.readHeight()) / (factor * factor);
}

// The colour table of a one-band view (its source's, which a view of a
// damaged raster's copy does not carry); null for any other.
const GDALColorTable* viewPalette(GDALDataset& view, GDALDataset& stretchView)
{
    if (view.GetRasterCount() != 1 || stretchView.GetRasterCount() != 1)
        return nullptr;
    return stretchView.GetRasterBand(1)->GetColorTable();
}

// The colour bands of `window` into its pixels of rgba (an image `width`
// wide); a paletted band's indices through `palette`, alpha included.
// False when GDAL fails.
bool readViewColours(GDALDataset& view, const ViewWindow& window, int width, std::vector<std::uint8_t>& rgba,
                     GDALDataset& stretchView, const GDALColorTable* palette, const std::function<bool()>& cancelled)
{
    const auto at = [width](int x, int y) { return (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; };
    const int outWidth = window.outWidth();
    const int outHeight = window.outHeight();
    const std::int64_t covered = window.outCount();
    const int colourBands = Support::colourBandCount(&view);
    GDALRasterIOExtraArg args = window.readArguments(cancelled);
    if (palette != nullptr) {
        // Indices are names, not amounts: never blended.
        args.eResampleAlg = GRIORA_NearestNeighbour;
        std::vector<std::int32_t> indices(static_cast<std::size_t>(covered));
        if (view.GetRasterBand(1)->RasterIO(GF_Read, window.readX, window.readY, window.readWidth(),
                                            window.readHeight(), indices.data(), outWidth, outHeight, GDT_Int32, 0,
                                            0, &args)
            != CE_None)
            return false;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const int x = window.outX + static_cast<int>(i % std::size_t(outWidth));
            const int y = window.outY + static_cast<int>(i / std::size_t(outWidth));
            Support::paletteColour(*palette, indices[i], &rgba[at(x, y)]);
        }
        return true;
    }
    const bool byteData = view.GetRasterBand(1)->GetRasterDataType() == GDT_Byte;
    if (colourBands >= 3 && !byteData) {
        std::vector<float> values(static_cast<std::size_t>(covered));
        for (int k = 1; k <= colourBands; ++k) {
            GDALRasterBand* band = view.GetRasterBand(k);
            if (band == nullptr
                || band->RasterIO(GF_Read, window.readX, window.readY, window.readWidth(), window.readHeight(),
                                  values.data(), outWidth, outHeight, GDT_Float32, 0, 0, &args)
                       != CE_None)
                return false;
            const Support::StretchRange range = Support::stretchRange(stretchView.GetRasterBand(k));
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int x = window.outX + static_cast<int>(i % std::size_t(outWidth));
                const int y = window.outY + static_cast<int>(i / std::size_t(outWidth));
                rgba[at(x, y) + static_cast<std::size_t>(k - 1)] = Support::stretchedByte(values[i], k, range);
            }
        }
        return true;
    }
    return view.RasterIO(GF_Read, window.readX, window.readY, window.readWidth(), window.readHeight(),
                         rgba.data() + at(window.outX, window.outY), outWidth, outHeight, GDT_Byte, colourBands,
                         nullptr, 4, GSpacing(4) * width, 1, &args)
           == CE_None;
}

// The window of `view` into a width x height image; pixels off the window
// stay transparent. Non-byte colour bands are stretched by the statistics of
// `stretchView`'s bands. `cancelled` (may be empty) is polled while GDAL reads.
QImage readViewWindow(GDALDataset& view, const ViewWindow& window, int width, int height, GDALDataset& stretchView,
                      const std::function<bool()>& cancelled, QString* error)
{
    const int bandCount = view.GetRasterCount();
    if (bandCount < 1) {
        Support::setError(error, QStringLiteral("Warped GDAL raster has no bands."));
        return {};
    }

    QImage image = Support::filledImage(width, height, 0);
    const std::int64_t pixels = std::int64_t(width) * height;
    std::vector<std::uint8_t> rgba;
    if (!image.isNull())
        rgba = Support::filledBuffer(pixels * 4, 0);
    if (rgba.empty()) {
        Support::setError(error, QStringLiteral("Invalid reprojected GDAL raster window request."));
        return {};
    }
    // Byte offset of output pixel (x, y) in rgba.
    const auto at = [width](int x, int y) { return (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; };
    for (int y = window.outY; y < window.outBottom; ++y) {
        for (int x = window.outX; x < window.outRight; ++x)
            rgba[at(x, y) + 3] = 255;
    }
    const int outWidth = window.outWidth();
    const int outHeight = window.outHeight();
    const std::int64_t covered = window.outCount();
    const int colourBands = Support::colourBandCount(&view);
    GDALRasterIOExtraArg args = window.readArguments(cancelled);
    const int readX = window.readX;
    const int readY = window.readY;
    const int readWidth = window.readWidth();
    const int readHeight = window.readHeight();

    const GDALColorTable* palette = viewPalette(view, stretchView);
    if (!readViewColours(view, window, width, rgba, stretchView, palette, cancelled)) {
        Support::setError(error, QStringLiteral("GDAL warped RasterIO failed."));
        return {};
    }

    if (colourBands < 4) {
        GDALRasterBand* band = view.GetRasterBand(1);
        GDALRasterBand* mask = band != nullptr ? band->GetMaskBand() : nullptr;
        if (mask != nullptr && (band->GetMaskFlags() & GMF_ALL_VALID) == 0) {
            std::vector<std::uint8_t> values = Support::filledBuffer(covered, 255);
            if (!values.empty()
                && mask->RasterIO(GF_Read, readX, readY, readWidth, readHeight, values.data(), outWidth,
                                  outHeight, GDT_Byte, 0, 0, &args)
                       == CE_None) {
                // Replaces alpha on the covered pixels (a palette's own
                // transparency stays); a failed read keeps 255.
                for (std::size_t i = 0; i < values.size(); ++i) {
                    const int x = window.outX + static_cast<int>(i % std::size_t(outWidth));
                    const int y = window.outY + static_cast<int>(i / std::size_t(outWidth));
                    std::uint8_t& alpha = rgba[at(x, y) + 3];
                    alpha = palette != nullptr ? std::min(alpha, values[i]) : values[i];
                }
            }
        }
        // Channels 2 and 3 repeat channel 1 for grey views.
        for (std::size_t i = 0; palette == nullptr && i < rgba.size(); i += 4) {
            if (colourBands < 2)
                rgba[i + 1] = rgba[i];
            if (colourBands < 3)
                rgba[i + 2] = rgba[i];
        }
    }
    Support::writePremultiplied(image, rgba.data());
    return image;
}

} // namespace

QImage GdalRasterProvider::readReprojectedWindow(const Core::Shapes::GisExtent& extent,
                                                 const QString& targetCoordinateSystem, int width, int height,
                                                 QString* error) const
{
    return readReprojected(extent, targetCoordinateSystem, width, height, error, nullptr);
}

QImage GdalRasterProvider::readReprojectedWindow(const Core::Shapes::GisExtent& extent,
                                                 const QString& targetCoordinateSystem, int width, int height,
                                                 QString* error, const std::function<bool()>& cancelled) const
{
    return readReprojected(extent, targetCoordinateSystem, width, height, error, &cancelled);
}

QImage GdalRasterProvider::readReprojected(const Core::Shapes::GisExtent& extent,
                                           const QString& targetCoordinateSystem, int width, int height,
                                           QString* error, const std::function<bool()>* cancelled) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A block GDAL cannot decode is said with the failure, not on the console.
    const GdalErrorWatch watch(m_metadata.path);
    QString failure;
    bool partial = false;
    QImage image = readReprojectedLocked(extent, targetCoordinateSystem, width, height, &failure, cancelled, partial);
    if (partial)
        noteDamage(Support::withGdalReason(QStringLiteral("GDAL warped RasterIO failed."), watch));
    if (!failure.isEmpty())
        setError(error, failure == QStringLiteral("GDAL warped RasterIO failed.")
                            ? Support::withGdalReason(failure, watch)
                            : failure);
    return image;
}

QImage GdalRasterProvider::readReprojectedLocked(const Core::Shapes::GisExtent& extent,
                                                 const QString& targetCoordinateSystem, int width, int height,
                                                 QString* error, const std::function<bool()>* cancelled,
                                                 bool& partial) const
{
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
    ViewWindow window;
    if (!locateWindow(*view, extent, width, height, window, error))
        return {};
    const std::function<bool()> never;
    const std::function<bool()>& poll = cancelled != nullptr ? *cancelled : never;
    const QString cancelledText = QStringLiteral("GDAL raster read was cancelled.");
    if (cancelled == nullptr || warpedSourcePixels(*view, window) <= kBoundedWarpPixels) {
        QString failure;
        QImage image = readViewWindow(*view, window, width, height, *view, poll, &failure);
        if (!image.isNull() || failure != QStringLiteral("GDAL warped RasterIO failed.") || (poll && poll())) {
            if (!failure.isEmpty())
                setError(error, failure);
            return image;
        }
        // A damaged raster: what reads of it is warped instead, as below.
    }

    // A coarse read of a raster without fitting overviews: warping every
    // source pixel under the window takes minutes and gigabytes, so the warp
    // runs over one source sample per output pixel instead.
    const auto makeCopy = [&](bool* damaged) {
        return GdalDecimatedCopy::make(*state.dataset, *view, window.left, window.top, window.right, window.bottom,
                                       window.outWidth(), window.outHeight(), poll, damaged);
    };
    const bool damaged = cancelled == nullptr || warpedSourcePixels(*view, window) <= kBoundedWarpPixels;
    GDALDatasetUniquePtr copy = damaged ? nullptr : makeCopy(nullptr);
    // Cells of a damaged raster that do not read stay transparent.
    if (!copy && !(poll && poll()))
        copy = makeCopy(&partial);
    if (!copy) {
        setError(error, poll && poll() ? cancelledText : QStringLiteral("GDAL warped RasterIO failed."));
        return {};
    }
    const GDALDatasetUniquePtr copyView(createWarpedView(copy.get(), target));
    if (!copyView) {
        setError(error, QStringLiteral("GDAL could not create a warped raster view."));
        return {};
    }
    ViewWindow copyWindow;
    if (!locateWindow(*copyView, extent, width, height, copyWindow, error))
        return {};
    QImage image = readViewWindow(*copyView, copyWindow, width, height, *view, poll, error);
    if (image.isNull() && poll && poll())
        setError(error, cancelledText);
    return image;
}

} // namespace Vantrel::Formats::Common::Gdal
