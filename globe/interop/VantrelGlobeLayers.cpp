// Layer jobs and the layer table of the globe C functions.

#include "globe/interop/VantrelGlobe.h"

#include "globe/interop/GlobeHost.h"
#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropText.h"
#include "globe/interop/InteropLayers.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

VantrelGlobeStatus submitJob(const char* operation, uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return globeBoundary([&] {
        if (jobId)
            *jobId = 0;
        GlobeHost& host = hostFor(handle);
        if (!jobId)
            throw GlobeInteropFailure(-1, "Missing job output.");
        const QJsonObject request = jsonObjectInput(requestJson);
        *jobId = host.layers->submit(QString::fromLatin1(operation), request);
        return 0;
    });
}

std::int32_t writeJson(const QJsonObject& object, char* buffer, uint32_t capacity, uint32_t* required)
{
    return writeText(Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact),
                     buffer, capacity, required);
}

} // namespace

extern "C" {

VantrelGlobeStatus VantrelGlobe_LoadVector(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("vector", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_LoadRaster(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("raster", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_LoadDem(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("dem", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_LoadModel(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("model", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_SetVectorStyle(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("style", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_ConfigureBuildings(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("buildings", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_SetModelPlacement(uint64_t handle, const char* requestJson, uint64_t* jobId)
{
    return submitJob("placement", handle, requestJson, jobId);
}

VantrelGlobeStatus VantrelGlobe_CancelJob(uint64_t handle, uint64_t jobId)
{
    return globeBoundary([&] {
        hostFor(handle).layers->cancelJob(jobId);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_ForgetJob(uint64_t handle, uint64_t jobId)
{
    return globeBoundary([&] {
        hostFor(handle).layers->forgetJob(jobId);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetJobState(uint64_t handle, uint64_t jobId, char* buffer, uint32_t capacity,
                                            uint32_t* required)
{
    return globeBoundary([&] {
        return writeJson(hostFor(handle).layers->jobState(jobId), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_GetLayers(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        return writeJson(hostFor(handle).layers->layersState(), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_GetLayerState(uint64_t handle, const char* layerId, char* buffer, uint32_t capacity,
                                              uint32_t* required)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        const QString id = utf8Input(layerId);
        return writeJson(host.layers->layerState(id), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_SetLayerOpacity(uint64_t handle, const char* layerId, double opacity)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.layers->setOpacity(utf8Input(layerId), opacity);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetLayerVisible(uint64_t handle, const char* layerId, int32_t visible)
{
    return globeBoundary([&] {
        const bool shown = booleanInput(visible);
        GlobeHost& host = hostFor(handle);
        host.layers->setVisible(utf8Input(layerId), shown);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_RemoveLayer(uint64_t handle, const char* layerId)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.layers->removeLayer(utf8Input(layerId));
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_FocusLayer(uint64_t handle, const char* layerId)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.layers->focusLayer(utf8Input(layerId));
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetFeatureInfo(uint64_t handle, const char* layerId, const char* featureId, char* buffer,
                                               uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        const QString feature = utf8Input(featureId);
        const QString layer = utf8Input(layerId);
        return writeJson(host.layers->featureInfo(layer, feature), buffer, capacity, required);
    });
}

} // extern "C"
