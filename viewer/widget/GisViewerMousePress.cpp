// Mouse presses and moves of the interaction tools.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>


namespace Vantrel::Viewer {

void GisViewer::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    const GisShapePoint world = screenToWorld(position);
    emit mapMouseDown(m_activeTool, position, world, event->button(), event->modifiers());
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->pos();
    switch (m_activeTool) {
    case GisViewerTool::Pan:
        m_interactionActive = true;
        m_interactionTimer->stop();
        m_panDragging = true;
        m_lastPanPoint = pos;
        setCursor(Qt::ClosedHandCursor);
        return;
    case GisViewerTool::ZoomBox:
        m_interactionActive = true;
        m_interactionTimer->stop();
        m_zoomBoxActive = true;
        m_zoomBoxStart = pos;
        m_zoomBoxCurrent = pos;
        update();
        return;
    case GisViewerTool::AddPolyline:
    case GisViewerTool::AddPolygon: {
        QElapsedTimer timer;
        timer.start();
        bool snapped = false;
        const GisShapePoint point = snappedEditWorldPoint(position, &snapped);
        const bool appended = appendEditSketchPoint(point);
        writeEditDiagnosticLog(QStringLiteral("sketch.point.append"),
                               appended ? QStringLiteral("ok") : QStringLiteral("failed"),
                               QStringLiteral("screen=%1,%2 world=%3,%4 snapped=%5")
                                   .arg(diagnosticNumber(position.x()), diagnosticNumber(position.y()),
                                        diagnosticNumber(point.x()), diagnosticNumber(point.y()),
                                        snapped ? QStringLiteral("true") : QStringLiteral("false")),
                               timer.elapsed());
        const bool polygon = m_activeTool == GisViewerTool::AddPolygon;
        if (appended)
            setExtraInfoText((polygon ? QStringLiteral("Add polygon: %1 vertices%2 (Enter/double-click to finish, "
                                                       "Esc to cancel)")
                                      : QStringLiteral("Add polyline: %1 vertices%2 (Enter/double-click to finish, "
                                                       "Esc to cancel)"))
                                 .arg(m_sketchPoints.size())
                                 .arg(snapped ? QStringLiteral(" snapped") : QString()));
        else
            setExtraInfoText(polygon ? QStringLiteral("No active editable polygon layer")
                                     : QStringLiteral("No active editable polyline layer"));
        event->accept();
        return;
    }
    case GisViewerTool::MoveFeature: {
        const FeatureHitTestResult hit = hitTestTopFeatureAt(position, 6);
        if (hit.isValid())
            setSelectedFeature(hit);
        if (canEditSelectedFeatures()) {
            m_featureMoveActive = true;
            m_featureMovePressPoint = pos;
            m_featureMoveStartWorld = world;
            m_featureMoveCurrentWorld = world;
            m_movedFeatures = m_selectedFeatures;
            setCursor(Qt::SizeAllCursor);
        } else {
            setExtraInfoText(QStringLiteral("Select an editable in-memory feature to move"));
        }
        event->accept();
        return;
    }
    case GisViewerTool::EditVertex:
        pressEditVertex(position, world);
        event->accept();
        return;
    case GisViewerTool::Identify:
    case GisViewerTool::Select:
    case GisViewerTool::AddPoint:
    case GisViewerTool::PickPoint:
        m_pendingClick = true;
        m_pendingClickPoint = pos;
        if (m_activeTool == GisViewerTool::Select) {
            m_selectionBoxStart = pos;
            m_selectionBoxCurrent = pos;
        }
        return;
    }
}

void GisViewer::pressEditVertex(const QPointF& position, const GisShapePoint& world)
{
    FeatureHitTestResult hit;
    int part = -1;
    int vertex = -1;
    bool found = hitTestEditableVertexAt(position, 8, hit, part, vertex);
    if (!found) {
        const FeatureHitTestResult top = hitTestTopFeatureAt(position, 6);
        if (top.isValid())
            setSelectedFeature(top);
        found = hitTestEditableVertexAt(position, 8, hit, part, vertex);
    }
    if (!found) {
        setExtraInfoText(QStringLiteral("Vertex edit: select an editable feature, then drag a vertex"));
        return;
    }
    m_vertexDragActive = true;
    m_dragVertexHit = hit;
    m_dragVertexPart = part;
    m_dragVertexIndex = vertex;
    m_dragVertexTarget = mapPointToLayerCrs(world, hit.layer);
    setActiveEditVertex(hit, part, vertex);
    update();
    setCursor(Qt::SizeAllCursor);
}

void GisViewer::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    const GisShapePoint world = screenToWorld(position);
    emit mapMouseMove(m_activeTool, position, world, event->buttons(), event->modifiers());
    emit mouseCoordinatesChanged(position, QPointF(world.x(), world.y()));
    const QPoint pos = event->pos();
    if (m_panDragging) {
        panToMousePoint(pos, position, world);
        return;
    }
    if (m_zoomBoxActive) {
        m_zoomBoxCurrent = pos;
        update();
        return;
    }
    if (m_featureMoveActive) {
        m_featureMoveCurrentWorld = world;
        update();
        return;
    }
    if (m_vertexDragActive) {
        m_dragVertexTarget = mapPointToLayerCrs(world, m_dragVertexHit.layer);
        update();
        return;
    }
    if (m_pendingClick && m_activeTool == GisViewerTool::Select) {
        if ((pos - m_pendingClickPoint).manhattanLength() > 4)
            m_selectionBoxActive = true;
        if (m_selectionBoxActive) {
            m_selectionBoxCurrent = pos;
            update();
        }
        return;
    }
    const bool sketching = isSketchTool(m_activeTool);
    if (sketching && !m_sketchPoints.isEmpty()) {
        m_sketchHoverPoint = snappedEditWorldPoint(position, nullptr);
        updateEditSnapPreview(position);
        m_sketchHoverValid = true;
        update();
    } else if (sketching || m_activeTool == GisViewerTool::AddPoint) {
        updateEditSnapPreview(position);
        update();
    } else if (m_snapPreviewValid) {
        clearEditSnapPreview();
        update();
    }
}

void GisViewer::panToMousePoint(const QPoint& pos, const QPointF& position, const GisShapePoint& world)
{
    if (pos == m_lastPanPoint)
        return;
    const GisExtent before = viewExtent();
    const double s = scale();
    if (before.isEmpty() || !(s > 0.0))
        return;
    const double dx = (m_lastPanPoint.x() - pos.x()) / s;
    const double dy = (pos.y() - m_lastPanPoint.y()) / s;
    const GisExtent after(before.xMin() + dx, before.yMin() + dy, before.xMax() + dx, before.yMax() + dy);
    m_viewExtent = after;
    m_hasViewExtent = true;
    invalidateRenderCache(false, false);
    const QPoint delta = pos - m_lastPanPoint;
    const int g = renderGeneration();
    writeViewContinuityLog(g, QStringLiteral("pan"), before, after, after, &position, &world, 1.0,
                           QStringLiteral("delta=%1,%2").arg(delta.x()).arg(delta.y()));
    // The context is only built when the row is written.
    if (Core::Common::Logger::isVerbose())
        writeRenderStepLog(g, QStringLiteral("view.extent.changed"), -1,
                           QStringLiteral("reason=pan;delta=%1,%2;%3")
                               .arg(delta.x())
                               .arg(delta.y())
                               .arg(diagnosticContext(createRenderContext(g))));
    m_deferredRender = true;
    m_lastPanPoint = pos;
    emit visibleExtentChanged(m_viewExtent);
    emit viewChanged();
    update();
}

} // namespace Vantrel::Viewer
