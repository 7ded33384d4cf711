#include "globe/tiles/LocalRasterLayer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/serialization/PlainFileSource.h"
#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalRasterPoles.h"
#include "formats/gdal/raster/GdalRasterProvider.h"
#include "globe/tiles/CachedLayerReader.h"
#include "globe/tiles/LocalLayerCamera.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Formats::Common::Gdal::GdalErrorWatch;
using Vantrel::Formats::Common::Gdal::GdalRasterPoles;
using Vantrel::Formats::Common::Gdal::GdalRasterProvider;

constexpr double kMercatorWorld = 40075016.68557849;
constexpr double kMercatorHalfWorld = 20037508.342789244;
// The latitude of Web Mercator's northern edge, in degrees.
constexpr double kMercatorLatitude = 85.0511287798066;

// The band-selection file in the raster's folder.
const QString kBandViewName = QStringLiteral("rgb.vrt");

// The reader's shared state: one per opened raster.
struct Raster {
    QTemporaryDir tempDir; // holds the band and latitude views when made
    GdalRasterProvider provider;
    std::shared_ptr<LayerReadStatus> status; // where damage met while drawing is said
    std::mutex mutex; // held for a whole tile
    double minX = 1e30;
    double maxX = -1e30;
    double minY = 1e30;
    double maxY = -1e30;

    DecodedTile readTile(TileKey key, const std::atomic<bool>& cancelled)
    {
        DecodedTile tile{key, std::vector<std::uint8_t>(kTileBytes, 0)};
        if (cancelled.load())
            return tile;
        std::lock_guard lock(mutex);
        // Workers queue on the mutex: a tile cancelled meanwhile is not read.
        if (cancelled.load())
            return tile;
        const double size = kMercatorWorld / std::ldexp(1.0, key.z);
        if (!(std::isfinite(size) && size > 0.0))
            return tile; // no tile at such a zoom
        const double tileWest = key.x * size - kMercatorHalfWorld;
        const double tileNorth = kMercatorHalfWorld - key.y * size;
        const double ix0 = std::max(minX, tileWest);
        const double ix1 = std::min(maxX, tileWest + size);
        const double iy0 = std::max(minY, tileNorth - size);
        const double iy1 = std::min(maxY, tileNorth);
        if (!(ix0 < ix1 && iy0 < iy1))
            return tile;
        const double scale = kTilePixels / size;
        const int px0 = static_cast<int>(std::clamp(std::floor((ix0 - tileWest) * scale + 1e-7), 0.0, 255.0));
        const int px1 = static_cast<int>(std::clamp(std::ceil((ix1 - tileWest) * scale - 1e-7), 1.0, 256.0));
        const int py0 = static_cast<int>(std::clamp(std::floor((tileNorth - iy1) * scale + 1e-7), 0.0, 255.0));
        const int py1 = static_cast<int>(std::clamp(std::ceil((tileNorth - iy0) * scale - 1e-7), 1.0, 256.0));
        // An intersection thinner than an output pixel has nothing to show.
        if (px1 <= px0 || py1 <= py0)
            return tile;
        QString error;
        // Bounded: a coarse tile of a huge raster without overviews warps
        // one source sample per pixel, and a cancel stops the read.
        QImage image = provider.readReprojectedWindow(GisExtent(ix0, iy0, ix1, iy1), QStringLiteral("EPSG:3857"),
                                                      px1 - px0, py1 - py0, &error,
                                                      [&cancelled] { return cancelled.load(); });
        if (image.isNull()) {
            if (cancelled.load())
                return tile; // discarded by the caller; no failure of the layer
            if (!error.isEmpty())
                throw std::runtime_error(error.toStdString());
            return tile;
        }
        noteDamage();
        image.convertTo(QImage::Format_RGBA8888);
        const int rows = std::min(image.height(), kTilePixels - py0);
        const int columns = std::min(image.width(), kTilePixels - px0);
        for (int r = 0; r < rows; ++r) {
            std::memcpy(tile.bytes.data() + (std::size_t(py0 + r) * kTilePixels + px0) * 4, image.constScanLine(r),
                        std::size_t(columns) * 4);
        }
        return tile;
    }

