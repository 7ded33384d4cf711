#include "globe/tiles/LocalDemLayer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/raster/GdalElevationProvider.h"
#include "formats/gdal/raster/GdalRasterPoles.h"
#include "globe/tiles/CachedLayerReader.h"
#include "globe/tiles/LocalLayerCamera.h"
#include "globe/tiles/Terrarium.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Core::CoordinateSystems::CoordinateSystem;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Formats::Common::Gdal::GdalElevationOpenOptions;
using Vantrel::Formats::Common::Gdal::GdalElevationProvider;
using Vantrel::Formats::Common::Gdal::GdalRasterPoles;

constexpr int kDemBlockSize = 128;
constexpr std::size_t kDemBlockLimit = 64;
constexpr float kNoSample = std::numeric_limits<float>::quiet_NaN();

// The reader's shared state: one per opened DEM.
struct Dem {
    std::mutex mutex; // held for a whole tile: the dataset and the blocks are not thread-safe
    GdalElevationProvider provider;
    std::shared_ptr<CoordinateSystem> demCrs;
    std::shared_ptr<CoordinateSystem> geographicCrs;
    std::unique_ptr<CoordinateTransformer> toDem; // longitude, latitude -> DEM x, y
    double metresPerUnit = 1.0;
    double offsetMetres = 0.0;
    double west = -180.0;
    double east = 180.0;
    double south = -90.0;
    double north = 90.0;
    std::map<std::pair<std::int32_t, std::int32_t>, QList<float>> blocks;
    // The block of the previous sample: the four taps of a pixel and its
    // neighbours nearly always share one.
    std::pair<std::int32_t, std::int32_t> lastKey{-1, -1};
    const float* lastValues = nullptr;
    bool damaged = false; // parts of the band did not read at the open

    // The stored value at a whole pixel, NaN outside the raster or without
    // data. Throws when a block cannot be read.
    float sample(int col, int row)
    {
        const auto& meta = provider.metadata();
        if (col < 0 || row < 0 || col >= meta.width || row >= meta.height)
            return kNoSample;
        const int bc = col / kDemBlockSize;
        const int br = row / kDemBlockSize;
        const int bw = std::min(meta.width - kDemBlockSize * bc, kDemBlockSize);
        if (lastKey != std::make_pair(bc, br)) {
            lastValues = blockValues(bc, br, bw);
            lastKey = {bc, br};
        }
        const float value = lastValues[qsizetype(row - kDemBlockSize * br) * bw + (col - kDemBlockSize * bc)];
        if (!std::isfinite(value) || (meta.hasNoData && value == meta.noDataValue))
            return kNoSample;
        return value;
    }

    // The values of block (bc, br), read when missing.
    const float* blockValues(int bc, int br, int bw)
    {
        auto found = blocks.find({bc, br});
        if (found == blocks.end()) {
            const auto& meta = provider.metadata();
            const int bh = std::min(meta.height - kDemBlockSize * br, kDemBlockSize);
            // Cleared whole: cheaper than tracking use, and neighbouring tiles
            // refill what they need at once.
            if (blocks.size() >= kDemBlockLimit) {
                blocks.clear();
                lastKey = {-1, -1};
            }
            QString error;
            bool partial = false;
            QList<float> values = provider.readReadable(kDemBlockSize * bc, kDemBlockSize * br, bw, bh, &error,
                                                        &partial);
            if (values.size() != qsizetype(bw) * bh)
                throw std::runtime_error(error.toStdString());
            // A cut DEM said at its open shows what reads; a read that fails
            // on a DEM that opened whole fails the layer.
            if (partial && !damaged)
                throw std::runtime_error(error.toStdString());
            found = blocks.emplace(std::make_pair(bc, br), std::move(values)).first;
        }
        return found->second.constData();
    }

