#include "viewer/interop/HostLoadGate.h"
#include "viewer/interop/LoadCallbackAdapters.h"
#include "viewer/interop/InteropResults.h"
#include "viewer/interop/LayerLoadOptionsJson.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/WebLayerCacheOptions.h"

#include "formats/gdal/vector/pmtiles/GisLayerPMTiles.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "formats/web/wms/GisLayerWMS.h"
#include "formats/web/wmts/GisLayerWMTS.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/data/loading/LayerLoadPipeline.h"
#include "viewer/widget/GisViewer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtGlobal>

#include <exception>
#include <memory>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Layers::GisLayer;
using Vantrel::Formats::Raster::Xyz::GisLayerXYZ;

namespace {

const QString addLayerFileName = QStringLiteral("VantrelViewer_AddLayerFile");

enum class OptionsSource { Defaults, Json };

struct HostCallbacks {
    VantrelViewerProgressCallback progress = nullptr;
    VantrelViewerCancelCallback cancel = nullptr;
    VantrelViewerIndexStateCallback indexState = nullptr;
    void* userData = nullptr;
};

// True only when the viewer's layer list grew: a layer the viewer refuses
// (no content) is a failure, not a silent success.
bool loadFile(void* handle, const wchar_t* path, OptionsSource source, const wchar_t* optionsJson,
              const HostCallbacks& callbacks, bool logWarnings)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !path)
        return false;
    std::shared_ptr<HostLoadGate> gate;
    try {
        Loading::LayerLoadOptions options;
        options.spatialIndexType = viewer->spatialIndexType();
        if (source == OptionsSource::Json)
            options = loadOptionsFromJson(hostText(optionsJson), viewer->spatialIndexType());
        gate = installHostLoadCallbacks(options, callbacks.progress, callbacks.cancel, callbacks.indexState,
                                        callbacks.userData);
        // Registered before the load, so that destroying the viewer from a
        // callback closes it at once.
        attachLoadGate(viewer, nullptr, gate);
        Loading::LayerLoadResult result = Loading::LayerLoadPipeline::loadFromPath(hostText(path), options);
        QString failure = result.errorMessage;
        if (!result.cancelled && result.layer && result.errorMessage.isEmpty()) {
            if (gate && !gate->isOpen()) {
                // The viewer was destroyed from a callback during the load.
                return false;
            }
            const int before = viewer->layerCount();
            GisLayer* layer = result.layer.get();
            viewer->addLayer(std::move(result.layer), std::move(result.featureSource));
            if (viewer->layerCount() > before) {
                if (gate)
                    attachLoadGate(viewer, layer, gate);
                return true;
            }
            failure = QStringLiteral("The viewer did not take the layer (it has no content to show).");
        } else if (result.cancelled && failure.isEmpty()) {
            failure = QStringLiteral("The load was cancelled.");
        } else if (!result.layer && failure.isEmpty()) {
            failure = QStringLiteral("No layer was produced.");
        }
        if (gate)
            detachLoadGate(viewer, gate);
        if (logWarnings)
            qWarning().noquote() << addLayerFileName + QLatin1Char(':') << failure;
        return false;
    } catch (const std::exception& error) {
        if (gate)
            detachLoadGate(viewer, gate);
        if (logWarnings)
            qWarning().noquote() << addLayerFileName + QStringLiteral(" exception:") << QString::fromUtf8(error.what());
    } catch (...) {
        if (gate)
            detachLoadGate(viewer, gate);
    }
    return false;
}

QString orDefault(const QString& text, const char* fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}


// Opens the layer and hands it over: 0 when the viewer took it, else -1.
int openAndAdd(GisViewer* viewer, std::unique_ptr<GisLayer> layer)
{
    layer->open();
    return addOwnedLayer(viewer, std::move(layer));
}

} // namespace

