#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"

namespace Vantrel::Viewer {

// Feature-source layers are read through their source once that drawing
// exists; until then the queried path draws the layer's own shapes.
bool GisViewer::drawFeatureSourceLayer(IRenderBackend&, const LayerEntry&, int, const RenderContext&,
                                       Labeling::LabelEngine*) const
{
    return false;
}

// Raster and tile layers have a drawing of their own; nothing is drawn here.
void GisViewer::drawRasterLayer(IRenderBackend&, const Core::Layers::GisLayerRaster&, int,
                                const RenderContext&) const
{
}

} // namespace Vantrel::Viewer
