#include "viewer/widget/GisViewer.h"

#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"

namespace Vantrel::Viewer {

// Web tile layers have a drawing of their own; nothing is drawn here yet.
void GisViewer::drawXyzLayer(IRenderBackend&, const Formats::Raster::Xyz::GisLayerXYZ&, int,
                             const RenderContext&) const
{
}

} // namespace Vantrel::Viewer
