#pragma once

#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewer.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "viewer/render/RenderGenerationState.h"

namespace Vantrel::Viewer {

// Reaches the widget state that only the render and interaction code change.
struct GisViewerTestAccess {
    static void setRenderInProgress(GisViewer& viewer, bool value) { viewer.m_renderInProgress = value; }
    static bool renderInProgress(const GisViewer& viewer) { return viewer.m_renderInProgress; }
    static void setRenderHost(GisViewer& viewer, std::unique_ptr<GisViewerRenderHost> host)
    {
        viewer.m_renderJobHost = std::move(host);
    }
    // Moves the render generation on without touching anything else, as a
    // change made while a job runs would.
    static void bumpGeneration(GisViewer& viewer) { viewer.m_generationState->generation.fetch_add(1); }
    static void commit(GisViewer& viewer, const Rendering::RenderJobOutcome& outcome)
    {
        viewer.commitRenderJob(outcome);
    }
    static void completeCancelled(GisViewer& viewer, const Rendering::RenderContext& context, bool visible)
    {
        viewer.completeCancelledRenderJob(context, 12, visible);
    }
    static void refreshExternalTiles(GisViewer& viewer) { viewer.refreshExternalTiles(); }
    static bool& interacting(GisViewer& viewer) { return viewer.m_interactionActive; }
    static bool& fullRenderPendingFlag(GisViewer& viewer) { return viewer.m_fullRenderPending; }
    static bool& externalTileRenderPending(GisViewer& viewer) { return viewer.m_externalTileRenderPending; }
    static bool& waitingExternalTiles(GisViewer& viewer) { return viewer.m_waitingExternalTiles; }
    static int& completedExternalTiles(GisViewer& viewer) { return viewer.m_completedExternalTiles; }
    static std::atomic<int>& expectedExternalMissing(GisViewer& viewer) { return viewer.m_expectedExternalMissing; }
    static int& externalDeferrals(GisViewer& viewer) { return viewer.m_externalDeferrals; }
    static bool refreshQueued(const GisViewer& viewer) { return viewer.m_externalRefreshPending; }
    static QTimer* refreshTimer(const GisViewer& viewer) { return viewer.m_externalTileRefreshTimer; }
    static std::shared_ptr<Rendering::RenderMetrics> lastMetrics(const GisViewer& viewer)
    {
        return viewer.m_lastRenderMetrics;
    }
    static Rendering::RenderWorkerPool& pool(GisViewer& viewer) { return *viewer.m_renderWorkerPool; }
    static int& activeEditLayerIndex(GisViewer& viewer) { return viewer.m_activeEditLayerIndex; }
    static int& routingLayerIndex(GisViewer& viewer) { return viewer.m_routingLayerIndex; }
    static QList<GisShapePoint>& sketchPoints(GisViewer& viewer) { return viewer.m_sketchPoints; }
    static QList<FeatureSources::FeatureHitTestResult>& selection(GisViewer& viewer)
    {
        return viewer.m_selectedFeatures;
    }
    static FeatureSources::FeatureHitTestResult& activeEditVertex(GisViewer& viewer)
    {
        return viewer.m_activeEditVertexHit;
    }
    static FeatureSources::FeatureHitTestResult& dragVertex(GisViewer& viewer) { return viewer.m_dragVertexHit; }
    static std::size_t retiredLayerCount(const GisViewer& viewer) { return viewer.m_retiredLayers.size(); }
    static std::size_t ownedLayerCount(const GisViewer& viewer) { return viewer.m_ownedLayers.size(); }
    static double scale(const GisViewer& viewer) { return viewer.scale(); }
    static bool sameFeatureHit(const FeatureSources::FeatureHitTestResult& a,
                               const FeatureSources::FeatureHitTestResult& b)
    {
        return GisViewer::sameFeatureHit(a, b);
    }
    static bool editableVertexAt(const GisViewer& viewer, const QPointF& point, int pixels,
                                 FeatureSources::FeatureHitTestResult& hit, int& part, int& vertex)
    {
        return viewer.hitTestEditableVertexAt(point, pixels, hit, part, vertex);
    }
    static bool editableSegmentAt(const GisViewer& viewer, const QPointF& point, int pixels,
                                  FeatureSources::FeatureHitTestResult& hit, int& part, int& vertex)
    {
        return viewer.hitTestEditableSegmentAt(point, pixels, hit, part, vertex);
    }
    static FeatureSources::FeatureHitTestResult firstInLayer(GisViewer& viewer, int index, const GisShapePoint& point,
                                                             double tolerance)
    {
        return viewer.hitTestFirstFeatureInLayer(index, point, tolerance);
    }
    static double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
    {
        return GisViewer::distancePointToSegmentSquared(p, a, b);
    }
    static void drawSelectionOverlay(const GisViewer& viewer, QPainter& painter,
                                     const Rendering::RenderContext& context)
    {
        viewer.drawSelectionOverlay(painter, context);
    }
    static double horizontalPadding(const GisViewer& viewer) { return viewer.horizontalPadding(); }
    static double verticalPadding(const GisViewer& viewer) { return viewer.verticalPadding(); }
    static GisExtent adjust(const GisViewer& viewer, const GisExtent& extent)
    {
        return viewer.adjustExtentToViewport(extent);
    }
    static void applyPendingWheelZoom(GisViewer& viewer) { viewer.applyPendingWheelZoom(); }
    static double pendingWheelSteps(const GisViewer& viewer) { return viewer.m_pendingWheelSteps; }
    static QPoint wheelAnchor(const GisViewer& viewer) { return viewer.m_wheelAnchor; }
    static Rendering::RenderSnapshot& renderSnapshot(GisViewer& viewer) { return viewer.m_renderSnapshot; }
    static Rendering::RenderSnapshot& previewSnapshot(GisViewer& viewer)
    {
        return viewer.m_interactionPreviewSnapshot;
    }
    static void fillRenderCaches(GisViewer& viewer)
    {
        viewer.m_layerRenderCache.append({QStringLiteral("layer"), QImage(2, 2, QImage::Format_ARGB32), 0, 1});
        viewer.m_layerRenderCacheUseCounter = 1;
        viewer.m_renderTileCache.append({QStringLiteral("tile"), QRect(0, 0, 2, 2), QImage(2, 2, QImage::Format_ARGB32), 0,
                                         false, 4, 1});
        viewer.m_renderTileCacheUseCounter = 1;
        viewer.m_renderTileCachePixels = 4;
        viewer.m_screenGeometryCache.setMaxCost(10);
        viewer.m_screenGeometryCache.insert(QStringLiteral("part"), new QPolygonF(2), 1);
        viewer.m_renderTiles.append(Rendering::RenderTile());
        viewer.m_renderSnapshot.generation = 5;
        viewer.m_interactionPreviewSnapshot.generation = 6;
        viewer.m_directGpuFrameGeneration = 3;
        viewer.m_externalTileRenderPending = true;
        viewer.m_waitingExternalTiles = true;
        viewer.m_externalRefreshPending = true;
        viewer.m_completedExternalTiles = 2;
        viewer.m_externalDeferrals = 2;
        viewer.m_expectedExternalMissing = 2;
        viewer.m_fullRenderPending = false;
    }
    static int layerRenderCacheSize(const GisViewer& viewer) { return viewer.m_layerRenderCache.size(); }
    static int renderTileCacheSize(const GisViewer& viewer) { return viewer.m_renderTileCache.size(); }
    static int renderTileCachePixels(const GisViewer& viewer) { return viewer.m_renderTileCachePixels; }
    static int screenGeometryCacheSize(const GisViewer& viewer) { return viewer.m_screenGeometryCache.size(); }
    static qsizetype screenGeometryCacheMaxCost(const GisViewer& viewer)
    {
        return viewer.m_screenGeometryCache.maxCost();
    }
    static int frameTileCount(const GisViewer& viewer) { return viewer.m_renderTiles.size(); }
    static bool externalStateReset(const GisViewer& viewer)
    {
        return viewer.m_directGpuFrameGeneration == -1 && !viewer.m_externalTileRenderPending
            && !viewer.m_waitingExternalTiles && !viewer.m_externalRefreshPending
            && viewer.m_completedExternalTiles == 0 && viewer.m_externalDeferrals == 0
            && viewer.m_expectedExternalMissing == 0;
    }
    static bool fullRenderPending(const GisViewer& viewer) { return viewer.m_fullRenderPending; }
    static QPolygonF screenPart(const GisViewer& viewer, const QList<GisShapePoint>& points, const GisLayer* layer,
                                const Rendering::RenderContext& context, bool closed)
    {
        return viewer.buildFeatureScreenPart(points, 0, static_cast<int>(points.size()), layer, context, nullptr,
                                             0.0, closed, -1.0);
    }
    static QPolygonF simplifiedPart(const GisViewer& viewer, const QList<GisShapePoint>& points,
                                    const GisLayer* layer, const Rendering::RenderContext& context)
    {
        return viewer.buildSimplifiedScreenPart(points, layer, context, nullptr, 0.0, false);
    }
    static QPolygonF bulkPart(const GisViewer& viewer, const QList<GisShapePoint>& points,
                              const Rendering::RenderContext& context, const GisViewer::CoordinateTransformer* t)
    {
        return viewer.buildFeatureScreenPartBulk(points, 0, static_cast<int>(points.size()), context, t, true, 0.0,
                                                 false, -1.0);
    }
    static QString transformKey(const GisViewer& viewer, const GisLayer* layer,
                                const Rendering::RenderContext& context)
    {
        return viewer.screenGeometryCacheTransformKey(layer, context);
    }
    static QString partKey(const GisViewer& viewer)
    {
        return viewer.screenGeometryCachePartKey(QStringLiteral("base"), 7, 2, 0, 10, true, 0.75, 0.1);
    }
    static double routingDefaultSpeed(const GisViewer& viewer) { return viewer.m_routingDefaultSpeed; }
    static void setRoutingDefaultSpeed(GisViewer& viewer, double value) { viewer.m_routingDefaultSpeed = value; }
    static std::shared_ptr<GisViewer::CoordinateSystem> clone(const GisViewer::CoordinateSystem* system)
    {
        return GisViewer::cloneCoordinateSystem(system);
    }
    static void updateCurrentRenderBackend(GisViewer& viewer, const QString& name, bool hardware, bool fallback)
    {
        viewer.updateCurrentRenderBackend(name, hardware, fallback);
    }
    static std::shared_ptr<Rendering::RenderMetrics>& lastRenderMetrics(GisViewer& viewer)
    {
        return viewer.m_lastRenderMetrics;
    }
};

} // namespace Vantrel::Viewer
