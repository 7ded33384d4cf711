#include "globe/tiles/GlobeWebImageryReaders.h"

#include "globe/tiles/DecodedTile.h"
#include "viewer3d/tiles/NetworkTiles.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int kWebFetchTimeoutMs = 15000;

::DecodedTile tileFromImage(const ::TileKey& key, const QImage& image)
{
    if (image.width() != 256 || image.height() != 256)
        throw std::runtime_error("Imagery tile must be 256x256 pixels");
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    ::DecodedTile tile{key, std::vector<std::uint8_t>(GlobeRuntime::kTileBytes, 0)};
    for (int row = 0; row < 256; ++row)
        std::memcpy(tile.bytes.data() + std::size_t(row) * 1024, rgba.constScanLine(row), 1024);
    return tile;
}

} // namespace

::TileReader globeWmsReader(const WmsImagery& settings, const QString& cacheRoot)
{
    (void)settings.request(0, 0, 0);
    return [settings, cacheRoot](::TileKey key, const std::atomic<bool>& cancelled) {
        NetworkTiles fetcher(kWebFetchTimeoutMs, settings.offline, cacheRoot, {}, {});
        return tileFromImage(key, settings.load(fetcher, key.z, key.x, key.y, cancelled));
    };
}

::TileReader globeWmtsReader(const WmtsImagery& settings, const QString& cacheRoot)
{
    settings.validate();
    return [settings, cacheRoot](::TileKey key, const std::atomic<bool>& cancelled) {
        if (key.z < 0 || key.z > 24 || key.x < 0 || key.y < 0 || key.x >= (1 << key.z) || key.y >= (1 << key.z))
            throw std::runtime_error("Invalid globe tile key");
        if (cancelled.load())
            throw std::runtime_error("WMTS imagery cancelled");
        QImage tile(256, 256, QImage::Format_RGBA8888);
        tile.fill(Qt::transparent);

        // The deepest level at or below z whose limits hold the key's ancestor.
        int level = -1;
        int column = 0;
        int row = 0;
        int subColumn = 0;
        int subRow = 0;
        for (auto it = settings.matrices.upperBound(key.z); it != settings.matrices.begin();) {
            --it;
            if (it.key() < 0)
                break;
            const int d = key.z - it.key();
            const int c = key.x >> d;
            const int r = key.y >> d;
            const auto& limits = it.value();
            if (c >= limits.minTileCol && c <= limits.maxTileCol && r >= limits.minTileRow && r <= limits.maxTileRow) {
                level = it.key();
                column = c;
                row = r;
                subColumn = key.x - (c << d);
                subRow = key.y - (r << d);
                break;
            }
        }
        if (level < 0)
            return tileFromImage(key, tile);

        NetworkTiles fetcher(kWebFetchTimeoutMs, settings.offline, cacheRoot, {}, {});
        const QImage source = settings.load(fetcher, level, column, row, cancelled);
        const int d = key.z - level;
        if (d == 0) {
            tile = source.convertToFormat(QImage::Format_RGBA8888);
        } else {
            // Kept in floating point: beyond 8 levels the square is smaller than a source pixel.
            const double side = 256.0 / double(1 << d);
            const QRectF square(subColumn * side, subRow * side, side, side);
            QPainter painter(&tile);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(0.0, 0.0, 256.0, 256.0), source, square);
        }
        if (cancelled.load())
            throw std::runtime_error("WMTS imagery cancelled");
        return tileFromImage(key, tile);
    };
}

} // namespace Vantrel3D
