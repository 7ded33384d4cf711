#include "viewer3d/tiles/TileAtlasLayout.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace Vantrel3D {

namespace {

constexpr int maxSide = 4096;
constexpr std::int64_t maxBytes = 33554432;
constexpr std::int64_t texelsPerMaterial = 30;

std::int64_t materialRows(std::size_t materialCount, int width)
{
    const std::int64_t texels = std::int64_t(materialCount) * texelsPerMaterial;
    return (texels + width - 1) / width;
}

bool fits(int width, std::int64_t height, std::size_t materialCount)
{
    const std::int64_t total = height + materialRows(materialCount, width);
    return width <= maxSide && total <= maxSide && std::int64_t(width) * total * 4 <= maxBytes;
}

} // namespace

TileAtlasLayout layoutTileAtlas(const QList<QImage>& images, std::size_t materialCount)
{
    TileAtlasLayout stacked;
    stacked.width = 32;
    std::int64_t height = 0;
    for (const QImage& image : images) {
        if (image.isNull() || image.width() > maxSide || image.height() > maxSide)
            return TileAtlasLayout{};
        stacked.positions.emplace_back(0, int(std::min<std::int64_t>(height, INT32_MAX)));
        height += image.height();
        stacked.width = std::max(stacked.width, image.width());
    }
    if (fits(stacked.width, height, materialCount)) {
        stacked.height = int(height);
        stacked.ok = true;
        return stacked;
    }

    // Shelves, tallest images first (stable among equal heights).
    std::vector<std::size_t> order(static_cast<std::size_t>(images.size()));
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return images[qsizetype(a)].height() > images[qsizetype(b)].height();
    });
    TileAtlasLayout best;
    std::int64_t bestArea = 0;
    std::vector<QPoint> positions(order.size());
    for (int w = stacked.width; w <= maxSide; ++w) {
        int x = 0;
        std::int64_t y = 0;
        int shelf = 0;
        for (std::size_t index : order) {
            const QImage& image = images[qsizetype(index)];
            if (x + image.width() > w) {
                y += shelf;
                x = 0;
                shelf = 0;
            }
            positions[index] = QPoint(x, int(std::min<std::int64_t>(y, INT32_MAX)));
            x += image.width();
            shelf = std::max(shelf, image.height());
        }
        const std::int64_t packed = y + shelf;
        if (!fits(w, packed, materialCount))
            continue;
        const std::int64_t area = (packed + materialRows(materialCount, w)) * w;
        if (!best.ok || area < bestArea) {
            best.width = w;
            best.height = int(packed);
            best.positions = positions;
            best.ok = true;
            bestArea = area;
        }
    }
    return best;
}

} // namespace Vantrel3D
