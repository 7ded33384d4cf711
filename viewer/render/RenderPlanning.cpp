#include "viewer/render/RenderPlanning.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Rendering {

QList<XyzVisibleTile> orderVisibleXyzTiles(QList<XyzVisibleTile> tiles, const QRectF& viewport)
{
    QList<XyzVisibleTile> visible;
    const QPointF centre = viewport.center();
    for (XyzVisibleTile& tile : tiles) {
        tile.screenRect = tile.screenRect.normalized();
        if (!tile.screenRect.intersects(viewport))
            continue;
        const QPointF delta = tile.screenRect.center() - centre;
        tile.distance = std::hypot(delta.x(), delta.y());
        visible.append(tile);
    }
    std::sort(visible.begin(), visible.end(),
              [](const XyzVisibleTile& a, const XyzVisibleTile& b) { return a.distance < b.distance; });
    return visible;
}

QList<XyzPrefetchCandidate> buildXyzPrefetchRing(int c0, int c1, int r0, int r1, int n)
{
    QList<XyzPrefetchCandidate> ring;
    const double cx = (c0 + c1) / 2.0;
    const double cy = (r0 + r1) / 2.0;
    for (int column = std::max(c0 - 1, 0); column <= std::min(c1 + 1, n - 1); ++column) {
        for (int row = std::max(r0 - 1, 0); row <= std::min(r1 + 1, n - 1); ++row) {
            if (column >= c0 && column <= c1 && row >= r0 && row <= r1)
                continue;
            const double dx = column - cx;
            const double dy = row - cy;
            ring.append(XyzPrefetchCandidate{column, row, dx * dx + dy * dy});
        }
    }
    std::sort(ring.begin(), ring.end(), [](const XyzPrefetchCandidate& a, const XyzPrefetchCandidate& b) {
        return a.squaredDistance < b.squaredDistance;
    });
    return ring;
}

RenderLayerTilePlan buildRenderLayerTilePlan(const QList<RenderLayerPlanEntry>& entries, const QList<QRect>& tiles,
                                             bool overlays)
{
    RenderLayerTilePlan plan;
    plan.layers = static_cast<std::int32_t>(entries.size());
    plan.tiles = static_cast<std::int32_t>(tiles.size());
    plan.visibleLayers = static_cast<std::int32_t>(
        std::count_if(entries.begin(), entries.end(), [](const RenderLayerPlanEntry& e) { return e.visible; }));
    plan.layerTileJobs = plan.tiles * plan.visibleLayers;
    plan.composeJobs = plan.layerTileJobs >= 1 ? plan.tiles : 0;
    plan.overlayJobs = overlays ? plan.tiles : 0;

    QList<std::int32_t> firstJobs;
    for (const RenderLayerPlanEntry& entry : entries) {
        if (!entry.visible)
            continue;
        firstJobs.append(static_cast<std::int32_t>(plan.jobs.size()));
        for (int t = 0; t < plan.tiles; ++t)
            plan.jobs.append(RenderLayerTileJob{entry.layerIndex, t, tiles.at(t), entry.name, entry.kind});
    }
    if (plan.composeJobs > 0 && plan.tiles > 0) {
        for (int t = 0; t < plan.tiles; ++t) {
            RenderComposeJob compose{t, tiles.at(t), {}, overlays};
            // Drawing order: the last visible layer of the list first.
            for (auto it = firstJobs.crbegin(); it != firstJobs.crend(); ++it)
                compose.inputs.append(*it + t);
            plan.composes.append(compose);
        }
    }
    return plan;
}

QList<RenderComposeResult> createComposeResultSlots(const RenderLayerTilePlan& plan)
{
    QList<RenderComposeResult> results;
    results.reserve(plan.composes.size());
    for (const RenderComposeJob& compose : plan.composes) {
        RenderComposeResult slot;
        slot.tileIndex = compose.tileIndex;
        slot.tileRect = compose.tileRect;
        results.append(slot);
    }
    return results;
}

int countVisibleRasterLayers(const QList<RenderLayerPlanEntry>& entries)
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const RenderLayerPlanEntry& e) {
        return e.visible && (e.kind == QLatin1String("raster") || e.kind == QLatin1String("xyz"));
    }));
}

} // namespace Vantrel::Viewer::Rendering
