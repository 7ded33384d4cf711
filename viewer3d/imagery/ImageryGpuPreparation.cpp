#include "viewer3d/imagery/ImageryGpuPreparation.h"

#include "viewer3d/imagery/ExclusiveStageTimer.h"
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/imagery/ImageryResampling.h"
#include "viewer3d/imagery/ImagerySha256.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int kImageryTileSide = 1024;
constexpr int kImageryStripRows = 128;
constexpr std::uint64_t kImageryStripLimitBytes = 268435456; // 256 MiB

// Height of the union of the level rectangles of a tile with `levels` levels.
int mipAtlasHeight(QSize tile, int levels)
{
    int height = 0;
    for (int level = 0; level < levels; ++level) {
        const QRect rect = mipAtlasRect(tile, level);
        height = std::max(height, rect.y() + rect.height());
    }
    return height;
}

int mipAtlasWidth(int tileWidth)
{
    return tileWidth + 4 + (tileWidth + 1) / 2;
}

QImage newMipAtlas(QSize tile, int levels)
{
    QImage atlas(mipAtlasWidth(tile.width()), mipAtlasHeight(tile, levels), QImage::Format_RGBA8888);
    if (!atlas.isNull())
        atlas.fill(Qt::transparent);
    return atlas;
}

bool isCancelled(const std::function<bool()>& cancelled)
{
    return cancelled && cancelled();
}

// The next mip level of a whole image; false when cancelled.
bool nextMipLevel(const QImage& level, QImage& next, const std::function<bool()>& cancelled)
{
    for (int y = 0; y < next.height(); ++y) {
        if (y % 64 == 63 && isCancelled(cancelled))
            return false;
        boxFilterImageryRow(level.constScanLine(2 * y), level.constScanLine(std::min(2 * y + 1, level.height() - 1)),
                            level.width(), next.scanLine(y), next.width());
    }
    return true;
}

// A level rectangle of a tile from the whole image's level, border included.
void copyMipLevel(const QImage& level, int firstColumn, int firstRow, const QRect& rect, QImage& atlas)
{
    for (int r = 0; r < rect.height(); ++r) {
        const int row = std::clamp(firstRow + r, 0, level.height() - 1);
        copyClampedImageryRow(level.constScanLine(row), level.width(), firstColumn, rect.width(),
                              atlas.scanLine(rect.y() + r) + rect.x() * 4);
    }
}

struct StripTile {
    ImageryGpuTile tile;
    int x = 0;
    int y = 0;
    QSize size;
};

} // namespace

int imageryMipLevelCount(QSize size)
{
    long long m = std::max(size.width(), size.height());
    int levels = 1;
    while (m > 1) {
        m = (m + 1) / 2;
        ++levels;
    }
    return levels;
}

std::int64_t imageryMipAtlasBytes(QSize size)
{
    const int levels = imageryMipLevelCount(size);
    return static_cast<std::int64_t>(mipAtlasWidth(size.width())) * mipAtlasHeight(size, levels) * 4;
}

std::uint64_t gpuImageryPreparationBytes(QSize output)
{
    if (output.isEmpty() || !isGpuImagerySize(output))
        throw std::runtime_error("Invalid imagery preparation size");
    const int levels = imageryMipLevelCount(output);
    const std::uint64_t width = output.width();
    const std::uint64_t height = output.height();
    std::uint64_t bytes = 20971520 + 4 * width * std::min<std::uint64_t>(height, kImageryStripRows);
    std::uint64_t w = width;
    std::uint64_t h = height;
    for (int level = 1; level < levels; ++level) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        bytes += 4 * w * h;
    }
    for (int y = 0; y < output.height(); y += kImageryTileSide) {
        for (int x = 0; x < output.width(); x += kImageryTileSide) {
            const QSize tile(std::min(output.width() - x, kImageryTileSide),
                             std::min(output.height() - y, kImageryTileSide));
            bytes += 4ull * static_cast<std::uint64_t>(mipAtlasWidth(tile.width())) * mipAtlasHeight(tile, levels);
        }
    }
    return bytes;
}

std::int64_t adaptiveImageryAtlasBytes(const std::vector<ImageryDetailPlan>& plans)
{
    std::int64_t bytes = 33554432;
    for (const ImageryDetailPlan& plan : plans)
        bytes += imageryMipAtlasBytes(plan.output);
    return bytes;
}

