#include "globe/tiles/GlobeElevationReader.h"

#include "formats/gdal/raster/GdalElevationProvider.h"
#include "globe/tiles/GlobeRasterSampling.h"
#include "globe/tiles/Terrarium.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using Vantrel::Formats::Common::Gdal::GdalElevationProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;

void checkDatum(const HeightReference& reference)
{
    if (reference.datum == HeightDatum::Unknown)
        throw std::runtime_error("Globe DEM requires a known height datum");
    if (reference.datum == HeightDatum::Orthometric && reference.geoidGrid.isEmpty())
        throw std::runtime_error("Globe DEM requires a geoid conversion");
}

} // namespace

::DecodedTile readGlobeElevation(const QString& path, const HeightReference& reference, ::TileKey key,
                                 const std::atomic<bool>& cancelled)
{
    if (!GlobeSampling::validLocalTileKey(key))
        throw std::runtime_error("Invalid elevation tile key");
    checkDatum(reference);
    (void)reference.metres(0.0); // a bad unit or scale fails before the DEM is opened

    std::unique_ptr<GdalElevationProvider> provider;
    {
        std::lock_guard lock(gdalRegistrationMutex());
        provider = std::make_unique<GdalElevationProvider>();
    }
    QString error;
    if (!provider->open(path, 1, &error))
        throw std::runtime_error(error.toStdString());
    const auto& meta = provider->metadata();
    if (!meta.hasWorldTransform || meta.projectionWkt.isEmpty() || meta.width < 1 || meta.height < 1)
        throw std::runtime_error("DEM requires georeferencing");
    const RasterFrame frame = GlobeSampling::rasterFrame(meta.worldTransform);
    const HorizontalTransform transform(meta.projectionWkt);
    const bool hasNoData = meta.hasNoData;
    const float noData = meta.noDataValue;

    const ::DecodedTile cancelledTile{::TileKey{0, 0, 0}, {}};
    GlobeSampling::SampleGrid grid;
    if (!GlobeSampling::sampleTile(grid, key, nullptr, transform, frame, meta.width, meta.height, true, cancelled))
        return cancelledTile;

    ::DecodedTile tile{key, std::vector<std::uint8_t>(Vantrel3D::GlobeRuntime::kTileBytes, 0)};
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4)
        tile.bytes[i] = 128; // 0 m, no height
    if (!grid.any)
        return tile;

    const GlobeSampling::SampleWindow window = GlobeSampling::sampleWindow(grid, meta.width, meta.height);
    if (cancelled.load())
        return cancelledTile;
    GdalRasterWindowRequest request;
    request.x = window.x0;
    request.y = window.y0;
    request.width = window.width;
    request.height = window.height;
    request.outputWidth = window.outputWidth;
    request.outputHeight = window.outputHeight;
    request.overviewLevel = -2;
    const QList<float> values = provider->readWindow(request, &error);
    if (values.size() != qsizetype(window.outputWidth) * window.outputHeight)
        throw std::runtime_error("Cannot read globe DEM: " + error.toStdString());
    const int ow = window.outputWidth;
    const int oh = window.outputHeight;

    for (int r = 0; r < 256; ++r) {
        if (cancelled.load())
            return cancelledTile;
        for (int c = 0; c < 256; ++c) {
            const std::size_t i = std::size_t(r) * 256 + c;
            if (grid.x[i] < -1e20)
                continue;
            const double fx = ((grid.x[i] - window.x0) + 0.5) * ow / window.width - 0.5;
            const double fy = ((grid.y[i] - window.y0) + 0.5) * oh / window.height - 0.5;
            const double ixf = std::floor(fx);
            const double iyf = std::floor(fy);
            const double tx = fx - ixf;
            const double ty = fy - iyf;
            const int ix = static_cast<int>(ixf);
            const int iy = static_cast<int>(iyf);
            const int columns[2] = {std::clamp(ix, 0, ow - 1), std::clamp(ix + 1, 0, ow - 1)};
            const int rows[2] = {std::clamp(iy, 0, oh - 1), std::clamp(iy + 1, 0, oh - 1)};
            const double weights[2][2] = {{(1 - tx) * (1 - ty), tx * (1 - ty)}, {(1 - tx) * ty, tx * ty}};
            double sum = 0.0;
            bool isVoid = false;
            for (int b = 0; b < 2 && !isVoid; ++b) {
                for (int a = 0; a < 2; ++a) {
                    const double w = weights[b][a];
                    if (w <= 1e-12)
                        continue;
                    const float value = values[qsizetype(rows[b]) * ow + columns[a]];
                    if (!std::isfinite(value) || (hasNoData && value == noData)) {
                        isVoid = true;
                        break;
                    }
                    sum += double(value) * w;
                }
            }
            if (isVoid)
                continue;
            const double h = reference.ellipsoidal(sum, grid.longitude[i], grid.latitude[i]);
            if (!(std::isfinite(h) && h >= -32768.0 && h <= 32767.99609375))
                throw std::runtime_error("DEM height exceeds lossless Terrarium encoding range");
            Vantrel3D::GlobeRuntime::writeTerrariumPixel(tile.bytes.data() + i * 4,
                                                         Vantrel3D::GlobeRuntime::terrariumCode(h), 255);
        }
    }
    return tile;
}

::TileReader globeElevationReader(const QString& path, const HeightReference& reference)
{
    if (reference.datum == HeightDatum::Unknown
        || (reference.datum == HeightDatum::Orthometric && reference.geoidGrid.isEmpty()))
        throw std::runtime_error("Set a known DEM datum and geoid conversion before opening the globe");
    return [path, reference](::TileKey key, const std::atomic<bool>& cancelled) {
        return readGlobeElevation(path, reference, key, cancelled);
    };
}

} // namespace Vantrel3D