    // A tile that drew only the blocks that read says so once.
    void noteDamage()
    {
        if (!status)
            return;
        const QString damage = provider.readDamage();
        if (damage.isEmpty())
            return;
        std::lock_guard lock(status->mutex);
        if (status->damage.isEmpty())
            status->damage = damage;
    }
};

struct DatasetCloser {
    void operator()(void* dataset) const
    {
        if (dataset != nullptr)
            GDALClose(static_cast<GDALDatasetH>(dataset));
    }
};
using DatasetHandle = std::unique_ptr<void, DatasetCloser>;

struct TranslateOptionsDeleter {
    void operator()(GDALTranslateOptions* options) const { GDALTranslateOptionsFree(options); }
};

// `path` opened read-only behind the same dataset guard as the provider (a
// FIFO or device there, beside it or among a VRT's sources would block the
// open for good); null with the guard's reason in `refusal`, or when GDAL
// opens nothing.
DatasetHandle openSource(const QString& path, QString& refusal)
{
    refusal = Vantrel::Core::Serialization::PlainFileSource::datasetPathRefusal(path);
    if (!refusal.isEmpty())
        return nullptr;
    // GDAL's words on a damaged file go with the refusal, not to the console.
    const GdalErrorWatch watch(path);
    DatasetHandle dataset(GDALOpen(QFileInfo(path).absoluteFilePath().toUtf8().constData(), GA_ReadOnly));
    if (!dataset && watch.failed())
        refusal = watch.failureReason();
    return dataset;
}

// Translates `source` with gdal_translate `arguments` into the VRT file
// `name` in the raster's folder; null when GDAL refuses.
DatasetHandle translateView(Raster& raster, GDALDatasetH source, QList<QByteArray> arguments, const QString& name)
{
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::unique_ptr<GDALTranslateOptions, TranslateOptionsDeleter> options(
        GDALTranslateOptionsNew(argv.data(), nullptr));
    if (!options || !raster.tempDir.isValid())
        return nullptr;
    const GdalErrorWatch watch;
    return DatasetHandle(
        GDALTranslate(raster.tempDir.filePath(name).toUtf8().constData(), source, options.get(), nullptr));
}

// Writes tempDir/rgb.vrt showing `bands` as red, green and blue (and the
// file's first alpha band as a fourth) and reopens the provider on it.
void openBandView(Raster& raster, const QString& path, const std::array<int, 3>& bands, int bandCount)
{
    for (const int band : bands) {
        if (band < 1 || band > bandCount)
            throw std::runtime_error("Invalid RGB band number.");
    }
    QString refusal;
    DatasetHandle source = openSource(path, refusal);
    if (!source)
        throw std::runtime_error(refusal.isEmpty() ? "Could not open RGB source." : refusal.toStdString());

    QList<QByteArray> arguments{QByteArrayLiteral("-of"), QByteArrayLiteral("VRT")};
    for (const int band : bands)
        arguments << QByteArrayLiteral("-b") << QByteArray::number(band);
    const int sourceBands = GDALGetRasterCount(source.get());
    for (int band = 1; band <= sourceBands; ++band) {
        if (GDALGetRasterColorInterpretation(GDALGetRasterBand(source.get(), band)) == GCI_AlphaBand) {
            arguments << QByteArrayLiteral("-b") << QByteArray::number(band);
            break;
        }
    }
    DatasetHandle view = translateView(raster, source.get(), arguments, kBandViewName);
    if (!view)
        throw std::runtime_error("Could not create RGB band view.");
    const GDALColorInterp colours[3] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
    for (int band = 1; band <= 3; ++band)
        GDALSetRasterColorInterpretation(GDALGetRasterBand(view.get(), band), colours[band - 1]);
    view.reset(); // closing writes the view file
    source.reset();
    if (!raster.provider.open(raster.tempDir.filePath(kBandViewName)))
        throw std::runtime_error("Could not create RGB band view.");
}

