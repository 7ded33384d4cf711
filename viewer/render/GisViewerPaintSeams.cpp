// Stand-ins called by frame painting for drawing that is built elsewhere.
// Each is the single place to forward to the real drawing once it exists.
#include "viewer/widget/GisViewer.h"

#include "viewer/draw/RasterTilePreviewStats.h"
#include "viewer/render/RenderContext.h"

#include <QPainter>

namespace Vantrel::Viewer {

// Forwards to drawFileRasterTilePreview(painter, context, draw): no cached
// raster tiles yet, so nothing is offered and the snapshot is drawn beneath.
Rendering::RasterTilePreviewStats GisViewer::fileRasterTilePreviewStub(QPainter&, const RenderContext&, bool) const
{
    return {};
}

// Forwards to the selection, edit sketch, edit move, vertex edit and metrics
// overlays; only the selection overlay exists so far.
void GisViewer::mapOverlaysStub(QPainter& painter, const RenderContext& context) const
{
    drawSelectionOverlay(painter, context);
}

// Forwards to the FPS and extra information overlays.
void GisViewer::statusOverlaysStub(QPainter&) const {}

} // namespace Vantrel::Viewer