extern "C" {

bool VantrelViewer_AddLayerFile(void* viewer, const wchar_t* path)
{
    return loadFile(viewer, path, OptionsSource::Defaults, nullptr, HostCallbacks{}, true);
}

bool VantrelViewer_AddLayerFileWithOptionsJson(void* viewer, const wchar_t* path, const wchar_t* optionsJson)
{
    return loadFile(viewer, path, OptionsSource::Json, optionsJson, HostCallbacks{}, false);
}

bool VantrelViewer_AddLayerFileWithCallbacks(void* viewer, const wchar_t* path, const wchar_t* optionsJson,
                                             VantrelViewerProgressCallback progressCallback,
                                             VantrelViewerCancelCallback cancelCallback,
                                             VantrelViewerIndexStateCallback indexStateCallback, void* userData)
{
    return loadFile(viewer, path, OptionsSource::Json, optionsJson,
                    HostCallbacks{progressCallback, cancelCallback, indexStateCallback, userData}, false);
}

int VantrelViewer_AddXyzLayer(void* handle, const wchar_t* name, const wchar_t* urlTemplate, int minZoom,
                              int maxZoom, int tileSize, const wchar_t* attribution, bool localCacheEnabled,
                              const wchar_t* cacheDirectory)
{
    GisViewer* viewer = viewerFromHandle(handle);
    try {
        const QString url = hostText(urlTemplate).trimmed();
        if (!viewer || url.isEmpty())
            return -1;
        auto layer = std::make_unique<GisLayerXYZ>(orDefault(hostText(name), "XYZ Layer"), url, minZoom, maxZoom,
                                                   tileSize, hostText(attribution));
        applyWebLayerCacheOptions(*layer, localCacheEnabled, cacheDirectory);
        return openAndAdd(viewer, std::move(layer));
    } catch (...) {
        return -1;
    }
}

int VantrelViewer_AddWmsLayer(void* handle, const wchar_t* name, const wchar_t* serviceUrl, const wchar_t* layers,
                              const wchar_t* styles, const wchar_t* version, const wchar_t* crs,
                              const wchar_t* format, bool transparent, int minZoom, int maxZoom, int tileSize,
                              const wchar_t* attribution, bool localCacheEnabled, const wchar_t* cacheDirectory)
{
    GisViewer* viewer = viewerFromHandle(handle);
    try {
        const QString url = hostText(serviceUrl).trimmed();
        const QString layerNames = hostText(layers).trimmed();
        if (!viewer || url.isEmpty() || layerNames.isEmpty())
            return -1;
        auto layer = std::make_unique<Vantrel::Formats::Raster::Wms::GisLayerWMS>(
            orDefault(hostText(name), "WMS Layer"), url, layerNames, hostText(styles),
            orDefault(hostText(version), "1.3.0"), orDefault(hostText(crs), "EPSG:3857"),
            orDefault(hostText(format), "image/png"), transparent, minZoom, maxZoom, tileSize, hostText(attribution));
        applyWebLayerCacheOptions(*layer, localCacheEnabled, cacheDirectory);
        return openAndAdd(viewer, std::move(layer));
    } catch (...) {
        return -1;
    }
}

int VantrelViewer_AddWmtsLayer(void* handle, const wchar_t* name, const wchar_t* serviceUrl,
                               const wchar_t* layerName, const wchar_t* style, const wchar_t* format,
                               const wchar_t* tileMatrixSet, const wchar_t* customUrlTemplate, int minZoom,
                               int maxZoom, int tileSize, const wchar_t* attribution, bool localCacheEnabled,
                               const wchar_t* cacheDirectory)
{
    GisViewer* viewer = viewerFromHandle(handle);
    try {
        const QString url = hostText(serviceUrl).trimmed();
        const QString wmtsLayer = hostText(layerName).trimmed();
        if (!viewer || url.isEmpty() || wmtsLayer.isEmpty())
            return -1;
        auto layer = std::make_unique<Vantrel::Formats::Raster::Wmts::GisLayerWMTS>(
            orDefault(hostText(name), "WMTS Layer"), url, wmtsLayer, orDefault(hostText(style), "default"),
            orDefault(hostText(format), "image/png"), orDefault(hostText(tileMatrixSet), "GoogleMapsCompatible"),
            minZoom, maxZoom, tileSize, hostText(attribution));
        const QString custom = hostText(customUrlTemplate).trimmed();
        if (!custom.isEmpty())
            layer->setCustomUrlTemplate(custom);
        applyWebLayerCacheOptions(*layer, localCacheEnabled, cacheDirectory);
        return openAndAdd(viewer, std::move(layer));
    } catch (...) {
        return -1;
    }
}

int VantrelViewer_AddWfsLayer(void* handle, const wchar_t* name, const wchar_t* serviceUrl, const wchar_t* typeName,
                              const wchar_t* version, const wchar_t* srsName, const wchar_t* outputFormat,
                              int maxFeatures)
{
    GisViewer* viewer = viewerFromHandle(handle);
    try {
        const QString url = hostText(serviceUrl).trimmed();
        const QString type = hostText(typeName).trimmed();
        if (!viewer || url.isEmpty() || type.isEmpty())
            return -1;
        auto layer = std::make_unique<Vantrel::Formats::Raster::Wfs::GisLayerWFS>(
            orDefault(hostText(name), "WFS Layer"), url, type, orDefault(hostText(version), "1.1.0"),
            orDefault(hostText(srsName), "EPSG:4326"), orDefault(hostText(outputFormat), "application/json"),
            maxFeatures);
        return openAndAdd(viewer, std::move(layer));
    } catch (...) {
        return -1;
    }
}

int VantrelViewer_AddOpenStreetMapLayer(void* handle, bool localCacheEnabled)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return -1;
    try {
        return viewer->addOpenStreetMapLayer(localCacheEnabled);
    } catch (...) {
        return -1;
    }
}

bool VantrelViewer_AddExternalLayer(void* handle, void* layer)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !layer)
        return false;
    try {
        const int before = viewer->layerCount();
        viewer->addLayer(*static_cast<const GisLayer*>(layer));
        return viewer->layerCount() > before;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_RemoveExternalLayer(void* handle, void* layer)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !layer)
        return false;
    try {
        const int index = viewer->mapLayerIndex(static_cast<const GisLayer*>(layer));
        if (index < 0)
            return false;
        const bool removed = viewer->removeLayer(index);
        // The host frees the layer once this returns: no render may still read it.
        viewer->waitForRenderJobsToFinish();
        return removed;
    } catch (...) {
        return false;
    }
}

int VantrelViewer_GetPmTilesSourceLayersJson(const wchar_t* path, wchar_t* buffer, int capacity)
{
    const QString empty = QStringLiteral("[]");
    if (!path)
        return handOutText(empty, buffer, capacity, empty);
    try {
        QJsonArray array;
        for (const auto& info : Vantrel::Formats::Vector::PMTiles::GisLayerPMTiles::sourceLayers(hostText(path))) {
            QJsonObject object;
            object.insert(QStringLiteral("index"), info.index);
            object.insert(QStringLiteral("name"), info.name);
            array.append(object);
        }
        return handOutText(compactJson(array), buffer, capacity, empty);
    } catch (...) {
        return handOutText(empty, buffer, capacity, empty);
    }
}

} // extern "C"
