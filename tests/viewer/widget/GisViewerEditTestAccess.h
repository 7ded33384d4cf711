#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <QTimer>

namespace Vantrel::Viewer {

// Reaches the private edit members of the widget and the helpers its edit
// tools call.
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

    static bool prepare(GisViewer& viewer, const QString& reason) { return viewer.prepareForEditMutation(reason); }
    static void log(const GisViewer& viewer, const QString& event, const QString& status, const QString& detail,
                    qint64 elapsed)
    {
        viewer.writeEditDiagnosticLog(event, status, detail, elapsed);
    }
    static QHash<QString, QVariant> newAttributes(GisViewer& viewer, int index)
    {
        return viewer.attributesForNewEditFeature(index);
    }
    static std::unique_ptr<Core::Shapes::GisShape> inserted(const Core::Shapes::GisShape& shape, int part, int vertex,
                                                            const GisShapePoint& position)
    {
        return GisViewer::shapeWithInsertedVertex(shape, part, vertex, position);
    }
    static std::unique_ptr<Core::Shapes::GisShape> moved(const Core::Shapes::GisShape& shape, int part, int vertex,
                                                         const GisShapePoint& position)
    {
        return GisViewer::shapeWithMovedVertex(shape, part, vertex, position);
    }
    static std::unique_ptr<Core::Shapes::GisShape> deleted(const Core::Shapes::GisShape& shape, int part, int vertex)
    {
        return GisViewer::shapeWithDeletedVertex(shape, part, vertex);
    }
    static int editableCount(const Core::Shapes::GisShape& shape, int part)
    {
        return GisViewer::editableVertexCount(shape, part);
    }
    static bool moveVertex(GisViewer& viewer, const Hit& hit, int part, int vertex, const GisShapePoint& position)
    {
        return viewer.moveFeatureVertexInEditLayer(hit, part, vertex, position);
    }
    static void setActiveVertex(GisViewer& viewer, const Hit& hit, int part, int vertex)
    {
        viewer.setActiveEditVertex(hit, part, vertex);
    }
    static const Hit& activeVertexHit(const GisViewer& viewer) { return viewer.m_activeEditVertexHit; }
    static int activeVertexPart(const GisViewer& viewer) { return viewer.m_activeEditVertexPart; }
    static int activeVertexIndex(const GisViewer& viewer) { return viewer.m_activeEditVertexIndex; }
    static void setRenderInProgress(GisViewer& viewer, bool value) { viewer.m_renderInProgress = value; }
    static Rendering::RenderWorkerPool& pool(GisViewer& viewer) { return *viewer.m_renderWorkerPool; }
    static QList<GisShapePoint>& sketch(GisViewer& viewer) { return viewer.m_sketchPoints; }
    static void drawSelectionOverlay(const GisViewer& viewer, QPainter& painter,
                                     const Rendering::RenderContext& context)
    {
        viewer.drawSelectionOverlay(painter, context);
    }
    static Hit hit(GisViewer& viewer, int layerIndex, Core::Shapes::GisShape* shape)
    {
        return viewer.createHitTestResult(viewer.layerAt(layerIndex), shape, layerIndex, GisShapePoint(0, 0));
    }
    // A hit on source row `featureId` - 1 of a GDAL-backed layer, carrying a copy of its geometry.
    static Hit providerHit(GisViewer& viewer, int layerIndex, std::unique_ptr<Core::Shapes::GisShape> shape,
                           int featureId)
    {
        shape->setId(featureId);
        Hit hit = viewer.createHitTestResult(viewer.layerAt(layerIndex), std::move(shape), layerIndex,
                                             GisShapePoint(0, 0));
        hit.fromFeatureSource = true;
        return hit;
    }
    // Interaction state and the edit overlays.
    static bool featureMoveActive(const GisViewer& viewer) { return viewer.m_featureMoveActive; }
    static bool vertexDragActive(const GisViewer& viewer) { return viewer.m_vertexDragActive; }
    static qsizetype movedFeatureCount(const GisViewer& viewer) { return viewer.m_movedFeatures.size(); }
    static bool interactionActive(const GisViewer& viewer) { return viewer.m_interactionActive; }
    static bool deferredRender(const GisViewer& viewer) { return viewer.m_deferredRender; }
    static bool sketchCursorShown(const GisViewer& viewer) { return viewer.m_sketchHoverValid; }
    static GisShapePoint sketchCursor(const GisViewer& viewer) { return viewer.m_sketchHoverPoint; }
    static void drawEditOverlays(const GisViewer& viewer, QPainter& painter)
    {
        const Rendering::RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
        viewer.drawEditSketchOverlay(painter);
        viewer.drawEditMoveOverlay(painter, context);
        viewer.drawVertexEditOverlay(painter, context);
    }
    static void drawSnapOverlay(const GisViewer& viewer, QPainter& painter) { viewer.drawEditSnapOverlay(painter); }
    static QVariant attributeValue(const GisViewer& viewer, int index, int row, const QString& field)
    {
        return viewer.attributeValueForFeature(viewer.m_layers.at(index), row, field);
    }
};

} // namespace Vantrel::Viewer
