#include "viewer3d/imagery/ImageryViewDemand.h"

#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kWorkOrderReadBudget = 100663296; // 96 MiB
constexpr int kWorkOrderReadTile = 1024;

QRectF cellSourceRect(QRect base, const QRectF& cell)
{
    return QRectF(base.x() + base.width() * cell.x(), base.y() + base.height() * cell.y(), base.width() * cell.width(),
                  base.height() * cell.height());
}

} // namespace

double imageryRegionDemand(const VisibilityIndex* index, QRect baseSource, const QRectF& region,
                           const QMatrix4x4& viewProjection, float heightScale, QSize swapChain)
{
    if (!index || swapChain.isEmpty())
        return 1.0;
    const FrustumPlanes planes = frustumPlanes(viewProjection, heightScale);
    const VertexRangeBounds noBox; // a cell without a box counts as visible
    double demand = 0.0;
    for (std::size_t i = 0; i < index->terrainTexcoordRects.size(); ++i) {
        const VertexRangeBounds& box = i < index->terrainChunks.size() ? index->terrainChunks[i] : noBox;
        const QRectF& cell = index->terrainTexcoordRects[i];
        if (!cellSourceRect(baseSource, cell).intersects(region) || !frustumIntersectsBox(planes, box))
            continue;
        demand = std::max(demand,
                          imagerySamplingDemand(box, cell, baseSource, viewProjection, heightScale, swapChain));
    }
    return demand;
}

std::vector<std::uint64_t> orderByScreenDistance(const std::vector<QRectF>& rects, const VisibilityIndex* index,
                                                 QRect baseSource, const QMatrix4x4& viewProjection,
                                                 float heightScale)
{
    std::vector<std::uint64_t> order(rects.size());
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    if (!index || baseSource.isEmpty() || index->terrainChunks.size() != index->terrainTexcoordRects.size())
        return order;
    std::vector<double> distance(rects.size(), std::numeric_limits<double>::infinity());
    const FrustumPlanes planes = frustumPlanes(viewProjection, heightScale);
    for (std::size_t i = 0; i < index->terrainChunks.size(); ++i) {
        const VertexRangeBounds& box = index->terrainChunks[i];
        if (!frustumIntersectsBox(planes, box))
            continue;
        double d = 0.0;
        if (box.valid) {
            const double centre[4] = {(static_cast<double>(box.min[0]) + box.max[0]) / 2.0,
                                      (static_cast<double>(box.min[1]) + box.max[1]) / 2.0 * heightScale,
                                      (static_cast<double>(box.min[2]) + box.max[2]) / 2.0, 1.0};
            double clip[4];
            for (int r = 0; r < 4; ++r) {
                clip[r] = 0.0;
                for (int c = 0; c < 4; ++c)
                    clip[r] += static_cast<double>(viewProjection(r, c)) * centre[c];
            }
            if (clip[3] > 1e-6 && std::isfinite(clip[0]) && std::isfinite(clip[1]) && std::isfinite(clip[3]))
                d = std::hypot(clip[0] / clip[3], clip[1] / clip[3]);
        }
        const QRectF cell = cellSourceRect(baseSource, index->terrainTexcoordRects[i]);
        for (std::size_t r = 0; r < rects.size(); ++r) {
            if (rects[r].intersects(cell))
                distance[r] = std::min(distance[r], d);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&distance](std::uint64_t a, std::uint64_t b) { return distance[a] < distance[b]; });
    return order;
}

ImageryWorkOrders imageryWorkOrders(const ImageryDetailPlan& plan, const VisibilityIndex* index, QRect baseSource,
                                    const QMatrix4x4& viewProjection, float heightScale)
{
    const QRect& source = plan.source;
    const QSize& output = plan.output;
    if (source.isEmpty() || output.isEmpty())
        return {};
    ImageryWorkOrders orders;
    std::vector<QRectF> rects;
    for (const ImageryBatchTile& tile : planImageryBatch(plan, kWorkOrderReadBudget, kWorkOrderReadTile).tiles)
        rects.push_back(tile.exactSource);
    orders.readOrder = orderByScreenDistance(rects, index, baseSource, viewProjection, heightScale);

    const double sx = source.x();
    const double sy = source.y();
    const double sw = source.width();
    const double sh = source.height();
    const int width = output.width();
    const int height = output.height();
    rects.clear();
    for (int y = 0; y < height; y += 128)
        rects.emplace_back(sx, sy + sh * y / height, sw, sh * std::min(128, height - y) / height);
    orders.rowOrder = orderByScreenDistance(rects, index, baseSource, viewProjection, heightScale);

    rects.clear();
    for (int y = 0; y < height; y += 1024) {
        for (int x = 0; x < width; x += 1024) {
            rects.emplace_back(sx + sw * x / width, sy + sh * y / height, sw * std::min(1024, width - x) / width,
                               sh * std::min(1024, height - y) / height);
        }
    }
    orders.tileOrder = orderByScreenDistance(rects, index, baseSource, viewProjection, heightScale);
    return orders;
}

ImageryDetailPlan assignImagerySamplingRates(ImageryDetailPlan plan, const VisibilityIndex* index, QRect baseSource,
                                             const QMatrix4x4& viewProjection, float heightScale, QSize swapChain,
                                             QSize baseImageSize)
{
    const ImageryBatch batch = planImageryBatch(plan, kWorkOrderReadBudget, kWorkOrderReadTile);
    plan.samplingRates.clear();
    if (batch.tiles.empty())
        return plan;
    const double planScale = std::max(static_cast<double>(plan.output.height()) / plan.source.height(),
                                      static_cast<double>(plan.output.width()) / plan.source.width());
    const double baseScale = baseImageSize.isEmpty() || baseSource.isEmpty()
        ? 0.0
        : std::min(static_cast<double>(baseImageSize.height()) / baseSource.height(),
                   static_cast<double>(baseImageSize.width()) / baseSource.width());
    for (const ImageryBatchTile& tile : batch.tiles) {
        const double need = std::max(
            imageryRegionDemand(index, baseSource, tile.exactSource, viewProjection, heightScale, swapChain), baseScale);
        int rate = 1;
        while (rate < 64 && planScale / (2.0 * rate) >= need)
            rate *= 2;
        plan.samplingRates.push_back(rate);
    }
    return plan;
}

} // namespace Vantrel3D
