#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"

#include <algorithm>

namespace Vantrel::Viewer {

QList<QRect> GisViewer::createRenderTiles(const RenderContext& context) const
{
    QList<QRect> tiles;
    if (context.size.isEmpty())
        return tiles;
    const int width = context.size.width();
    const int height = context.size.height();
    const QRect whole(0, 0, width, height);
    // Rasters and labels do not split cleanly at tile edges: one tile.
    for (const LayerEntry& entry : context.layers) {
        if (entry.layer && entry.layer->isVisibleAtScale(context.scale)
            && dynamic_cast<const Core::Layers::GisLayerRaster*>(entry.layer))
            return {whole};
    }
    if (hasVisibleLabels(context))
        return {whole};
    const int s = std::max(1, renderTileSize(context));
    for (int y = 0; y < height; y += s) {
        for (int x = 0; x < width; x += s)
            tiles.append(QRect(x, y, std::min(s, width - x), std::min(s, height - y)));
    }
    return tiles;
}

Rendering::RenderContext GisViewer::createTileRenderContext(const RenderContext& frame, const QRect& tile) const
{
    RenderContext context = frame;
    context.queryExtent = tileWorldExtent(frame, tile);
    context.target = tile;
    // Each tile reports its own external completeness.
    context.externalComplete = std::make_shared<bool>(true);
    return context;
}

std::shared_ptr<Rendering::RenderMetrics> GisViewer::createRenderMetrics(const RenderContext& context) const
{
    auto metrics = std::make_shared<Rendering::RenderMetrics>();
    std::lock_guard<std::mutex> lock(metrics->mutex);
    metrics->generation = context.generation;
    metrics->preview = context.preview;
    metrics->backendPreference =
        renderBackendPreferenceText(static_cast<RenderBackendPreference>(context.backendPreference));
    metrics->hardwareRequested = context.hardwareRequested;
    metrics->layers.reserve(context.layers.size());
    for (int i = 0; i < context.layers.size(); ++i) {
        const LayerEntry& entry = context.layers.at(i);
        Rendering::RenderLayerMetrics layer;
        layer.layerIndex = i;
        const QString name = entry.layer ? entry.layer->name() : QString();
        layer.name = name.isEmpty() ? QStringLiteral("Layer %1").arg(i + 1) : name;
        layer.source = entry.featureSource ? entry.featureSource->path() : name;
        metrics->layers.append(std::move(layer));
    }
    return metrics;
}

int GisViewer::renderTileSize(const RenderContext& context)
{
    bool anyVisible = false;
    bool allVector = true;
    bool pmtiles = false;
    for (const LayerEntry& entry : context.layers) {
        if (!entry.layer || !entry.layer->isVisibleAtScale(context.scale))
            continue;
        anyVisible = true;
        if (!dynamic_cast<const GisLayerVector*>(entry.layer))
            allVector = false;
        if (entry.featureSource && FeatureSources::Paths::isRemotePmTilesPath(entry.featureSource->path()))
            pmtiles = true;
    }
    // Vector tiles of a PMTiles archive are cut per request: one large tile
    // avoids decoding the same archive tiles several times.
    if (pmtiles && allVector && !context.preview)
        return std::clamp(std::max(context.size.width(), context.size.height()), 512, 2048);
    if (anyVisible && allVector && context.hardwareRequested
        && (context.backendPreference == 0 || context.backendPreference == 3))
        return 512;
    return context.obsoletePreview ? 384 : 512;
}

QCursor GisViewer::cursorForTool(GisViewerTool tool)
{
    switch (static_cast<int>(tool)) {
    case 0:
        return QCursor(Qt::OpenHandCursor);
    case 2:
        return QCursor(Qt::WhatsThisCursor);
    case 3:
        return QCursor(Qt::PointingHandCursor);
    case 7:
        return QCursor(Qt::SizeAllCursor);
    case 1:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
        return QCursor(Qt::CrossCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

QHash<QString, QVariant> GisViewer::defaultAttributesForLayer(int layerIndex) const
{
    if (layerIndex < 0 || layerIndex >= m_layers.size())
        return {};
    const auto* vector = dynamic_cast<const GisLayerVector*>(m_layers.at(layerIndex).layer);
    return vector ? vector->defaultAttributes() : QHash<QString, QVariant>();
}

} // namespace Vantrel::Viewer
