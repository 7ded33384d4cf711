#pragma once

#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer {

// Reaches the widget state that only the render and interaction code change.
struct GisViewerTestAccess {
    static void setRenderInProgress(GisViewer& viewer, bool value) { viewer.m_renderInProgress = value; }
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
    static std::shared_ptr<GisViewer::CoordinateSystem> clone(const GisViewer::CoordinateSystem* system)
    {
        return GisViewer::cloneCoordinateSystem(system);
    }
};

} // namespace Vantrel::Viewer
