#include "globe/tiles/GlobeImageryReader.h"

#include "formats/gdal/raster/GdalRasterProvider.h"
#include "globe/tiles/GlobeRasterSampling.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using Vantrel::Formats::Common::Gdal::GdalRasterProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;

constexpr std::uint8_t kBackground[3] = {45, 65, 90};

std::uint8_t roundedChannel(double value)
{
    // Half away from zero; the clamp keeps it in a byte.
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

} // namespace

::DecodedTile readGlobeImagery(const QString& path, ::TileKey key, const std::atomic<bool>& cancelled,
                               const std::array<double, 4>* bounds)
{
    if (!GlobeSampling::validLocalTileKey(key))
        throw std::runtime_error("Invalid imagery tile key");
    std::unique_ptr<GdalRasterProvider> provider;
    {
        std::lock_guard lock(gdalRegistrationMutex());
        provider = std::make_unique<GdalRasterProvider>();
    }
    provider->setMemoryTileCacheEnabled(false);
    QString error;
    if (!provider->open(path, &error))
        throw std::runtime_error(error.toStdString());
    const auto& meta = provider->metadata();
    if (!meta.hasWorldTransform || meta.projectionWkt.isEmpty() || meta.width < 1 || meta.height < 1)
        throw std::runtime_error("Imagery requires georeferencing");
    const RasterFrame frame = GlobeSampling::rasterFrame(meta.worldTransform);
    const HorizontalTransform transform(meta.projectionWkt);

    const ::DecodedTile cancelledTile{::TileKey{0, 0, 0}, {}};
    GlobeSampling::SampleGrid grid;
    if (!GlobeSampling::sampleTile(grid, key, bounds, transform, frame, meta.width, meta.height, false, cancelled))
        return cancelledTile;

    ::DecodedTile tile{key, std::vector<std::uint8_t>(Vantrel3D::GlobeRuntime::kTileBytes)};
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4) {
        tile.bytes[i] = kBackground[0];
        tile.bytes[i + 1] = kBackground[1];
        tile.bytes[i + 2] = kBackground[2];
        tile.bytes[i + 3] = 255;
    }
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
    QImage image = provider->readWindow(request, &error, nullptr, nullptr);
    if (image.isNull())
        throw std::runtime_error("Cannot read globe imagery: " + error.toStdString());
    image.convertTo(QImage::Format_RGBA8888);
    const int iw = image.width();
    const int ih = image.height();

    for (int r = 0; r < 256; ++r) {
        if (cancelled.load())
            return cancelledTile;
        for (int c = 0; c < 256; ++c) {
            const std::size_t i = std::size_t(r) * 256 + c;
            if (grid.x[i] < -1e20)
                continue;
            const double fx = iw * ((grid.x[i] - window.x0) + 0.5) / window.width - 0.5;
            const double fy = ih * ((grid.y[i] - window.y0) + 0.5) / window.height - 0.5;
            const double ixf = std::floor(fx);
            const double iyf = std::floor(fy);
            const double tx = fx - ixf;
            const double ty = fy - iyf;
            const int ix = static_cast<int>(ixf);
            const int iy = static_cast<int>(iyf);
            double acc[4] = {0.0, 0.0, 0.0, 0.0};
            const int columns[2] = {std::clamp(ix, 0, iw - 1), std::clamp(ix + 1, 0, iw - 1)};
            const int rows[2] = {std::clamp(iy, 0, ih - 1), std::clamp(iy + 1, 0, ih - 1)};
            const double weights[2][2] = {{(1 - tx) * (1 - ty), tx * (1 - ty)}, {(1 - tx) * ty, tx * ty}};
            for (int b = 0; b < 2; ++b) {
                const std::uint8_t* line = image.constScanLine(rows[b]);
                for (int a = 0; a < 2; ++a) {
                    const std::uint8_t* p = line + std::size_t(columns[a]) * 4;
                    const double w = weights[b][a];
                    const double alpha = p[3];
                    acc[0] += w * p[0] * alpha / 255.0;
                    acc[1] += w * p[1] * alpha / 255.0;
                    acc[2] += w * p[2] * alpha / 255.0;
                    acc[3] += w * alpha;
                }
            }
            std::uint8_t* out = tile.bytes.data() + i * 4;
            for (int k = 0; k < 3; ++k)
                out[k] = roundedChannel(acc[k] + (1.0 - acc[3] / 255.0) * kBackground[k]);
        }
    }
    return tile;
}

::TileReader globeImageryReader(const QString& path)
{
    return [path](::TileKey key, const std::atomic<bool>& cancelled) {
        return readGlobeImagery(path, key, cancelled, nullptr);
    };
}

} // namespace Vantrel3D
