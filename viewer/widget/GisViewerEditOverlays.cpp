// The overlays that show editing over the map: the sketch with its rubber
// band, the snap marker, the preview of features being moved and the vertex
// handles.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/ShapeTranslation.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

void GisViewer::drawEditSketchOverlay(QPainter& painter) const
{
    if (m_sketchPoints.isEmpty() && !m_snapPreviewValid)
        return;
    QPolygonF line;
    line.reserve(m_sketchPoints.size() + 1);
    for (const GisShapePoint& point : m_sketchPoints)
        line.append(worldToScreen(point));
    const qsizetype vertexCount = line.size();
    if (m_sketchHoverValid && !m_sketchPoints.isEmpty()) {
        const GisShapePoint& last = m_sketchPoints.constLast();
        if (std::abs(m_sketchHoverPoint.x() - last.x()) >= 1e-9 || std::abs(m_sketchHoverPoint.y() - last.y()) >= 1e-9)
            line.append(worldToScreen(m_sketchHoverPoint));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen linePen(QColor(35, 110, 230, 230));
    linePen.setWidthF(2.0);
    linePen.setCapStyle(Qt::RoundCap);
    linePen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(linePen);
    painter.setBrush(Qt::NoBrush);
    if (line.size() >= 2)
        painter.drawPolyline(line);
    QPen vertexPen(QColor(255, 255, 255, 255));
    vertexPen.setWidthF(1.0);
    vertexPen.setStyle(Qt::SolidLine);
    painter.setPen(vertexPen);
    painter.setBrush(QColor(35, 110, 230, 255));
    for (qsizetype i = 0; i < vertexCount; ++i)
        painter.drawEllipse(line.at(i), 4.0, 4.0);
    painter.restore();
    drawEditSnapOverlay(painter);
}

void GisViewer::drawEditSnapOverlay(QPainter& painter) const
{
    if (!m_snapPreviewValid)
        return;
    const QPointF p = worldToScreen(m_snapPreviewPoint);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(245, 170, 40, 240));
    pen.setWidthF(2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(p, 7.0, 7.0);
    painter.drawLine(QPointF(p.x() - 10.0, p.y()), QPointF(p.x() - 3.0, p.y()));
    painter.drawLine(QPointF(p.x() + 3.0, p.y()), QPointF(p.x() + 10.0, p.y()));
    painter.drawLine(QPointF(p.x(), p.y() - 10.0), QPointF(p.x(), p.y() - 3.0));
    painter.drawLine(QPointF(p.x(), p.y() + 3.0), QPointF(p.x(), p.y() + 10.0));
    painter.restore();
}

void GisViewer::drawEditMoveOverlay(QPainter& painter, const RenderContext& context) const
{
    if (!m_featureMoveActive || m_movedFeatures.isEmpty())
        return;
    const double dx = m_featureMoveCurrentWorld.x() - m_featureMoveStartWorld.x();
    const double dy = m_featureMoveCurrentWorld.y() - m_featureMoveStartWorld.y();
    if (std::abs(dx) < 1e-12 && std::abs(dy) < 1e-12)
        return;
    painter.save();
    {
        Rendering::QtPainterRenderBackend backend(painter);
        for (const FeatureHitTestResult& entry : m_movedFeatures) {
            if (!entry.isValid() || !entry.layer || !entry.shape)
                continue;
            // The offset applies to the shape's own numbers, as the move does.
            double layerDx = 0.0;
            double layerDy = 0.0;
            if (!layerMoveOffset(m_featureMoveStartWorld, m_featureMoveCurrentWorld, entry.layer, layerDx, layerDy))
                continue;
            const std::unique_ptr<GisShape> copy = translatedShapeCopy(*entry.shape, layerDx, layerDy);
            if (!copy)
                continue;
            GisLayerStyle style = entry.layer->style();
            style.setFillColor(style.selectedLineColor());
            style.setFillOpacity(56);
            style.setLineColor(style.selectedLineColor());
            style.setLineWidth(std::max(2.0f, style.selectedLineWidth()));
            style.setPointColor(style.selectedLineColor());
            style.setPointSize(std::max(10.0f, style.pointSize() + 4.0f));
            drawShapeIfVisible(backend, *copy, style, entry.layer, context, nullptr, true);
        }
    }
    painter.restore();
}

void GisViewer::drawVertexEditOverlay(QPainter& painter, const RenderContext& context) const
{
    if ((m_activeTool != GisViewerTool::EditVertex && !m_vertexDragActive) || m_selectedFeatures.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const FeatureHitTestResult& entry : m_selectedFeatures) {
        if (!isEditableSelectionEntry(entry))
            continue;
        if (m_vertexDragActive && sameFeatureHit(m_dragVertexHit, entry)) {
            const std::unique_ptr<GisShape> moved =
                shapeWithMovedVertex(*entry.shape, m_dragVertexPart, m_dragVertexIndex, m_dragVertexTarget);
            if (moved) {
                drawVertexHandles(painter, context, entry, *moved);
                continue;
            }
        }
        drawVertexHandles(painter, context, entry, *entry.shape);
    }
    painter.restore();
}

} // namespace Vantrel::Viewer