// A north-up geographic raster reaching towards the poles is shown through
// the rows within Web Mercator's latitudes (and one more each side for the
// bilinear taps): rows nearer the poles lie outside every tile, and with them
// in its extent GDAL's suggested warp grid gets many times coarser than the
// raster. Keeps the whole raster when no row is cut or GDAL refuses the view.
void openMercatorRows(Raster& raster, const QString& shownPath)
{
    const auto& meta = raster.provider.metadata();
    const auto& t = meta.worldTransform;
    if (!(t.pixelSizeY < 0.0) || t.rotationX != 0.0 || t.rotationY != 0.0)
        return;
    const double top = t.upperLeftCenterY - 0.5 * t.pixelSizeY;
    const auto edgeRow = [&](double latitude) { return (latitude - top) / t.pixelSizeY; };
    const double firstRow = std::clamp(std::floor(edgeRow(kMercatorLatitude)) - 1.0, 0.0, double(meta.height));
    const double endRow = std::clamp(std::ceil(edgeRow(-kMercatorLatitude)) + 1.0, 0.0, double(meta.height));
    if (!(endRow > firstRow) || (firstRow == 0.0 && endRow == meta.height))
        return;
    QString refusal;
    DatasetHandle source = openSource(shownPath, refusal);
    if (!source)
        return;
    const QList<QByteArray> arguments{QByteArrayLiteral("-of"), QByteArrayLiteral("VRT"), QByteArrayLiteral("-srcwin"),
                                      QByteArrayLiteral("0"), QByteArray::number(qint64(firstRow)),
                                      QByteArray::number(meta.width), QByteArray::number(qint64(endRow - firstRow))};
    const QString viewName = QStringLiteral("mercator.vrt");
    // The view's handle closes within the condition, which writes its file.
    if (!translateView(raster, source.get(), arguments, viewName))
        return;
    source.reset();
    QString error;
    if (!raster.provider.open(raster.tempDir.filePath(viewName)) && !raster.provider.open(shownPath, &error))
        throw std::runtime_error(error.toStdString());
}

