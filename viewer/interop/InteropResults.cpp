#include "viewer/interop/InteropResults.h"

#include "core/foundation/operations/InteropText.h"
#include "core/layers/layers/GisLayer.h"
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer::Interop {

int copyToCallerBuffer(const QString& text, wchar_t* buffer, int capacity)
{
    return Core::Interop::copyTextToWide(text, buffer, capacity);
}

QJsonArray extentToJsonArray(const Core::Shapes::GisExtent& extent)
{
    return QJsonArray{extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax()};
}

int addOwnedLayer(GisViewer* viewer, std::unique_ptr<Core::Layers::GisLayer> layer)
{
    if (!viewer || !layer)
        return -1;
    const int before = viewer->layerCount();
    viewer->addLayer(std::move(layer));
    const int after = viewer->layerCount();
    // A refused layer is still held here and goes with `layer`.
    return after > before ? 0 : -1;
}

} // namespace Vantrel::Viewer::Interop
