#include "formats/gdal/raster/GdalElevationProvider.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalBandValueRange.h"
#include "formats/gdal/raster/GdalRasterReadCheck.h"
#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalReadOnlyScope.h"
#include "formats/gdal/raster/GdalWindowPieces.h"

#include <gdal_priv.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace Vantrel::Formats::Common::Gdal {

namespace Support = RasterSupport;
using Core::Layers::Providers::GisLayerProviderType;

namespace {

// Source pixels a cancellable read reads in one RasterIO call, as the plain
// read does: every DEM up to 8192 x 8192 keeps its values to the bit.
constexpr double kOneReadSourcePixels = double(1 << 26);

} // namespace

struct GdalElevationProvider::State {
    GDALDataset* dataset = nullptr;
    GDALRasterBand* band = nullptr;
    // Mirrors band != nullptr so isOpen never waits behind a read.
    std::atomic<bool> open{false};
    mutable std::mutex mutex;
    QString damage; // what did not read while the range was taken
};

GdalElevationProvider::GdalElevationProvider()
    : m_state(std::make_unique<State>())
{
    Support::configureGdalRuntime();
}

GdalElevationProvider::~GdalElevationProvider()
{
    close();
}

GisLayerProviderType GdalElevationProvider::providerType()
{
    return GisLayerProviderType::Raster;
}

QString GdalElevationProvider::providerName()
{
    return QStringLiteral("gdal-elevation");
}

QString GdalElevationProvider::source()
{
    return m_metadata.path;
}

bool GdalElevationProvider::isOpen() const
{
    return m_state->open;
}

GdalRasterWindowRequest GdalElevationProvider::normalizeRequest(const GdalRasterWindowRequest& request, int width,
                                                                int height)
{
    return Support::normalizeRequest(request, width, height);
}

void GdalElevationProvider::setError(QString* error, const QString& text)
{
    Support::setError(error, text);
}

Core::Layers::Defs::GisRasterWorldTransform GdalElevationProvider::toWorldTransform(const double* geoTransform)
{
    return Support::toWorldTransform(geoTransform);
}

bool GdalElevationProvider::open(const QString& path, int band, QString* error)
{
    return open(path, band, error, GdalElevationOpenOptions());
}

bool GdalElevationProvider::open(const QString& path, int band, QString* error,
                                 const GdalElevationOpenOptions& options)
{
    close();
    if (band < 1) {
        setError(error, QStringLiteral("GDAL elevation band index must be greater than zero."));
        return false;
    }
    CPLErrorReset();
    GDALDataset* dataset = nullptr;
    QString message;
    {
        // GDAL's words on a failed open go into the error below, not to the console.
        const GdalErrorWatch openMessages(path);
        dataset = GdalReadOnlyScope::open(path);
        if (dataset == nullptr)
            message = openMessages.failureReason();
    }
    if (dataset == nullptr) {
        setError(error, message.isEmpty()
                            ? QStringLiteral("GDAL could not open elevation raster: %1").arg(path)
                            : QStringLiteral("GDAL could not open elevation raster: %1\n%2").arg(path, message));
        return false;
    }
    const GdalReadOnlyScope readOnly;
    if (dataset->GetRasterCount() < band) {
        GDALClose(GDALDataset::ToHandle(dataset));
        setError(error, QStringLiteral("GDAL elevation raster does not contain band %1: %2").arg(band).arg(path));
        return false;
    }
    GDALRasterBand* rasterBand = dataset->GetRasterBand(band);
    if (rasterBand == nullptr) {
        GDALClose(GDALDataset::ToHandle(dataset));
        setError(error, QStringLiteral("GDAL elevation raster band is missing: %1").arg(path));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->dataset = dataset;
        m_state->band = rasterBand;
        m_state->open = true;
    }
    m_metadata = GdalElevationMetadata();
    m_metadata.path = path;
    m_metadata.width = dataset->GetRasterXSize();
    m_metadata.height = dataset->GetRasterYSize();
    m_metadata.band = band;
    const Support::DatasetDescription description = Support::describeDataset(dataset);
    m_metadata.driverName = description.driverName;
    int hasNoData = FALSE;
    const double noData = rasterBand->GetNoDataValue(&hasNoData);
    if (hasNoData) {
        m_metadata.hasNoData = true;
        m_metadata.noDataValue = static_cast<float>(noData);
    }
    m_metadata.projectionWkt = description.projectionWkt;
    m_metadata.epsgCode = description.epsgCode;
    if (description.hasGeoTransform) {
        m_metadata.worldTransform = toWorldTransform(description.geoTransform);
        m_metadata.hasWorldTransform = true;
    }
    if (!options.valueRange)
        return true;
    double range[2] = {0.0, 0.0};
    bool haveRange = false;
    // The range scan is the open's one read of the pixels: a band GDAL
    // cannot decode (a cut file) fails the open here, in its own words,
    // rather than every tile of it later.
    const GdalErrorWatch watch(path);
    bool unreadable = false;
    bool damaged = false;
    if (options.cancelled) {
        // GDAL's own scan cannot be stopped: a cancellable open reads the
        // band block by block itself.
        const GdalBandValueRange scan =
            GdalBandValueRange::scan(*rasterBand, options.cancelled, options.partialRange);
        if (scan.status == GdalBandValueRange::Status::Cancelled) {
            close();
            setError(error, QStringLiteral("GDAL elevation open was cancelled."));
            return false;
        }
        haveRange = scan.status == GdalBandValueRange::Status::Found;
        unreadable = scan.status == GdalBandValueRange::Status::ReadFailed;
        damaged = scan.unreadWindows > 0;
        range[0] = scan.minimum;
        range[1] = scan.maximum;
    } else {
        haveRange = rasterBand->ComputeRasterMinMax(FALSE, range) == CE_None;
        // GDAL fails alike on a band without one valid value: only a read
        // that fails tells a damaged band from an empty one.
        if (!haveRange && watch.failed()) {
            const GdalBandValueRange scan = GdalBandValueRange::scan(*rasterBand, {}, options.partialRange);
            unreadable = scan.status == GdalBandValueRange::Status::ReadFailed;
            damaged = scan.unreadWindows > 0;
            haveRange = scan.status == GdalBandValueRange::Status::Found;
            range[0] = scan.minimum;
            range[1] = scan.maximum;
        }
    }
    if (unreadable) {
        const QString failure = Support::withGdalReason(QStringLiteral("GDAL elevation RasterIO failed."), watch);
        close();
        setError(error, failure);
        return false;
    }
    // What reads of a cut band is shown; the rest is said once.
    if (damaged) {
        const QString damage = Support::withGdalReason(QStringLiteral("GDAL elevation RasterIO failed."), watch);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->damage = damage;
    }
    if (haveRange && std::isfinite(range[0]) && std::isfinite(range[1]) && !(range[1] < range[0])) {
        m_metadata.minimum = static_cast<float>(range[0]);
        m_metadata.maximum = static_cast<float>(range[1]);
        const bool allNoData = m_metadata.hasNoData && m_metadata.noDataValue == m_metadata.minimum
                               && m_metadata.noDataValue == m_metadata.maximum;
        m_metadata.hasValueRange = std::isfinite(m_metadata.minimum) && std::isfinite(m_metadata.maximum)
                                   && !allNoData;
    }
    return true;
}