void openInto(LocalDemResult& result, const QString& path, const std::array<int, 3>& bands)
{
    auto raster = std::make_shared<Raster>();
    QString openError;
    if (!raster->provider.open(path, &openError) || !raster->provider.checkReadable(&openError)) {
        result.error = openError;
        return;
    }
    // A raster cut part way shows what reads; the layer says what did not.
    result.status->damage = raster->provider.readDamage();
    raster->status = result.status;
    result.bandCount = raster->provider.metadata().bandCount;
    if (bands != std::array<int, 3>{0, 0, 0})
        openBandView(*raster, path, bands, result.bandCount);

    const auto& meta = raster->provider.metadata();
    if (!meta.hasWorldTransform || meta.projectionWkt.isEmpty()) {
        result.error = QStringLiteral("A coordinate system and geotransform are required for the raster.");
        return;
    }
    const auto sourceCrs = CoordinateSystemFactory::fromUserInput(meta.projectionWkt);
    const auto geographicCrs = CoordinateSystemFactory::fromEpsg(4326);
    const auto mercatorCrs = CoordinateSystemFactory::fromEpsg(3857);
    if (!sourceCrs || !geographicCrs || !mercatorCrs) {
        result.error = QStringLiteral("Could not resolve the raster coordinate system.");
        return;
    }
    const CoordinateTransformer toGeographic(*sourceCrs, *geographicCrs);
    const CoordinateTransformer toMercator(*sourceCrs, *mercatorCrs);
    std::unique_ptr<CoordinateTransformer> worldToMercator; // made on first need

    // Extent from a 9 x 9 grid over the raster; NaN coordinates change nothing.
    const auto& t = meta.worldTransform;
    double minLon = 180.0;
    double maxLon = -180.0;
    double minLat = 90.0;
    double maxLat = -90.0;
    const auto grow = [](double value, double& low, double& high) {
        if (value < low)
            low = value;
        if (value > high)
            high = value;
    };
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            const double col = i * double(meta.width) / 8.0 - 0.5;
            const double row = j * double(meta.height) / 8.0 - 0.5;
            const GisShapePoint point(t.upperLeftCenterX + t.pixelSizeX * col + t.rotationY * row,
                                      t.upperLeftCenterY + t.rotationX * col + t.pixelSizeY * row);
            const GisShapePoint geographic = toGeographic.transform(point);
            grow(geographic.x(), minLon, maxLon);
            grow(geographic.y(), minLat, maxLat);
            // An outer edge past a pole (half a pixel beyond the world in a
            // grid centred on it) has no Mercator position: it takes the pole's.
            GisShapePoint mercator;
            if (std::abs(geographic.y()) > 90.0) {
                if (!worldToMercator)
                    worldToMercator = std::make_unique<CoordinateTransformer>(*geographicCrs, *mercatorCrs);
                mercator = worldToMercator->transform(
                    GisShapePoint(geographic.x(), std::clamp(geographic.y(), -90.0, 90.0)));
            } else {
                mercator = toMercator.transform(point);
            }
            grow(mercator.x(), raster->minX, raster->maxX);
            grow(mercator.y(), raster->minY, raster->maxY);
            // A longitude past the antimeridian comes back wrapped: the raster
            // reaches across it, to both edges of the Mercator world.
            if (std::abs(geographic.x()) > 180.0) {
                grow(-kMercatorHalfWorld, raster->minX, raster->maxX);
                grow(kMercatorHalfWorld, raster->minX, raster->maxX);
            }
        }
    }
    // The grid's points come near a pole the raster holds but never reach
    // it: the raster reaches it, and the Mercator world's edge beyond.
    const GdalRasterPoles poles = GdalRasterPoles::of(meta.projectionWkt, t, meta.width, meta.height);
    widenToPoles(poles, minLon, maxLon, minLat, maxLat);
    if (poles.any()) {
        raster->minX = -kMercatorHalfWorld;
        raster->maxX = kMercatorHalfWorld;
    }
    if (poles.south)
        raster->minY = -kMercatorHalfWorld;
    if (poles.north)
        raster->maxY = kMercatorHalfWorld;
    if (minLon <= maxLon && minLat <= maxLat) {
        result.camera = poles.any() ? polarLayerCamera(poles, minLat, maxLat, 2.5, 0.0)
                                    : localLayerCamera(minLon, maxLon, minLat, maxLat, 2.5, 0.0);
        result.hasCamera = true;
    }

    result.description =
        QStringLiteral("%1 × %2 · %3 bands").arg(meta.width).arg(meta.height).arg(meta.bandCount);
    if (sourceCrs->isGeographic()) {
        const QString shownPath = bands != std::array<int, 3>{0, 0, 0}
            ? raster->tempDir.filePath(kBandViewName)
            : path;
        openMercatorRows(*raster, shownPath); // last: the provider's metadata becomes the view's
    }
    TileReader reader = [raster](TileKey key, const std::atomic<bool>& cancelled) {
        return raster->readTile(key, cancelled);
    };
    result.reader = cachedLayerReader(std::move(reader), result.status);
}

} // namespace

LocalDemResult openLocalRaster(const QString& path, std::array<int, 3> bands)
{
    LocalDemResult result;
    try {
        openInto(result, path, bands);
    } catch (const std::exception& failure) {
        result.error = QString::fromUtf8(failure.what());
    } catch (...) {
        result.error = QStringLiteral("Could not open the raster.");
    }
    if (!result.error.isEmpty())
        result.reader = nullptr;
    return result;
}

} // namespace Vantrel3D::GlobeRuntime
