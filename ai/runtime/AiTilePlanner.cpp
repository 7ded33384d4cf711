#include "ai/runtime/AiTilePlanner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

// Number of starts along one axis, without listing them.
std::int64_t startCount(std::int64_t size, std::int64_t tile, std::int64_t overlap)
{
    if (size <= tile)
        return 1;
    const std::int64_t step = tile - overlap;
    return 1 + (size - tile + step - 1) / step;
}

QList<std::int32_t> starts(std::int64_t size, std::int64_t tile, std::int64_t overlap)
{
    QList<std::int32_t> list{0};
    if (size <= tile)
        return list;
    const std::int64_t step = tile - overlap;
    const std::int64_t last = size - tile;
    std::int64_t previous = 0;
    for (;;) {
        const std::int64_t next = std::min(previous + step, last);
        if (next == previous)
            break;
        list.append(static_cast<std::int32_t>(next));
        if (next + tile >= size)
            break;
        previous = next;
    }
    return list;
}

} // namespace

QList<AiTileWindow> AiTilePlanner::plan(std::int32_t width, std::int32_t height, const AiTileOptions& options)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument("Raster dimensions must be positive.");
    if (options.width < 1 || options.height < 1)
        throw std::invalid_argument("AI tile dimensions must be positive.");
    if (options.overlapX < 0 || options.overlapX >= options.width || options.overlapY < 0
        || options.overlapY >= options.height)
        throw std::invalid_argument("AI tile overlap must be non-negative and smaller than the tile size.");
    // Counted first: a tiny tile on a huge raster would otherwise list billions of windows.
    const std::int64_t columns = startCount(width, options.width, options.overlapX);
    const std::int64_t rows = startCount(height, options.height, options.overlapY);
    if (columns > std::numeric_limits<std::int32_t>::max() / rows)
        throw std::invalid_argument("AI tile plan has too many tiles.");

    const QList<std::int32_t> xs = starts(width, options.width, options.overlapX);
    const QList<std::int32_t> ys = starts(height, options.height, options.overlapY);
    QList<AiTileWindow> windows;
    windows.reserve(xs.size() * ys.size());
    for (qsizetype r = 0; r < ys.size(); ++r) {
        for (qsizetype c = 0; c < xs.size(); ++c) {
            AiTileWindow w;
            w.column = static_cast<std::int32_t>(c);
            w.row = static_cast<std::int32_t>(r);
            w.x = xs[c];
            w.y = ys[r];
            w.width = std::min(width - w.x, options.width);
            w.height = std::min(height - w.y, options.height);
            windows.append(w);
        }
    }
    return windows;
}

} // namespace Vantrel::AI