    DecodedTile readTile(TileKey key, const std::atomic<bool>& cancelled)
    {
        std::lock_guard lock(mutex);
        DecodedTile tile{key, std::vector<std::uint8_t>(kTileBytes, 0)};
        const auto& meta = provider.metadata();
        const auto& t = meta.worldTransform;
        // X = x0 + px col + rx row, Y = y0 + ry col + py row.
        const double px = t.pixelSizeX;
        const double rx = t.rotationY;
        const double ry = t.rotationX;
        const double py = t.pixelSizeY;
        const double x0 = t.upperLeftCenterX;
        const double y0 = t.upperLeftCenterY;
        const double det = px * py - rx * ry;
        const double maxCol = meta.width - 0.5;
        const double maxRow = meta.height - 0.5;
        const double n = std::ldexp(1.0, key.z);
        constexpr double toDegrees = 180.0 / std::numbers::pi;

        for (int j = 0; j < kTilePixels; ++j) {
            if (cancelled.load(std::memory_order_relaxed))
                break;
            const double latitude =
                std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * (key.y + (j + 0.5) / kTilePixels) / n)))
                * toDegrees;
            if (!(latitude >= south && latitude <= north))
                continue;
            for (int i = 0; i < kTilePixels; ++i) {
                const double longitude = 360.0 * (key.x + (i + 0.5) / kTilePixels) / n - 180.0;
                if (!(longitude >= west && longitude <= east))
                    continue;
                GisShapePoint projected;
                try {
                    projected = toDem->transform(GisShapePoint(longitude, latitude));
                } catch (const std::runtime_error&) {
                    continue; // a point the DEM's system cannot hold stays transparent
                }
                const double dx = projected.x() - x0;
                const double dy = projected.y() - y0;
                const double col = (py * dx - rx * dy) / det;
                const double row = (px * dy - ry * dx) / det;
                if (!(col >= -0.5 && col <= maxCol && row >= -0.5 && row <= maxRow))
                    continue; // also refuses NaN
                const double c0 = std::floor(col);
                const double r0 = std::floor(row);
                const double fx = col - c0;
                const double fy = row - r0;
                const int ic = static_cast<int>(c0);
                const int ir = static_cast<int>(r0);
                double s = 0.0;
                double w = 0.0;
                for (int b = 0; b < 2; ++b) {
                    for (int a = 0; a < 2; ++a) {
                        const float value = sample(ic + a, ir + b);
                        if (std::isnan(value))
                            continue;
                        const double weight = (a ? fx : 1.0 - fx) * (b ? fy : 1.0 - fy);
                        s += weight * value;
                        w += weight;
                    }
                }
                if (w < 1e-6)
                    continue;
                const double h = s / w * metresPerUnit + offsetMetres;
                if (!(h >= -32768.0 && h <= 32767.996))
                    continue;
                const double alpha = std::clamp(std::round(w * 255.0), 1.0, 255.0);
                writeTerrariumPixel(tile.bytes.data() + (std::size_t(j) * kTilePixels + i) * 4, terrariumCode(h),
                                    static_cast<std::uint8_t>(alpha));
            }
        }
        return tile;
    }
};

bool validUnits(double metresPerUnit, double offsetMetres)
{
    return std::isfinite(metresPerUnit) && metresPerUnit > 0.0 && metresPerUnit <= 1000.0
        && std::isfinite(offsetMetres) && std::abs(offsetMetres) <= 10000.0;
}