std::vector<ImageryGpuTile> prepareImageryStrip(const ImageryStripRequest& request)
{
    const QSize output = request.outputSize;
    const QRect& source = request.plan.source;
    if (output.isEmpty() || source.isEmpty())
        return {};
    if (!isGpuImagerySize(output))
        throw std::runtime_error("GPU strip source exceeds axis/pixel limits");
    const int width = output.width();
    const int height = output.height();
    const int columns = (width + kImageryTileSide - 1) / kImageryTileSide;
    const int rows = (height + kImageryTileSide - 1) / kImageryTileSide;
    const std::size_t stripCount = static_cast<std::size_t>((height + kImageryStripRows - 1) / kImageryStripRows);
    const std::vector<std::uint64_t> stripOrder = imageryWorkOrder(stripCount, request.stripOrder);
    const std::vector<std::uint64_t> tileOrder =
        imageryWorkOrder(static_cast<std::size_t>(columns) * rows, request.tileOrder);
    const int levels = imageryMipLevelCount(output);
    const std::uint64_t estimate = gpuImageryPreparationBytes(output);
    if (estimate > kImageryStripLimitBytes)
        throw std::runtime_error("GPU strip preparation exceeds 256 MiB");

    ImageryPacketProfile unused;
    ImageryPacketProfile& profile = request.profile ? *request.profile : unused;
    const std::function<bool()>& cancelled = request.cancelled;

    std::vector<StripTile> tiles;
    tiles.reserve(static_cast<std::size_t>(columns) * rows);
    for (int y = 0; y < height; y += kImageryTileSide) {
        for (int x = 0; x < width; x += kImageryTileSide) {
            if (isCancelled(cancelled))
                return {};
            StripTile strip;
            strip.x = x;
            strip.y = y;
            strip.size = QSize(std::min(width - x, kImageryTileSide), std::min(height - y, kImageryTileSide));
            {
                ExclusiveStageTimer timer(profile.allocationFill);
                strip.tile.atlas = newMipAtlas(strip.size, levels);
            }
            if (strip.tile.atlas.isNull())
                throw std::runtime_error("Cannot allocate strip tile");
            strip.tile.source = QRectF(source.x() + static_cast<double>(source.width()) * x / width,
                                       source.y() + static_cast<double>(source.height()) * y / height,
                                       static_cast<double>(source.width()) * strip.size.width() / width,
                                       static_cast<double>(source.height()) * strip.size.height() / height);
            strip.tile.packed = static_cast<std::uint32_t>(strip.size.height())
                | (static_cast<std::uint32_t>(x / kImageryTileSide) << 11)
                | (static_cast<std::uint32_t>(y / kImageryTileSide) << 14) | (static_cast<std::uint32_t>(levels) << 17);
            if (request.tileCreated) {
                ExclusiveStageTimer timer(profile.callback);
                request.tileCreated(strip.tile.atlas, estimate);
            }
            tiles.push_back(std::move(strip));
        }
    }

    // Level 0 goes straight from the strips into the tiles; level 1 is built
    // on the way, so the whole image is never held.
    std::vector<QImage> mips(static_cast<std::size_t>(levels));
    if (levels >= 2) {
        ExclusiveStageTimer timer(profile.allocationFill);
        mips[1] = QImage((width + 1) / 2, (height + 1) / 2, QImage::Format_RGBA8888);
        if (mips[1].isNull())
            throw std::runtime_error("Cannot allocate first imagery mip");
    }

    for (std::uint64_t index : stripOrder) {
        if (isCancelled(cancelled))
            return {};
        const int y0 = static_cast<int>(index) * kImageryStripRows;
        const int count = std::min(height - y0, kImageryStripRows);
        const QImage strip = request.stripReader ? request.stripReader(y0, count) : QImage();
        if (isCancelled(cancelled))
            return {};
        if (strip.size() != QSize(width, count) || strip.format() != QImage::Format_RGBA8888)
            throw std::runtime_error("Incomplete imagery strip");
        {
            ExclusiveStageTimer timer(profile.copy);
            for (StripTile& tile : tiles) {
                const QRect rect = mipAtlasRect(tile.size, 0);
                for (int r = 0; r < rect.height(); ++r) {
                    const int row = std::clamp(tile.y - 1 + r, 0, height - 1);
                    if (row < y0 || row >= y0 + count)
                        continue;
                    copyClampedImageryRow(strip.constScanLine(row - y0), width, tile.x - 1, rect.width(),
                                          tile.tile.atlas.scanLine(r));
                }
            }
        }
        if (levels >= 2) {
            ExclusiveStageTimer timer(profile.mip);
            for (int r = 0; r < count; r += 2) {
                boxFilterImageryRow(strip.constScanLine(r), strip.constScanLine(std::min(r + 1, count - 1)), width,
                                    mips[1].scanLine((y0 + r) / 2), mips[1].width());
            }
        }
    }

    for (int level = 2; level < levels; ++level) {
        if (isCancelled(cancelled))
            return {};
        const QImage& previous = mips[level - 1];
        {
            ExclusiveStageTimer timer(profile.allocationFill);
            mips[level] = QImage((previous.width() + 1) / 2, (previous.height() + 1) / 2, QImage::Format_RGBA8888);
        }
        if (mips[level].isNull())
            throw std::runtime_error("Cannot allocate imagery mip");
        ExclusiveStageTimer timer(profile.mip);
        if (!nextMipLevel(previous, mips[level], cancelled))
            return {};
    }

    for (std::uint64_t index : tileOrder) {
        StripTile& tile = tiles[index];
        for (int level = 1; level < levels; ++level) {
            if (isCancelled(cancelled))
                return {};
            ExclusiveStageTimer timer(profile.copy);
            copyMipLevel(mips[level], (tile.x >> level) - 1, (tile.y >> level) - 1, mipAtlasRect(tile.size, level),
                         tile.tile.atlas);
        }
        {
            ExclusiveStageTimer timer(profile.hash);
            const QImage& atlas = tile.tile.atlas;
            tile.tile.sha256 = imagerySha256(
                QByteArrayView(reinterpret_cast<const char*>(atlas.constBits()), atlas.sizeInBytes()));
        }
        if (isCancelled(cancelled))
            return {};
        if (request.tileReady) {
            ExclusiveStageTimer timer(profile.callback);
            request.tileReady(tile.tile);
        }
    }
    if (isCancelled(cancelled))
        return {};
    std::vector<ImageryGpuTile> result;
    result.reserve(tiles.size());
    for (const StripTile& tile : tiles)
        result.push_back(tile.tile);
    return result;
}

