#include "viewer/interop/RasterDiagnostics.h"

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/gdal/raster/tiff/GisLayerTIFF.h"
#include "formats/web/common/UrlRedaction.h"
#include "formats/web/xyz/GisLayerXYZ.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Interop {

using Formats::Common::Gdal::GdalRasterMetadata;
using Formats::Common::Gdal::GdalRasterProvider;
using Formats::Common::Gdal::GdalRasterTileKey;
using Formats::Common::Gdal::GdalRasterWindowRequest;
using Formats::Common::Gdal::GisLayerGdalRaster;

namespace {

constexpr int tileRows = 4;
constexpr int tileColumns = 8;
constexpr int tileOutputSize = 256;
constexpr int automaticOverview = -2;

double elapsedMs(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1.0e6;
}

QJsonArray intArray(const QList<int>& values)
{
    QJsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}

void insertRasterBasics(QJsonObject& object, const GisLayerGdalRaster& layer)
{
    const GdalRasterMetadata& metadata = layer.metadata();
    object.insert(QStringLiteral("path"), layer.path());
    object.insert(QStringLiteral("driverName"), metadata.driverName);
    object.insert(QStringLiteral("width"), metadata.width);
    object.insert(QStringLiteral("height"), metadata.height);
    object.insert(QStringLiteral("bandCount"), metadata.bandCount);
}

// Switches the provider's memory tile cache off for a benchmark and back to
// what it was afterwards, also when a read throws.
class CacheSwitchedOff {
public:
    explicit CacheSwitchedOff(GdalRasterProvider& provider)
        : m_provider(provider)
        , m_wasEnabled(provider.memoryTileCacheEnabled())
    {
        m_provider.setMemoryTileCacheEnabled(false);
    }
    ~CacheSwitchedOff() { m_provider.setMemoryTileCacheEnabled(m_wasEnabled); }
    CacheSwitchedOff(const CacheSwitchedOff&) = delete;
    CacheSwitchedOff& operator=(const CacheSwitchedOff&) = delete;

private:
    GdalRasterProvider& m_provider;
    bool m_wasEnabled;
};

QJsonObject overviewBenchmark(GdalRasterProvider& provider, int width, int height)
{
    GdalRasterWindowRequest request;
    request.x = 0;
    request.y = 0;
    request.width = width;
    request.height = height;
    request.outputWidth = overviewBenchmarkWidth;
    request.outputHeight = overviewBenchmarkHeight;
    request.x0 = 0.0;
    request.y0 = 0.0;
    request.x1 = static_cast<double>(width);
    request.y1 = static_cast<double>(height);
    request.overviewLevel = automaticOverview;
    const int selected = provider.selectedOverviewLevel(request);

    provider.clearMemoryTileCache();
    QString error;
    double milliseconds = 0.0;
    {
        const CacheSwitchedOff cacheOff(provider);
        QElapsedTimer timer;
        timer.start();
        for (int pass = 0; pass < overviewBenchmarkPasses; ++pass) {
            const QImage image = provider.readWindow(request, &error);
            if (image.isNull() || !error.isEmpty())
                break;
        }
        milliseconds = elapsedMs(timer);
    }

    QJsonObject benchmark;
    benchmark.insert(QStringLiteral("valid"), error.isEmpty());
    benchmark.insert(QStringLiteral("passes"), overviewBenchmarkPasses);
    benchmark.insert(QStringLiteral("targetWidth"), overviewBenchmarkWidth);
    benchmark.insert(QStringLiteral("targetHeight"), overviewBenchmarkHeight);
    benchmark.insert(QStringLiteral("selectedOverview"), selected);
    benchmark.insert(QStringLiteral("elapsedMs"), milliseconds);
    benchmark.insert(QStringLiteral("errorMessage"), error);
    return benchmark;
}

struct TilePass {
    int hits = 0;
    int overviewLevel = -1;
    double milliseconds = 0.0;
    QString error;
};

TilePass readTilePass(const GdalRasterProvider& provider, const QList<GdalRasterTileKey>& keys)
{
    TilePass pass;
    QElapsedTimer timer;
    timer.start();
    for (const GdalRasterTileKey& key : keys) {
        bool hit = false;
        int level = -1;
        const QImage image = provider.readTile(key, &pass.error, &hit, &level);
        if (hit)
            ++pass.hits;
        pass.overviewLevel = level;
        if (image.isNull() || !pass.error.isEmpty())
            break;
    }
    pass.milliseconds = elapsedMs(timer);
    return pass;
}

QJsonObject tileCacheBenchmark(const GdalRasterProvider& provider, int width, int height)
{
    const QList<GdalRasterTileKey> keys = readableBenchmarkTileKeys(width, height);
    provider.clearMemoryTileCache();
    const TilePass first = readTilePass(provider, keys);
    QJsonObject benchmark;
    benchmark.insert(QStringLiteral("tileCount"), static_cast<int>(keys.size()));
    benchmark.insert(QStringLiteral("firstPassHits"), first.hits);
    benchmark.insert(QStringLiteral("firstPassOverviewLevel"), first.overviewLevel);
    benchmark.insert(QStringLiteral("firstPassMs"), first.milliseconds);
    QString error = first.error;
    if (first.error.isEmpty()) {
        const TilePass second = readTilePass(provider, keys);
        benchmark.insert(QStringLiteral("secondPassHits"), second.hits);
        benchmark.insert(QStringLiteral("secondPassOverviewLevel"), second.overviewLevel);
        benchmark.insert(QStringLiteral("secondPassMs"), second.milliseconds);
        error = second.error;
    }
    benchmark.insert(QStringLiteral("valid"), error.isEmpty());
    benchmark.insert(QStringLiteral("errorMessage"), error);
    return benchmark;
}

} // namespace