void GdalElevationProvider::close()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->band = nullptr;
    m_state->open = false;
    m_state->damage.clear();
    if (m_state->dataset != nullptr) {
        GDALClose(GDALDataset::ToHandle(m_state->dataset));
        m_state->dataset = nullptr;
    }
    m_metadata = GdalElevationMetadata();
}

QList<float> GdalElevationProvider::readWindow(const GdalRasterWindowRequest& request, QString* error) const
{
    return readWindow(request, error, {});
}

QList<float> GdalElevationProvider::readWindow(const GdalRasterWindowRequest& request, QString* error,
                                               const std::function<bool()>& cancelled) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const GdalErrorWatch watch(m_metadata.path);
    const GdalReadOnlyScope readOnly;
    if (m_state->band == nullptr) {
        setError(error, QStringLiteral("GDAL elevation dataset is not open."));
        return {};
    }
    const GdalRasterWindowRequest r = normalizeRequest(request, m_metadata.width, m_metadata.height);
    // The grid size comes from the caller: refuse one no read could fill.
    if (r.width < 1 || r.height < 1 || r.outputWidth < 1 || r.outputHeight < 1
        || Support::outputTooLarge(r.outputWidth, r.outputHeight)) {
        setError(error, QStringLiteral("Invalid GDAL elevation window request."));
        return {};
    }
    QList<float> grid;
    try {
        grid.resize(qsizetype(r.outputWidth) * r.outputHeight);
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("Invalid GDAL elevation window request."));
        return {};
    }
    GDALRasterIOExtraArg args = Support::extraArguments(GRIORA_Bilinear, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    const bool fractional = args.bFloatingPointWindowValidity != FALSE;
    GdalWindowPieces pieces;
    pieces.left = fractional ? r.x0 : r.x;
    pieces.top = fractional ? r.y0 : r.y;
    pieces.width = fractional ? r.x1 - r.x0 : r.width;
    pieces.height = fractional ? r.y1 - r.y0 : r.height;
    pieces.rasterWidth = m_metadata.width;
    pieces.rasterHeight = m_metadata.height;
    pieces.outputWidth = r.outputWidth;
    pieces.outputHeight = r.outputHeight;
    pieces.resampling = GRIORA_Bilinear;
    bool read = false;
    if (!cancelled || pieces.width * pieces.height <= kOneReadSourcePixels) {
        Support::pollCancel(args, cancelled);
        read = m_state->band->RasterIO(GF_Read, r.x, r.y, r.width, r.height, grid.data(), r.outputWidth,
                                       r.outputHeight, GDT_Float32, 0, 0, &args)
               == CE_None;
    } else {
        // GDAL calls back about every hundredth of a read: in one read of a
        // huge window that is minutes apart, in pieces a fraction of a second.
        read = pieces.read(cancelled, [&](const GdalWindowPieces::Piece& piece) {
            float* cells = grid.data() + qsizetype(piece.outputY) * r.outputWidth + piece.outputX;
            GDALRasterIOExtraArg pieceArgs = piece.args;
            return m_state->band->RasterIO(GF_Read, piece.x, piece.y, piece.width, piece.height, cells,
                                           piece.outputWidth, piece.outputHeight, GDT_Float32, sizeof(float),
                                           GSpacing(r.outputWidth) * GSpacing(sizeof(float)), &pieceArgs)
                   == CE_None;
        });
    }
    if (!read) {
        setError(error, cancelled && cancelled() ? QStringLiteral("GDAL elevation read was cancelled.")
                                                 : Support::withGdalReason(
                                                       QStringLiteral("GDAL elevation RasterIO failed."), watch));
        return {};
    }
    return grid;
}

