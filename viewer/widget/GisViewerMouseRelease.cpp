// Mouse releases and double clicks of the interaction tools.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"

#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

void GisViewer::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    const GisShapePoint world = screenToWorld(position);
    emit mapMouseUp(m_activeTool, position, world, event->button(), event->modifiers());
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->pos();
    if (m_panDragging) {
        m_panDragging = false;
        setCursor(cursorForTool(m_activeTool));
        completeInteraction();
        return;
    }
    if (m_zoomBoxActive) {
        m_zoomBoxActive = false;
        m_zoomBoxCurrent = pos;
        zoomTo(QRect(m_zoomBoxStart, m_zoomBoxCurrent).normalized());
        completeInteraction();
        update();
        return;
    }
    if (m_featureMoveActive) {
        m_featureMoveActive = false;
        m_featureMoveCurrentWorld = world;
        setCursor(cursorForTool(m_activeTool));
        const double dx = m_featureMoveCurrentWorld.x() - m_featureMoveStartWorld.x();
        const double dy = m_featureMoveCurrentWorld.y() - m_featureMoveStartWorld.y();
        if ((pos - m_featureMovePressPoint).manhattanLength() > 2 && (std::abs(dx) >= 1e-12 || std::abs(dy) >= 1e-12))
            setExtraInfoText(moveSelectedFeaturesBetween(m_featureMoveStartWorld, m_featureMoveCurrentWorld)
                                 ? QStringLiteral("Feature moved")
                                 : QStringLiteral("Feature could not be moved"));
        m_movedFeatures.clear();
        update();
        event->accept();
        return;
    }
    if (m_vertexDragActive) {
        m_vertexDragActive = false;
        // Copies: the edit replaces the hit's shape, and the drag state is
        // reset whatever the outcome.
        const FeatureHitTestResult dragged = m_dragVertexHit;
        const int part = m_dragVertexPart;
        const int vertex = m_dragVertexIndex;
        m_dragVertexTarget = mapPointToLayerCrs(world, dragged.layer);
        const GisShapePoint target = m_dragVertexTarget;
        setCursor(cursorForTool(m_activeTool));
        const bool moved = moveFeatureVertexInEditLayer(dragged, part, vertex, target);
        setExtraInfoText(moved ? QStringLiteral("Vertex moved") : QStringLiteral("Vertex could not be moved"));
        m_dragVertexHit = FeatureHitTestResult();
        m_dragVertexPart = -1;
        m_dragVertexIndex = -1;
        m_dragVertexTarget = GisShapePoint();
        update();
        event->accept();
        return;
    }
    if (m_pendingClick) {
        m_pendingClick = false;
        releaseClick(event);
    }
}

void GisViewer::releaseClick(QMouseEvent* event)
{
    const QPointF position = event->position();
    const QPoint pos = event->pos();
    if (m_selectionBoxActive) {
        m_selectionBoxActive = false;
        m_selectionBoxCurrent = pos;
        const QRect rect = QRect(m_selectionBoxStart, m_selectionBoxCurrent).normalized();
        const GisShapePoint a = screenToWorld(QPointF(rect.topLeft()));
        const GisShapePoint b = screenToWorld(QPointF(rect.bottomRight()));
        const GisExtent extent(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                               std::max(a.y(), b.y()));
        emit mapSelectionBoxFinished(rect, extent, event->modifiers());
        update();
        return;
    }
    if ((pos - m_pendingClickPoint).manhattanLength() > 4)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (m_activeTool) {
    case GisViewerTool::AddPoint: {
        QElapsedTimer timer;
        timer.start();
        const GisShapePoint point = snappedEditWorldPoint(position, nullptr);
        const bool added = addPointToEditLayer(m_activeEditLayerIndex, point);
        writeEditDiagnosticLog(QStringLiteral("point.add"), added ? QStringLiteral("ok") : QStringLiteral("failed"),
                               QStringLiteral("screen=%1,%2 world=%3,%4")
                                   .arg(diagnosticNumber(position.x()), diagnosticNumber(position.y()),
                                        diagnosticNumber(point.x()), diagnosticNumber(point.y())),
                               timer.elapsed());
        setExtraInfoText(added ? QStringLiteral("Point added") : QStringLiteral("No active editable point layer"));
        return;
    }
    case GisViewerTool::Select: {
        const GisShapePoint point = snappedEditWorldPoint(position, nullptr);
        const FeatureHitTestResult hit = hitTestTopFeatureAt(position, 6);
        if (hit.isValid()) {
            if (modifiers.testFlag(Qt::ControlModifier))
                toggleSelectedFeature(hit);
            else if (modifiers.testFlag(Qt::ShiftModifier))
                addSelectedFeature(hit);
            else
                setSelectedFeature(hit);
        } else if (modifiers == Qt::NoModifier) {
            clearSelectedFeatures();
        }
        emit mapClicked(m_activeTool, position, point, modifiers);
        return;
    }
    case GisViewerTool::Identify:
    case GisViewerTool::PickPoint:
        emit mapClicked(m_activeTool, position, snappedEditWorldPoint(position, nullptr), modifiers);
        return;
    default:
        return;
    }
}

void GisViewer::mouseDoubleClickEvent(QMouseEvent* event)
{
    const bool sketching = isSketchTool(m_activeTool);
    if (event->button() != Qt::LeftButton || (!sketching && m_activeTool != GisViewerTool::EditVertex)) {
        // Qt then delivers the double click as a second press.
        QOpenGLWidget::mouseDoubleClickEvent(event);
        return;
    }
    const QPointF position = event->position();
    if (sketching) {
        QElapsedTimer timer;
        timer.start();
        // A repeat of the last point is not appended twice.
        appendEditSketchPoint(snappedEditWorldPoint(position, nullptr));
        const bool finished = finishEditSketch();
        writeEditDiagnosticLog(QStringLiteral("sketch.finish.doubleclick"),
                               finished ? QStringLiteral("ok") : QStringLiteral("failed"),
                               QStringLiteral("screen=%1,%2 message=%3")
                                   .arg(diagnosticNumber(position.x()), diagnosticNumber(position.y()),
                                        m_lastEditMessage),
                               timer.elapsed());
        showSketchFinishMessage(finished);
        event->accept();
        return;
    }
    FeatureHitTestResult hit;
    int part = -1;
    int index = -1;
    if (hitTestEditableSegmentAt(position, 8, hit, part, index)) {
        const bool inserted = insertFeatureVertexInEditLayer(hit, part, index,
                                                             mapPointToLayerCrs(screenToWorld(position), hit.layer));
        setExtraInfoText(inserted ? QStringLiteral("Vertex inserted") : QStringLiteral("Vertex could not be inserted"));
    } else {
        setExtraInfoText(QStringLiteral("Vertex edit: double-click a selected segment to add a vertex"));
    }
    event->accept();
}

void GisViewer::showSketchFinishMessage(bool finished)
{
    if (finished || !m_lastEditMessage.isEmpty()) {
        setExtraInfoText(m_lastEditMessage);
        return;
    }
    setExtraInfoText(m_activeTool == GisViewerTool::AddPolygon ? QStringLiteral("Polygon could not be added")
                                                               : QStringLiteral("Polyline could not be added"));
}

} // namespace Vantrel::Viewer
