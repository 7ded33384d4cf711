#pragma once

#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer {

// Reaches the private edit members of the widget.
struct GisViewerEditTestAccess {
    using Hit = FeatureSources::FeatureHitTestResult;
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
    static QVariant attributeValue(const GisViewer& viewer, int index, int row, const QString& field)
    {
        return viewer.attributeValueForFeature(viewer.m_layers.at(index), row, field);
    }
};

} // namespace Vantrel::Viewer
