// The overlays a frame draws over the map. The edit sketch, edit move and
// vertex edit overlays are not built yet: this is the one place to add them.
#include "viewer/widget/GisViewer.h"

#include "viewer/render/RenderContext.h"

#include <QPainter>

namespace Vantrel::Viewer {

void GisViewer::mapOverlaysStub(QPainter& painter, const RenderContext& context) const
{
    drawSelectionOverlay(painter, context);
    drawMetricsOverlay(painter);
}

} // namespace Vantrel::Viewer
