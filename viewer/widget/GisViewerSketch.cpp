// The sketch of a new polyline or polygon and the edit snapping settings.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

namespace {

// The shapefile codes of the plain, Z and M variants of each kind.
bool acceptsPolyline(int type)
{
    return type == 0 || type == 3 || type == 13;
}

bool acceptsPolygon(int type)
{
    return type == 0 || type == 5 || type == 15;
}

} // namespace

bool GisViewer::appendEditSketchPoint(const GisShapePoint& point)
{
    const GisLayerVector* layer = layerAt(m_activeEditLayerIndex);
    if (!layer || !layer->isEditing() || point.isEmpty())
        return false;
    const int type = static_cast<int>(layerShapeType(m_activeEditLayerIndex));
    if (m_activeTool == GisViewerTool::AddPolyline && !acceptsPolyline(type))
        return false;
    if (m_activeTool == GisViewerTool::AddPolygon && !acceptsPolygon(type))
        return false;
    if (!m_sketchPoints.isEmpty()) {
        const GisShapePoint& last = m_sketchPoints.constLast();
        if (std::abs(last.x() - point.x()) < 1e-9 && std::abs(last.y() - point.y()) < 1e-9)
            return true;
    }
    m_sketchPoints.append(point);
    m_sketchHoverPoint = point;
    m_sketchHoverValid = true;
    update();
    return true;
}

bool GisViewer::finishEditSketch()
{
    m_lastEditMessage.clear();
    const bool polygon = m_activeTool == GisViewerTool::AddPolygon;
    if (m_sketchPoints.size() < (polygon ? 3 : 2)) {
        m_lastEditMessage = polygon ? QStringLiteral("Polygon needs at least three vertices")
                                    : QStringLiteral("Polyline needs at least two vertices");
        return false;
    }
    const bool added = polygon ? addPolygonToEditLayer(m_activeEditLayerIndex, m_sketchPoints)
                               : addPolylineToEditLayer(m_activeEditLayerIndex, m_sketchPoints);
    if (added) {
        clearEditSketch();
        update();
        return true;
    }
    // The sketch stays, so that the user can go on or cancel.
    if (m_lastEditMessage.isEmpty())
        m_lastEditMessage = polygon ? QStringLiteral("Polygon could not be added")
                                    : QStringLiteral("Polyline could not be added");
    return false;
}

void GisViewer::cancelEditSketch()
{
    clearEditSketch();
    update();
}

bool GisViewer::hasActiveEditSketch() const
{
    return !m_sketchPoints.isEmpty();
}

void GisViewer::setEditSnappingEnabled(bool enabled)
{
    if (enabled == m_editSnappingEnabled)
        return;
    m_editSnappingEnabled = enabled;
    clearEditSnapPreview();
    setExtraInfoText(enabled ? QStringLiteral("Snapping enabled") : QStringLiteral("Snapping disabled"));
    update();
}

void GisViewer::setEditSnappingTolerancePixels(double pixels)
{
    if (!std::isfinite(pixels))
        return;
    m_editSnappingTolerancePixels = std::clamp(pixels, 1.0, 64.0);
    clearEditSnapPreview();
    update();
}

void GisViewer::clearEditSnapPreview()
{
    m_snapPreviewValid = false;
    m_snapPreviewPoint = GisShapePoint();
}

} // namespace Vantrel::Viewer