QList<GdalRasterTileKey> benchmarkTileKeys(int width, int height)
{
    const int columnWidth = std::max(1, width / tileColumns);
    const int rowHeight = std::max(1, height / tileRows);
    QList<GdalRasterTileKey> keys;
    keys.reserve(tileRows * tileColumns);
    for (int row = 0; row < tileRows; ++row) {
        for (int column = 0; column < tileColumns; ++column) {
            GdalRasterTileKey key;
            key.x = column * columnWidth;
            key.y = row * rowHeight;
            key.width = column == tileColumns - 1 ? width - (tileColumns - 1) * columnWidth : columnWidth;
            key.height = row == tileRows - 1 ? height - (tileRows - 1) * rowHeight : rowHeight;
            key.outputWidth = tileOutputSize;
            key.outputHeight = tileOutputSize;
            key.overviewLevel = automaticOverview;
            keys.append(key);
        }
    }
    return keys;
}

QList<GdalRasterTileKey> readableBenchmarkTileKeys(int width, int height)
{
    QList<GdalRasterTileKey> keys = benchmarkTileKeys(width, height);
    keys.removeIf([width, height](const GdalRasterTileKey& key) {
        return key.width < 1 || key.height < 1 || key.x >= width || key.y >= height;
    });
    return keys;
}

QJsonObject rasterOverviewDiagnostics(GisLayerGdalRaster& layer, bool runBenchmark)
{
    GdalRasterProvider& provider = layer.provider();
    const GdalRasterMetadata& metadata = layer.metadata();
    QJsonObject object;
    insertRasterBasics(object, layer);
    object.insert(QStringLiteral("epsgCode"), metadata.epsgCode);
    object.insert(QStringLiteral("overviewFilePath"), provider.overviewFilePath());
    object.insert(QStringLiteral("recommendedPyramidReady"), provider.hasRecommendedOverviewPyramid());
    QJsonArray overviews;
    for (const QSize& size : metadata.overviews) {
        QJsonObject overview;
        overview.insert(QStringLiteral("width"), size.width());
        overview.insert(QStringLiteral("height"), size.height());
        overviews.append(overview);
    }
    object.insert(QStringLiteral("overviews"), overviews);
    object.insert(QStringLiteral("overviewFactors"), intArray(provider.overviewFactors()));
    object.insert(QStringLiteral("recommendedOverviewFactors"), intArray(provider.recommendedOverviewFactors()));
    if (runBenchmark && metadata.width > 0 && metadata.height > 0)
        object.insert(QStringLiteral("benchmark"), overviewBenchmark(provider, metadata.width, metadata.height));
    return object;
}

QJsonObject rasterTileCacheDiagnostics(GisLayerGdalRaster& layer, bool runBenchmark, bool clearCacheFirst)
{
    const GdalRasterProvider& provider = layer.provider();
    const GdalRasterMetadata& metadata = layer.metadata();
    if (clearCacheFirst)
        provider.clearMemoryTileCache();
    QJsonObject object;
    insertRasterBasics(object, layer);
    object.insert(QStringLiteral("overviewCount"), static_cast<int>(metadata.overviews.size()));
    if (runBenchmark && metadata.width > 0 && metadata.height > 0)
        object.insert(QStringLiteral("benchmark"), tileCacheBenchmark(provider, metadata.width, metadata.height));
    const auto stats = provider.memoryTileCacheStats();
    object.insert(QStringLiteral("enabled"), stats.enabled);
    object.insert(QStringLiteral("itemCount"), stats.itemCount);
    object.insert(QStringLiteral("usedPixelCost"), stats.usedPixelCost);
    object.insert(QStringLiteral("maxPixelCost"), stats.maxPixelCost);
    object.insert(QStringLiteral("maxItemPixelCost"), stats.maxItemPixelCost);
    return object;
}

