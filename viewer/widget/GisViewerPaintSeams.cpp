// The overlays a frame draws over the map, in their fixed order: selection,
// sketch (ending with the snap marker), move preview, vertex handles, then
// the metrics box.
#include "viewer/widget/GisViewer.h"

#include "viewer/render/RenderContext.h"

#include <QPainter>

namespace Vantrel::Viewer {

void GisViewer::mapOverlaysStub(QPainter& painter, const RenderContext& context) const
{
    drawSelectionOverlay(painter, context);
    drawEditSketchOverlay(painter);
    drawEditMoveOverlay(painter, context);
    drawVertexEditOverlay(painter, context);
    drawMetricsOverlay(painter);
}

} // namespace Vantrel::Viewer
