// The active interaction tool and the drag state it owns.
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer {

namespace {

bool isSketchTool(GisViewerTool tool)
{
    return tool == GisViewerTool::AddPolyline || tool == GisViewerTool::AddPolygon;
}

} // namespace

void GisViewer::setActiveTool(GisViewerTool tool)
{
    if (tool == m_activeTool)
        return;
    // Switching between the polyline and polygon tools keeps the sketch.
    if (isSketchTool(m_activeTool) && !isSketchTool(tool))
        clearEditSketch();
    m_activeTool = tool;
    m_panDragging = false;
    m_zoomBoxActive = false;
    m_pendingClick = false;
    m_selectionBoxActive = false;
    endEditDrags();
    clearActiveEditVertex();
    m_snapPreviewValid = false;
    m_snapPreviewPoint = GisShapePoint();
    setCursor(cursorForTool(tool));
    emit activeToolChanged(tool);
    update();
}

void GisViewer::endEditDrags()
{
    m_featureMoveActive = false;
    m_movedFeatures.clear();
    m_vertexDragActive = false;
    m_dragVertexHit = FeatureHitTestResult();
    m_dragVertexPart = -1;
    m_dragVertexIndex = -1;
    m_dragVertexTarget = GisShapePoint();
}

} // namespace Vantrel::Viewer
