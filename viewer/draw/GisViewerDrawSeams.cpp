#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"

namespace Vantrel::Viewer {

// Raster and tile layers have a drawing of their own; nothing is drawn here.
void GisViewer::drawRasterLayer(IRenderBackend&, const Core::Layers::GisLayerRaster&, int,
                                const RenderContext&) const
{
}

} // namespace Vantrel::Viewer
