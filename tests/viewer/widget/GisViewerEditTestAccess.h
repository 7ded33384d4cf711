#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <QTimer>

namespace Vantrel::Viewer {

// Reaches the edit support helpers that the widget's edit tools call.
struct GisViewerEditTestAccess {
    using Hit = FeatureSources::FeatureHitTestResult;

    static void drawVertexHandles(const GisViewer& viewer, QPainter& painter, const Hit& hit)
    {
        const Rendering::RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
        viewer.drawVertexHandles(painter, context, hit, *hit.shape);
    }
    static void setActiveEditVertex(GisViewer& viewer, const Hit& hit, int part, int vertex)
    {
        viewer.m_activeEditVertexHit = hit;
        viewer.m_activeEditVertexPart = part;
        viewer.m_activeEditVertexIndex = vertex;
    }
    static void setVertexDrag(GisViewer& viewer, const Hit& hit, int part, int vertex)
    {
        viewer.m_vertexDragActive = true;
        viewer.m_dragVertexHit = hit;
        viewer.m_dragVertexPart = part;
        viewer.m_dragVertexIndex = vertex;
    }
    static bool editableVertexAt(const GisViewer& viewer, const QPointF& point, int pixels, Hit& hit, int& part,
                                 int& vertex)
    {
        return viewer.hitTestEditableVertexAt(point, pixels, hit, part, vertex);
    }
    static void setSnapping(GisViewer& viewer, bool enabled, double pixels)
    {
        viewer.m_editSnappingEnabled = enabled;
        viewer.m_editSnappingTolerancePixels = pixels;
    }
    static QList<GisShapePoint>& sketchPoints(GisViewer& viewer) { return viewer.m_sketchPoints; }
    static int& activeEditLayerIndex(GisViewer& viewer) { return viewer.m_activeEditLayerIndex; }
    static GisShapePoint snapped(GisViewer& viewer, const QPointF& cursor, bool* found)
    {
        return viewer.snappedEditWorldPoint(cursor, found);
    }
    static void updateSnapPreview(GisViewer& viewer, const QPointF& cursor) { viewer.updateEditSnapPreview(cursor); }
    static bool snapPreviewValid(const GisViewer& viewer) { return viewer.m_snapPreviewValid; }
    static GisShapePoint snapPreviewPoint(const GisViewer& viewer) { return viewer.m_snapPreviewPoint; }
    static double pendingWheelSteps(const GisViewer& viewer) { return viewer.m_pendingWheelSteps; }
    static double wheelAccumulator(const GisViewer& viewer) { return viewer.m_wheelPixelDeltaSteps; }
    static QPoint wheelAnchor(const GisViewer& viewer) { return viewer.m_wheelAnchor; }
    // Without a wheel timer the zoom is applied inside the wheel event.
    static void dropWheelTimer(GisViewer& viewer)
    {
        delete viewer.m_wheelTimer;
        viewer.m_wheelTimer = nullptr;
    }
    static void stopWheelTimer(GisViewer& viewer)
    {
        if (viewer.m_wheelTimer)
            viewer.m_wheelTimer->stop();
    }
    static std::shared_ptr<GisViewer::CoordinateSystem> clone(const GisViewer::CoordinateSystem* system)
    {
        return GisViewer::cloneCoordinateSystem(system);
    }
    static void startRenderJob(GisViewer& viewer)
    {
        viewer.startRenderJob(viewer.createRenderContext(viewer.renderGeneration()));
    }
    static std::size_t retiredShapeCount(const GisViewer& viewer) { return viewer.m_retiredShapes.size(); }
    static std::size_t retiredLayerCount(const GisViewer& viewer) { return viewer.m_retiredLayers.size(); }
    static void waitForRenderJobs(GisViewer& viewer) { viewer.waitForRenderJobsWhileDelivering(); }
};

} // namespace Vantrel::Viewer
