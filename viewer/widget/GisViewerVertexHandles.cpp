// Vertex handles of the features being edited, drawn over the map.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/DrawingCallbacks.h"

#include <QPainter>

#include <cmath>

namespace Vantrel::Viewer {

using Core::Shapes::GisShapePolygon;

bool GisViewer::isActiveVertexHandle(const FeatureHitTestResult& hit, int part, int vertex) const
{
    if (m_vertexDragActive)
        return sameFeatureHit(m_dragVertexHit, hit) && m_dragVertexPart == part && m_dragVertexIndex == vertex;
    return sameFeatureHit(m_activeEditVertexHit, hit) && m_activeEditVertexPart == part
        && m_activeEditVertexIndex == vertex;
}

void GisViewer::drawPartVertexHandles(QPainter& painter, const RenderContext& context, const FeatureHitTestResult& hit,
                                      const QList<GisShapePoint>& points, int part, bool closed) const
{
    qsizetype count = points.size();
    // The repeated closing vertex of a ring gets no handle of its own.
    if (closed && count > 1 && std::abs(points.front().x() - points.back().x()) <= 1e-12
        && std::abs(points.front().y() - points.back().y()) <= 1e-12)
        --count;
    for (qsizetype i = 0; i < count; ++i) {
        const GisShapePoint world = projectPoint(points.at(i), hit.layer, context, nullptr);
        if (world.isEmpty())
            continue;
        Rendering::drawEditVertexHandle(painter, worldToScreen(world, context),
                                        isActiveVertexHandle(hit, part, static_cast<int>(i)));
    }
}

void GisViewer::drawVertexHandles(QPainter& painter, const RenderContext& context, const FeatureHitTestResult& hit,
                                  const GisShape& shape) const
{
    if (!hit.layer)
        return;
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        const GisShapePoint world = projectPoint(*point, hit.layer, context, nullptr);
        if (!world.isEmpty())
            Rendering::drawEditVertexHandle(painter, worldToScreen(world, context), isActiveVertexHandle(hit, 0, 0));
        return;
    }
    if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(&shape)) {
        for (int p = 0; p < polyline->parts().size(); ++p)
            drawPartVertexHandles(painter, context, hit, polyline->parts().at(p), p, false);
        return;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        for (int p = 0; p < polygon->parts().size(); ++p)
            drawPartVertexHandles(painter, context, hit, polygon->parts().at(p), p, true);
    }
}

} // namespace Vantrel::Viewer
