// The active interaction tool and the drag state it owns.
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer {

void GisViewer::setActiveTool(GisViewerTool tool)
{
    if (tool == m_activeTool)
        return;
    // Switching between the polyline and polygon tools keeps the sketch.
    if (isSketchTool(m_activeTool) && !isSketchTool(tool))
        clearEditSketch();
    m_activeTool = tool;
    // A pan or zoom box cut short still ends its interaction, so the render
    // it held back runs; the box itself does not zoom.
    const bool viewDrag = m_panDragging || m_zoomBoxActive;
    m_panDragging = false;
    m_zoomBoxActive = false;
    m_pendingClick = false;
    m_selectionBoxActive = false;
    endEditDrags();
    clearActiveEditVertex();
    clearEditSnapPreview();
    setCursor(cursorForTool(tool));
    if (viewDrag)
        completeInteraction();
    emit activeToolChanged(tool);
    update();
}

void GisViewer::endEditDrags()
{
    const bool dragging = m_featureMoveActive || m_vertexDragActive;
    m_featureMoveActive = false;
    m_movedFeatures.clear();
    m_vertexDragActive = false;
    m_dragVertexHit = FeatureHitTestResult();
    m_dragVertexPart = -1;
    m_dragVertexIndex = -1;
    m_dragVertexTarget = GisShapePoint();
    if (dragging)
        setCursor(cursorForTool(m_activeTool));
}

} // namespace Vantrel::Viewer
