#include "ai/vision/AiSamTextSession.h"

#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamRasterBudget.h"

#include <gdal.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

constexpr std::int32_t kSamMaximumTileSide = 32768;
constexpr qint64 kSamMaximumTiles = 1000000;

struct SamTiledDatasetCloser
{
    void operator()(void* dataset) const { GDALClose(dataset); }
};

// Tiles along one axis: one when the window fits, else enough steps for the last tile to
// reach the far edge.
qint64 samTileCount(qint64 extent, qint64 tile, qint64 step)
{
    return extent <= tile ? 1 : (extent - tile + step - 1) / step + 1;
}

void samReportTiled(const std::function<void(const AiRasterInferenceProgress&)>& progress, qint64 completed,
                    qint64 total, const char* message)
{
    if (!progress)
        return;
    AiRasterInferenceProgress report;
    report.completedTiles = static_cast<std::int32_t>(completed);
    report.totalTiles = static_cast<std::int32_t>(total);
    report.percent = static_cast<std::int32_t>(completed * 100 / total);
    report.message = QString::fromLatin1(message);
    progress(report);
}

} // namespace

AiSamTiledSummary AiSamTextSession::segmentTiled(const AiSamTiledRequest& request,
                                                 const std::function<void(const AiSamTileResult&)>& consumer,
                                                 const std::function<void(const AiRasterInferenceProgress&)>& progress)
{
    if (!consumer)
        throw std::invalid_argument("SAM3 tiled inference requires a result consumer.");
    if (request.tileWidth < 1 || request.tileWidth > kSamMaximumTileSide || request.tileHeight < 1
        || request.tileHeight > kSamMaximumTileSide || request.overlapX < 0 || request.overlapX >= request.tileWidth
        || request.overlapY < 0 || request.overlapY >= request.tileHeight)
        throw std::invalid_argument("Invalid SAM3 tiling dimensions or overlap.");
    if (request.maximumTiles < 1 || request.maximumTiles > kSamMaximumTiles || request.maximumObservations <= 0)
        throw std::invalid_argument("Invalid SAM3 tiled work limits.");
    // An unusable prompt fails before the raster is touched.
    tokenize(request.text);

    AiSamTiledSummary summary;
    const SamRaster::Budget budget(request.executionOptions, request.cancellationRequested);

    AiTileWindow window;
    {
        static std::once_flag registered;
        std::call_once(registered, [] { GDALAllRegister(); });
        const std::unique_ptr<void, SamTiledDatasetCloser> dataset(GDALOpenEx(
            request.rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!dataset)
            throw std::invalid_argument("Cannot open SAM3 raster.");
        summary.width = GDALGetRasterXSize(dataset.get());
        summary.height = GDALGetRasterYSize(dataset.get());
        window = resolveSamWindow(dataset.get(), request.rasterOptions);
    }
    budget.check();

    const qint64 W = window.width;
    const qint64 H = window.height;
    const qint64 stepX = request.tileWidth - request.overlapX;
    const qint64 stepY = request.tileHeight - request.overlapY;
    const qint64 columns = samTileCount(W, request.tileWidth, stepX);
    const qint64 rows = samTileCount(H, request.tileHeight, stepY);
    // Compared without multiplying, so that no count overflows.
    if (columns > request.maximumTiles || rows > request.maximumTiles / columns)
        throw std::invalid_argument("SAM3 tile count exceeds its work limit.");
    summary.plannedTiles = columns * rows;
    samReportTiled(progress, 0, summary.plannedTiles, "SAM3 tiled inference started.");

    // Every tile runs under the run's budget: its own query asks the run's budget, so the run's
    // cancellation and time limit stop a tile's graphs as well.
    AiSamTextRequest tileRequest = request;
    tileRequest.executionOptions.deadlineMilliseconds = 0;
    tileRequest.cancellationRequested = [&budget] {
        budget.check();
        return false;
    };
    const std::int32_t w = static_cast<std::int32_t>(std::min<qint64>(request.tileWidth, W));
    const std::int32_t h = static_cast<std::int32_t>(std::min<qint64>(request.tileHeight, H));
    for (qint64 r = 0; r < rows; ++r) {
        for (qint64 c = 0; c < columns; ++c) {
            budget.check();
            const qint64 ox = std::min(c * stepX, std::max<qint64>(0, W - request.tileWidth));
            const qint64 oy = std::min(r * stepY, std::max<qint64>(0, H - request.tileHeight));
            AiSamTileResult tile;
            tile.window = AiTileWindow{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r),
                                       static_cast<std::int32_t>(window.x + ox),
                                       static_cast<std::int32_t>(window.y + oy), w, h};
            tileRequest.rasterOptions.window = tile.window;
            tile.result = segment(tileRequest);
            budget.check();
            summary.peakHostBufferBytes = std::max(summary.peakHostBufferBytes, tile.result.hostBufferBytes);

            const qint64 instances = tile.result.instances.size();
            if (instances > request.maximumObservations - summary.observations) {
                summary.observationLimitReached = true;
                summary.elapsedMilliseconds = budget.elapsedMilliseconds();
                return summary;
            }
            consumer(tile);
            ++summary.processedTiles;
            if (tile.result.skipped)
                ++summary.skippedTiles;
            summary.observations += instances;
            budget.check();
            samReportTiled(progress, summary.processedTiles, summary.plannedTiles,
                           tile.result.skipped ? "Skipped insufficient valid pixels." : "SAM3 tile completed.");
        }
    }
    budget.check();
    summary.completed = true;
    summary.elapsedMilliseconds = budget.elapsedMilliseconds();
    return summary;
}

} // namespace Vantrel::AI