QList<float> GdalElevationProvider::readAll(QString* error) const
{
    GdalRasterWindowRequest request;
    request.width = m_metadata.width;
    request.height = m_metadata.height;
    request.outputWidth = m_metadata.width;
    request.outputHeight = m_metadata.height;
    request.x1 = m_metadata.width;
    request.y1 = m_metadata.height;
    request.overviewLevel = -2;
    return readWindow(request, error);
}

} // namespace Vantrel::Formats::Common::Gdal

namespace Vantrel::Formats::Common::Gdal {

QList<float> GdalElevationProvider::readReadable(int x, int y, int width, int height, QString* error,
                                                 bool* partial) const
{
    GdalRasterWindowRequest request;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.outputWidth = width;
    request.outputHeight = height;
    request.overviewLevel = -2;
    if (partial != nullptr)
        *partial = false;
    QString failure;
    QList<float> values = readWindow(request, &failure);
    // Only a failed read is retried by blocks; a refused request is not.
    if (!values.isEmpty() || !failure.startsWith(QStringLiteral("GDAL elevation RasterIO failed."))) {
        if (values.isEmpty())
            setError(error, failure);
        return values;
    }

    std::lock_guard<std::mutex> lock(m_state->mutex);
    const GdalErrorWatch watch(m_metadata.path);
    const GdalReadOnlyScope readOnly;
    GDALRasterBand* band = m_state->band;
    if (band == nullptr || x < 0 || y < 0 || width < 1 || height < 1 || x > m_metadata.width - width
        || y > m_metadata.height - height) {
        setError(error, failure);
        return {};
    }
    values.fill(std::numeric_limits<float>::quiet_NaN(), qsizetype(width) * height);
    int blockWidth = 0;
    int blockHeight = 0;
    band->GetBlockSize(&blockWidth, &blockHeight);
    blockWidth = std::max(blockWidth, 1);
    blockHeight = std::max(blockHeight, 1);
    // Rows of one long strip decode only forward: past the first that fails
    // none reads.
    const bool forwardOnly = RasterReadCheck::isForwardOnly(*band);
    bool pastCut = false;
    bool unread = false;
    for (int top = y - y % blockHeight; top < y + height && !pastCut; top += blockHeight) {
        const int y0 = std::max(top, y);
        const int y1 = std::min(top + blockHeight, y + height);
        for (int left = x - x % blockWidth; left < x + width; left += blockWidth) {
            const int x0 = std::max(left, x);
            const int x1 = std::min(left + blockWidth, x + width);
            float* cells = values.data() + qsizetype(y0 - y) * width + (x0 - x);
            if (band->RasterIO(GF_Read, x0, y0, x1 - x0, y1 - y0, cells, x1 - x0, y1 - y0, GDT_Float32,
                               sizeof(float), GSpacing(width) * GSpacing(sizeof(float)), nullptr)
                != CE_None) {
                for (int row = y0; row < y1; ++row)
                    std::fill_n(values.data() + qsizetype(row - y) * width + (x0 - x), x1 - x0,
                                std::numeric_limits<float>::quiet_NaN());
                unread = true;
                pastCut = forwardOnly;
            }
        }
    }
    if (unread) {
        setError(error, failure);
        if (partial != nullptr)
            *partial = true;
    }
    return values;
}

QString GdalElevationProvider::readDamage() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->damage;
}

} // namespace Vantrel::Formats::Common::Gdal
