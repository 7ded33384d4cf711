#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer {

// Forwards to the widget's private render caches.
struct GisViewerCacheTestAccess {
    using RenderContext = Rendering::RenderContext;
    using RenderTile = Rendering::RenderTile;

    static QString signature(const GisViewer& viewer) { return viewer.renderLayerCacheSignature(); }
    static QString tileKey(const GisViewer& viewer, const RenderContext& context, const QRect& tile)
    {
        return viewer.renderTileCacheKey(context, tile);
    }
    static QString layerKey(const GisViewer& viewer, const RenderContext& context, int layer, const QRect& tile)
    {
        return viewer.layerRenderCacheKey(context, layer, tile);
    }
    static RenderContext context(const GisViewer& viewer, int generation)
    {
        return viewer.createRenderContext(generation);
    }
    static void storeTile(GisViewer& viewer, const QString& key, const RenderTile& tile)
    {
        viewer.storeCachedRenderTile(key, tile);
    }
    static bool getTile(GisViewer& viewer, const QString& key, int generation, bool preview, RenderTile& out)
    {
        return viewer.tryGetCachedRenderTile(key, generation, preview, out);
    }
    static void storeLayer(const GisViewer& viewer, const QString& key, const QImage& image, int generation)
    {
        viewer.storeCachedLayerRender(key, image, generation);
    }
    static bool getLayer(const GisViewer& viewer, const QString& key, int generation, QImage& out)
    {
        return viewer.tryGetCachedLayerRender(key, generation, out);
    }
    static void storePart(const GisViewer& viewer, const QString& key, const QPolygonF& polygon)
    {
        viewer.storeCachedScreenGeometryPart(key, polygon);
    }
    static bool getPart(const GisViewer& viewer, const QString& key, QPolygonF& out)
    {
        return viewer.tryGetCachedScreenGeometryPart(key, out);
    }
    static qsizetype tileCount(const GisViewer& viewer) { return viewer.m_renderTileCache.size(); }
    static int tilePixels(const GisViewer& viewer) { return viewer.m_renderTileCachePixels; }
    static std::int64_t entryPixelSum(const GisViewer& viewer)
    {
        std::int64_t sum = 0;
        for (const RenderTileCacheEntry& entry : viewer.m_renderTileCache)
            sum += entry.pixels;
        return sum;
    }
    static const QList<RenderTileCacheEntry>& tiles(const GisViewer& viewer) { return viewer.m_renderTileCache; }
    static const QList<LayerRenderCacheEntry>& layerImages(const GisViewer& viewer)
    {
        return viewer.m_layerRenderCache;
    }
    static qsizetype partCount(const GisViewer& viewer) { return viewer.m_screenGeometryCache.size(); }
    static void appendNullLayerEntry(GisViewer& viewer) { viewer.m_layers.append(LayerEntry()); }
    static void appendNullShapeEntry(GisViewer& viewer) { viewer.m_shapes.append(ShapeEntry()); }
};

} // namespace Vantrel::Viewer