ImageryGpuTile prepareSourceLodPacket(const ImageryDetailPlan& plan, const QRect& sourceBounds,
                                      const std::function<QImage(const ImageryDetailPlan&)>& reader,
                                      const std::function<bool()>& cancelled)
{
    const QRect& region = plan.source;
    const QSize output = plan.output;
    if (output.isEmpty() || output.width() > kImageryTileSide || output.height() > kImageryTileSide
        || region.isEmpty() || !sourceBounds.contains(region))
        throw std::runtime_error("Invalid source LOD region");
    const int levels = imageryMipLevelCount(output);
    QImage atlas = newMipAtlas(output, levels);
    if (atlas.isNull())
        throw std::runtime_error("Cannot allocate source LOD packet");

    for (int level = 0; level < levels; ++level) {
        if (isCancelled(cancelled))
            return {};
        const QRect rect = mipAtlasRect(output, level);
        const double sx = static_cast<double>(region.width()) / output.width() * std::ldexp(1.0, level);
        const double sy = static_cast<double>(region.height()) / output.height() * std::ldexp(1.0, level);
        // The level and its border in source pixels, clipped to the source:
        // the clamped taps then repeat the edge in the border.
        const QRectF wanted(region.x() - sx, region.y() - sy, rect.width() * sx, rect.height() * sy);
        const QRectF read = wanted.intersected(QRectF(sourceBounds));
        ImageryDetailPlan readPlan;
        const int left = static_cast<int>(std::floor(read.left()));
        const int top = static_cast<int>(std::floor(read.top()));
        readPlan.source = QRect(left, top, static_cast<int>(std::ceil(read.right())) - left,
                                static_cast<int>(std::ceil(read.bottom())) - top);
        readPlan.output = QSize(std::max(static_cast<int>(std::ceil(read.width() / sx)), 1),
                                std::max(static_cast<int>(std::ceil(read.height() / sy)), 1));
        readPlan.exactSource = read;
        const QImage image = reader ? reader(readPlan) : QImage();
        if (isCancelled(cancelled))
            return {};
        if (image.size() != readPlan.output || image.format() != QImage::Format_RGBA8888)
            throw std::runtime_error("Incomplete source LOD read");

        std::vector<ImageryBilinearTap> columns(static_cast<std::size_t>(rect.width()));
        for (int c = 0; c < rect.width(); ++c) {
            columns[c] = imageryBilinearTap(
                ((wanted.x() + (c + 0.5) * sx) - read.x()) * image.width() / read.width() - 0.5, image.width());
        }
        for (int i = 0; i < rect.height(); ++i) {
            if (i % 64 == 63 && isCancelled(cancelled))
                return {};
            const ImageryBilinearTap row = imageryBilinearTap(
                ((wanted.y() + (i + 0.5) * sy) - read.y()) * image.height() / read.height() - 0.5, image.height());
            blendImageryRow(image.constScanLine(row.first), image.constScanLine(row.second), row.fraction, columns,
                            atlas.scanLine(rect.y() + i) + rect.x() * 4);
        }
    }

    ImageryGpuTile tile;
    tile.source = QRectF(region);
    tile.sha256 = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(atlas.constBits()), atlas.sizeInBytes()),
        QCryptographicHash::Sha256);
    tile.atlas = atlas;
    tile.packed = static_cast<std::uint32_t>(output.height()) | (static_cast<std::uint32_t>(levels) << 17);
    return tile;
}

} // namespace Vantrel3D
