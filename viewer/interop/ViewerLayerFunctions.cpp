// Layer list management and layer information for C hosts.
#include "viewer/interop/LayerInfoJson.h"
#include "viewer/interop/TextShapes.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "core/layers/layers/GisLayer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <cmath>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Layers::GisLayer;
using Vantrel::Core::Shapes::GisExtent;

namespace {

const QString emptyObject = QStringLiteral("{}");
const QString emptyArray = QStringLiteral("[]");

int handOutLayerInfo(const GisViewer* viewer, int index, wchar_t* buffer, int capacity)
{
    QString text;
    try {
        text = compactJson(layerInfoObject(viewer, index));
    } catch (...) {
        // Only memory exhaustion gets here; the missing-layer object is the honest fallback.
        try {
            text = compactJson(layerInfoObject(nullptr, index));
        } catch (...) {
            text = emptyObject;
        }
    }
    return handOutText(text, buffer, capacity, emptyObject);
}

// Runs `change` on the layer at the position; false for a null viewer or a
// position without a layer.
template <typename Change>
bool changeLayer(void* handle, int index, Change change) noexcept
{
    return readViewer(handle, false, [&](GisViewer& viewer) {
        GisLayer* layer = viewer.mapLayerAt(index);
        return layer && change(viewer, *layer);
    });
}

} // namespace

extern "C" {

int VantrelViewer_GetLayerCount(void* handle)
{
    return readViewer(handle, 0, [](GisViewer& viewer) { return viewer.layerCount(); });
}

int VantrelViewer_GetLayerDisplayText(void* handle, int layerIndex, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity,
                             [layerIndex](GisViewer& viewer) { return viewer.layerDisplayText(layerIndex); });
}

int VantrelViewer_GetLayerFeatureCount(void* handle, int layerIndex)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return 0;
    try {
        return layerFeatureCount(viewer->mapLayerAt(layerIndex));
    } catch (...) {
    }
    return 0;
}

int VantrelViewer_GetLayerInfoJson(void* handle, int layerIndex, wchar_t* buffer, int capacity)
{
    return handOutLayerInfo(viewerFromHandle(handle), layerIndex, buffer, capacity);
}

int VantrelViewer_GetLayerInfoByNameJson(void* handle, const wchar_t* name, wchar_t* buffer, int capacity)
{
    GisViewer* viewer = viewerFromHandle(handle);
    int index = -1;
    try {
        const QString wanted = hostText(name).trimmed();
        if (viewer && !wanted.isEmpty()) {
            const int count = viewer->layerCount();
            for (int i = 0; i < count && index < 0; ++i) {
                const GisLayer* layer = viewer->mapLayerAt(i);
                if (layer && layer->name() == wanted)
                    index = i;
            }
        }
    } catch (...) {
        index = -1;
    }
    return handOutLayerInfo(viewer, index, buffer, capacity);
}

int VantrelViewer_GetLayersInfoJson(void* handle, wchar_t* buffer, int capacity)
{
    try {
        return handOutText(compactJson(layersInfoArray(viewerFromHandle(handle))), buffer, capacity, emptyArray);
    } catch (...) {
        return handOutText(emptyArray, buffer, capacity, emptyArray);
    }
}

bool VantrelViewer_GetLayerProjectedExtent(void* handle, int layerIndex, VantrelViewerExtent* extent)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !extent)
        return false;
    try {
        const GisExtent value = viewer->layerProjectedExtent(layerIndex);
        if (value.isEmpty())
            return false;
        *extent = VantrelViewerExtent{value.xMin(), value.yMin(), value.xMax(), value.yMax()};
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_SetLayerName(void* handle, int layerIndex, const wchar_t* name)
{
    return changeLayer(handle, layerIndex, [name](GisViewer& viewer, GisLayer& layer) {
        layer.setName(hostText(name).trimmed());
        viewer.refreshLayers();
        emit viewer.layersChanged();
        return true;
    });
}

bool VantrelViewer_SetLayerOpacity(void* handle, int layerIndex, double opacity)
{
    if (!std::isfinite(opacity))
        return false;
    return changeLayer(handle, layerIndex, [opacity](GisViewer& viewer, GisLayer& layer) {
        layer.setOpacity(opacity);
        viewer.invalidateRenderCache(true, false);
        return true;
    });
}

bool VantrelViewer_SetLayerVisible(void* handle, int layerIndex, bool visible)
{
    return readViewer(handle, false,
                      [layerIndex, visible](GisViewer& viewer) { return viewer.setLayerVisible(layerIndex, visible); });
}

bool VantrelViewer_SetLayerVisibleScaleRange(void* handle, int layerIndex, double minScale, double maxScale)
{
    return changeLayer(handle, layerIndex, [minScale, maxScale](GisViewer& viewer, GisLayer& layer) {
        layer.setMinVisibleScale(minScale);
        layer.setMaxVisibleScale(maxScale);
        viewer.invalidateRenderCache(true, false);
        return true;
    });
}

bool VantrelViewer_ClearLayerVisibleScaleRange(void* handle, int layerIndex)
{
    return changeLayer(handle, layerIndex, [](GisViewer& viewer, GisLayer& layer) {
        layer.setMinVisibleScale(0.0);
        layer.setMaxVisibleScale(0.0);
        viewer.invalidateRenderCache(true, false);
        return true;
    });
}

bool VantrelViewer_MoveLayer(void* handle, int fromIndex, int toIndex)
{
    return readViewer(handle, false,
                      [fromIndex, toIndex](GisViewer& viewer) { return viewer.moveLayer(fromIndex, toIndex); });
}

bool VantrelViewer_RemoveLayer(void* handle, int layerIndex)
{
    return readViewer(handle, false, [layerIndex](GisViewer& viewer) {
        return removeAndRelease(viewer, [&] { return viewer.removeLayer(layerIndex); });
    });
}

bool VantrelViewer_RemoveLayerByName(void* handle, const wchar_t* name)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return false;
    try {
        const QString wanted = hostText(name).trimmed();
        if (wanted.isEmpty())
            return false;
        return removeAndRelease(*viewer, [&] { return viewer->removeLayerByName(wanted); });
    } catch (...) {
        return false;
    }
}

void VantrelViewer_RefreshLayers(void* handle)
{
    onViewer(handle, [](GisViewer& viewer) { viewer.refreshLayers(); });
}

bool VantrelViewer_ZoomToLayer(void* handle, int layerIndex)
{
    return readViewer(handle, false, [layerIndex](GisViewer& viewer) { return viewer.zoomToLayer(layerIndex); });
}

void VantrelViewer_ClearLayers(void* handle)
{
    onViewer(handle, [](GisViewer& viewer) { removeAndRelease(viewer, [&] { viewer.clearLayers(); }); });
}

void VantrelViewer_ClearAll(void* handle)
{
    onViewer(handle, [](GisViewer& viewer) {
        clearTextShapes(&viewer);
        removeAndRelease(viewer, [&] { viewer.clearAll(); });
    });
}

} // extern "C"