QJsonObject worldTransformMapping(const Core::Layers::Defs::GisRasterWorldTransform& t, double pixelX, double pixelY)
{
    QJsonObject object;
    object.insert(QStringLiteral("pixelSizeX"), t.pixelSizeX);
    object.insert(QStringLiteral("rotationY"), t.rotationY);
    object.insert(QStringLiteral("rotationX"), t.rotationX);
    object.insert(QStringLiteral("pixelSizeY"), t.pixelSizeY);
    object.insert(QStringLiteral("upperLeftCenterX"), t.upperLeftCenterX);
    object.insert(QStringLiteral("upperLeftCenterY"), t.upperLeftCenterY);
    object.insert(QStringLiteral("pixelX"), pixelX);
    object.insert(QStringLiteral("pixelY"), pixelY);
    const double worldX = t.pixelSizeX * pixelX + t.rotationY * pixelY + t.upperLeftCenterX;
    const double worldY = t.rotationX * pixelX + t.pixelSizeY * pixelY + t.upperLeftCenterY;
    object.insert(QStringLiteral("worldX"), worldX);
    object.insert(QStringLiteral("worldY"), worldY);
    const double determinant = t.pixelSizeX * t.pixelSizeY - t.rotationY * t.rotationX;
    if (std::abs(determinant) >= 1e-12) {
        const double dx = worldX - t.upperLeftCenterX;
        const double dy = worldY - t.upperLeftCenterY;
        object.insert(QStringLiteral("reversePixelX"), (dx * t.pixelSizeY - dy * t.rotationY) / determinant);
        object.insert(QStringLiteral("reversePixelY"), (dy * t.pixelSizeX - dx * t.rotationX) / determinant);
    }
    return object;
}

QJsonObject rasterWorldTransformDiagnostics(const Formats::Raster::Tiff::GisLayerTIFF& layer, double pixelX,
                                            double pixelY)
{
    QJsonObject object = worldTransformMapping(layer.worldTransform(), pixelX, pixelY);
    object.insert(QStringLiteral("path"), layer.path());
    object.insert(QStringLiteral("width"), layer.width());
    object.insert(QStringLiteral("height"), layer.height());
    object.insert(QStringLiteral("epsgCode"), layer.metadata().epsgCode);
    return object;
}

QJsonObject xyzLayerDiagnostics(const Formats::Raster::Xyz::GisLayerXYZ& layer)
{
    const auto counters = layer.provider().diagnosticsSnapshot();
    QJsonObject object;
    object.insert(QStringLiteral("name"), layer.name());
    // Tile templates often carry keys or tokens, and diagnostics end up in logs.
    object.insert(QStringLiteral("urlTemplate"), Formats::Web::redactedUrl(layer.urlTemplate()));
    object.insert(QStringLiteral("tileSize"), layer.tileSize());
    object.insert(QStringLiteral("minZoom"), layer.minZoom());
    object.insert(QStringLiteral("maxZoom"), layer.maxZoom());
    object.insert(QStringLiteral("localCacheEnabled"), layer.localCacheEnabled());
    object.insert(QStringLiteral("cacheDirectory"), layer.cacheDirectory());
    const auto counter = [&object](const char* key, qint64 value) {
        object.insert(QLatin1String(key), static_cast<double>(value));
    };
    counter("memoryHits", counters.memoryHits);
    counter("memoryMisses", counters.memoryMisses);
    counter("diskHits", counters.diskHits);
    counter("diskMisses", counters.diskMisses);
    counter("downloadsStarted", counters.downloadsStarted);
    counter("downloadsSucceeded", counters.downloadsSucceeded);
    counter("downloadsFailed", counters.downloadsFailed);
    counter("bytesDownloaded", counters.bytesDownloaded);
    counter("downloadMs", counters.downloadMs);
    counter("diskReadMs", counters.diskReadMs);
    counter("decodeMs", counters.decodeMs);
    counter("networkQueueDepth", counters.networkQueueDepth);
    counter("maxNetworkQueueDepth", counters.maxNetworkQueueDepth);
    return object;
}

} // namespace Vantrel::Viewer::Interop
