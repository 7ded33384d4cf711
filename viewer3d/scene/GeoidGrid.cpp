#include "viewer3d/scene/GeoidGrid.h"

#include "viewer3d/scene/SceneGeoreferencing.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"

#include <QLocale>
#include <QMutexLocker>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

GeoidGrid::GeoidGrid(const QString& path)
    : provider(createElevationProvider())
{
    QString error;
    if (!provider->open(path, 1, &error))
        throw std::runtime_error(QStringLiteral("Cannot open geoid grid: %1").arg(error).toStdString());
    const auto metadata = provider->metadata();
    width = metadata.width;
    height = metadata.height;
    if (!metadata.hasWorldTransform || width < 2 || height < 2)
        throw std::runtime_error("Geoid grid must be georeferenced with at least 2 x 2 samples.");
    transform = createHorizontalTransform(metadata.projectionWkt);
    frame = rasterFrameFromWorldTransform(metadata.worldTransform);
    // Only to refuse a frame that cannot be inverted before any sample is asked.
    frame.pixel(frame.originX, frame.originY);
}

GeoidGrid::~GeoidGrid() = default;

namespace {

constexpr std::int32_t kGeoidTileCells = 128;
constexpr std::int32_t kGeoidTileSamples = 129;
constexpr std::size_t kGeoidMaxTiles = 64;

} // namespace

double GeoidGrid::undulationAt(double longitude, double latitude)
{
    QMutexLocker lock(&mutex);
    const std::array<double, 2> g = transform ? transform->fromWgs84(longitude, latitude)
                                              : std::array<double, 2>{longitude, latitude};
    const std::array<double, 2> p = frame.pixel(g[0], g[1]);
    const double px = p[0];
    const double py = p[1];
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0.0 || py < 0.0 || px > width - 1 || py > height - 1) {
        throw std::runtime_error(QStringLiteral("Geoid grid does not cover longitude %1, latitude %2.")
                                     .arg(longitude, 0, 'g', QLocale::FloatingPointShortest)
                                     .arg(latitude, 0, 'g', QLocale::FloatingPointShortest)
                                     .toStdString());
    }
    const std::int32_t ix = std::min(width - 2, std::int32_t(std::floor(px)));
    const std::int32_t iy = std::min(height - 2, std::int32_t(std::floor(py)));
    const std::int32_t tx = kGeoidTileCells * (ix / kGeoidTileCells);
    const std::int32_t ty = kGeoidTileCells * (iy / kGeoidTileCells);

    auto tile = blocks.find({tx, ty});
    if (tile == blocks.end()) {
        Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest request;
        request.x = tx;
        request.y = ty;
        request.width = std::min(width - tx, kGeoidTileSamples);
        request.height = std::min(height - ty, kGeoidTileSamples);
        request.outputWidth = request.width;
        request.outputHeight = request.height;
        request.overviewLevel = -1;
        QString error;
        QList<float> samples = provider->readWindow(request, &error);
        if (samples.size() != qsizetype(request.width) * request.height)
            throw std::runtime_error("Cannot read geoid grid: " + error.toStdString());
        // Dropped only once the new tile is complete, so a failed read leaves
        // the cache as it was.
        if (blocks.size() >= kGeoidMaxTiles)
            blocks.clear();
        tile = blocks.emplace(std::make_pair(tx, ty), GeoidGridBlock{request.width, std::move(samples)}).first;
    }

    const auto& metadata = provider->metadata();
    const GeoidGridBlock& block = tile->second;
    const auto value = [&](std::int32_t c, std::int32_t r) {
        const double v = block.samples[qsizetype(r - ty) * block.rowStride + (c - tx)];
        if (!std::isfinite(v) || (metadata.hasNoData && v == double(metadata.noDataValue)))
            throw std::runtime_error("Geoid grid contains NoData at this location.");
        return v;
    };
    const double q00 = value(ix, iy);
    const double q10 = value(ix + 1, iy);
    const double q01 = value(ix, iy + 1);
    const double q11 = value(ix + 1, iy + 1);
    const double fx = px - ix;
    const double fy = py - iy;
    return ((1.0 - fx) * q00 + fx * q10) * (1.0 - fy) + ((1.0 - fx) * q01 + fx * q11) * fy;
}

} // namespace Vantrel3D