void openInto(LocalDemResult& result, const QString& path, double metresPerUnit, double offsetMetres,
              const std::atomic<bool>* cancelled)
{
    if (!QFileInfo(path).isFile()) {
        result.error = QStringLiteral("DEM file not found.");
        return;
    }
    if (!validUnits(metresPerUnit, offsetMetres)) {
        result.error = QStringLiteral("Invalid elevation unit or offset.");
        return;
    }
    auto dem = std::make_shared<Dem>();
    QString openError;
    // GDAL's own range scan of a huge band runs for minutes and cannot be
    // stopped: with a cancel flag the band is read window by window instead.
    GdalElevationOpenOptions options;
    options.partialRange = true;
    if (cancelled != nullptr)
        options.cancelled = [cancelled] { return cancelled->load(); };
    if (!dem->provider.open(path, 1, &openError, options)) {
        result.error = openError;
        return;
    }
    // A cut DEM shows what reads; the layer says what did not, once.
    result.status->damage = dem->provider.readDamage();
    dem->damaged = !result.status->damage.isEmpty();
    const auto& meta = dem->provider.metadata();
    const auto& t = meta.worldTransform;
    if (!meta.hasWorldTransform || meta.projectionWkt.isEmpty() || meta.width < 1 || meta.height < 1
        || !(std::abs(t.pixelSizeX * t.pixelSizeY - t.rotationY * t.rotationX) >= 1e-20)) {
        result.error = QStringLiteral("A valid coordinate system and geotransform are required for the DEM.");
        return;
    }
    dem->demCrs = CoordinateSystemFactory::fromUserInput(meta.projectionWkt);
    dem->geographicCrs = CoordinateSystemFactory::fromEpsg(4326);
    if (!dem->demCrs || !dem->geographicCrs) {
        result.error = QStringLiteral("Could not resolve the DEM coordinate system.");
        return;
    }
    dem->toDem = std::make_unique<CoordinateTransformer>(*dem->geographicCrs, *dem->demCrs);
    dem->metresPerUnit = metresPerUnit;
    dem->offsetMetres = offsetMetres;

    // Outline: 33 points along each outer edge of the raster.
    const CoordinateTransformer toGeographic(*dem->demCrs, *dem->geographicCrs);
    double minLon = 180.0;
    double maxLon = -180.0;
    double minLat = 90.0;
    double maxLat = -90.0;
    bool outlineValid = true;
    const auto addEdgePoint = [&](double col, double row) {
        const double x = t.upperLeftCenterX + t.pixelSizeX * col + t.rotationY * row;
        const double y = t.upperLeftCenterY + t.rotationX * col + t.pixelSizeY * row;
        try {
            const GisShapePoint p = toGeographic.transform(GisShapePoint(x, y));
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
                outlineValid = false;
                return;
            }
            minLon = std::min(minLon, p.x());
            maxLon = std::max(maxLon, p.x());
            minLat = std::min(minLat, p.y());
            maxLat = std::max(maxLat, p.y());
        } catch (const std::runtime_error&) {
            outlineValid = false;
        }
    };
    for (int k = 0; k <= 32; ++k) {
        const double f = k / 32.0;
        addEdgePoint(meta.width * f - 0.5, -0.5);
        addEdgePoint(meta.width * f - 0.5, meta.height - 0.5);
        addEdgePoint(-0.5, meta.height * f - 0.5);
        addEdgePoint(meta.width - 0.5, meta.height * f - 0.5);
    }
    // No edge point comes near a pole the DEM holds: it reaches the pole,
    // over every longitude, and is framed from above it.
    const GdalRasterPoles poles = GdalRasterPoles::of(meta.projectionWkt, t, meta.width, meta.height);
    if (outlineValid && minLon <= maxLon && minLat <= maxLat && poles.any()) {
        widenToPoles(poles, minLon, maxLon, minLat, maxLat);
        dem->south = std::max(minLat - 1.0, -90.0);
        dem->north = std::min(maxLat + 1.0, 90.0);
        result.camera = polarLayerCamera(poles, minLat, maxLat, 0.85, 1.05);
        result.hasCamera = true;
    } else if (outlineValid && minLon <= maxLon && minLat <= maxLat) {
        dem->south = minLat - 1.0;
        dem->north = maxLat + 1.0;
        // A DEM spanning half the world or more keeps every longitude and no
        // camera of its own; it is shown whole, looking at its middle.
        if (maxLon - minLon < 180.0) {
            dem->west = minLon - 1.0;
            dem->east = maxLon + 1.0;
            result.camera = localLayerCamera(minLon, maxLon, minLat, maxLat, 0.85, 1.05);
            result.hasCamera = true;
        } else {
            result.camera = SurfaceCamera{localLayerCamera(minLon, maxLon, minLat, maxLat, 0.85, 0.0).target,
                                          LocalDemResult().camera.distance};
            result.spansWorld = true;
        }
    }

    if (meta.hasValueRange) {
        const double lo = double(meta.minimum) * metresPerUnit + offsetMetres;
        const double hi = double(meta.maximum) * metresPerUnit + offsetMetres;
        if (std::isfinite(meta.minimum) && std::isfinite(meta.maximum) && !(meta.maximum < meta.minimum)) {
            const double low = std::floor(lo * 256.0) / 256.0 - 1.0 / 256.0;
            const double high = std::ceil(hi * 256.0) / 256.0 + 1.0 / 256.0;
            if (std::isfinite(low) && std::isfinite(high) && !(high < low))
                result.elevationRange = std::make_pair(low, high);
        }
        result.displayMinimum = static_cast<float>(lo);
        result.displayMaximum = std::max(static_cast<float>(hi), result.displayMinimum + 1.0f);
    }

    result.description = QStringLiteral("%1 × %2 · %3 · EPSG:%4")
                             .arg(meta.width)
                             .arg(meta.height)
                             .arg(meta.driverName)
                             .arg(meta.epsgCode);
    TileReader reader = [dem](TileKey key, const std::atomic<bool>& cancelled) {
        return dem->readTile(key, cancelled);
    };
    result.reader = cachedLayerReader(std::move(reader), result.status);
}

} // namespace

LocalDemResult openLocalDem(const QString& path, double metresPerUnit, double offsetMetres,
                            const std::atomic<bool>* cancelled)
{
    LocalDemResult result;
    try {
        openInto(result, path, metresPerUnit, offsetMetres, cancelled);
    } catch (const std::exception& failure) {
        result.error = QString::fromUtf8(failure.what());
    } catch (...) {
        result.error = QStringLiteral("Could not open the DEM.");
    }
    if (!result.error.isEmpty())
        result.reader = nullptr;
    return result;
}

} // namespace Vantrel3D::GlobeRuntime
