// Render back end, spatial index, logging and overlay settings for C hosts.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "viewer/widget/GisViewer.h"

#include <QStringList>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::Rendering::RenderBackendPreference;

namespace {

RenderBackendPreference backendPreference(int value)
{
    return value >= 1 && value <= 3 ? static_cast<RenderBackendPreference>(value) : RenderBackendPreference::Auto;
}

SpatialIndexType spatialIndexType(int value)
{
    return value == 0 || value == 2 || value == 3 ? static_cast<SpatialIndexType>(value) : SpatialIndexType::RTree;
}

} // namespace

extern "C" {

void VantrelViewer_SetRenderBackendPreference(void* handle, int preference)
{
    onViewer(handle, [preference](GisViewer& viewer) { viewer.setRenderBackendPreference(backendPreference(preference)); });
}

int VantrelViewer_GetRenderBackendPreference(void* handle)
{
    return readViewer(handle, 0, [](GisViewer& viewer) { return static_cast<int>(viewer.renderBackendPreference()); });
}

void VantrelViewer_SetRenderBackendPreferenceName(void* handle, const wchar_t* name)
{
    onViewer(handle, [name](GisViewer& viewer) { viewer.setRenderBackendPreferenceName(hostText(name)); });
}

int VantrelViewer_GetRenderBackendPreferenceName(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity,
                             [](GisViewer& viewer) { return viewer.renderBackendPreferenceName(); });
}

int VantrelViewer_GetCurrentRenderBackendName(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity,
                             [](GisViewer& viewer) { return viewer.currentRenderBackendName(); });
}

int VantrelViewer_GetRenderBackendDiagnostics(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity, [](GisViewer& viewer) {
        return QStringList(viewer.renderBackendDiagnostics()).join(QLatin1Char('\n'));
    });
}

void VantrelViewer_SetUseHardwareAcceleration(void* handle, bool enabled)
{
    onViewer(handle, [enabled](GisViewer& viewer) { viewer.setUseHardwareAcceleration(enabled); });
}

bool VantrelViewer_GetUseHardwareAcceleration(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.useHardwareAcceleration(); });
}

void VantrelViewer_SetSpatialIndexType(void* handle, int indexType)
{
    onViewer(handle, [indexType](GisViewer& viewer) { viewer.setSpatialIndexType(spatialIndexType(indexType)); });
}

int VantrelViewer_GetSpatialIndexType(void* handle)
{
    // The R-tree is what a viewer starts with, so a null handle answers it too.
    return readViewer(handle, 1, [](GisViewer& viewer) { return static_cast<int>(viewer.spatialIndexType()); });
}

void VantrelViewer_InvalidateRenderCache(void* handle, bool clearTileCache, bool clearLayerCache)
{
    onViewer(handle, [clearTileCache, clearLayerCache](GisViewer& viewer) {
        viewer.invalidateRenderCache(clearTileCache, clearLayerCache);
    });
}

void VantrelViewer_SetLoggingModeName(void* handle, const wchar_t* name)
{
    onViewer(handle, [name](GisViewer& viewer) { viewer.setLoggingModeName(hostText(name)); });
}

int VantrelViewer_GetLoggingModeName(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity, [](GisViewer& viewer) { return viewer.loggingModeName(); });
}

void VantrelViewer_SetVerboseMode(void* handle, bool enabled)
{
    onViewer(handle, [enabled](GisViewer& viewer) { viewer.setVerboseMode(enabled); });
}

bool VantrelViewer_GetVerboseMode(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.verboseMode(); });
}

void VantrelViewer_SetRenderDebugFile(void* handle, bool enabled)
{
    onViewer(handle, [enabled](GisViewer& viewer) { viewer.setRenderDebugFile(enabled); });
}

bool VantrelViewer_GetRenderDebugFile(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.renderDebugFile(); });
}

void VantrelViewer_SetRenderStepLog(void* handle, bool enabled)
{
    onViewer(handle, [enabled](GisViewer& viewer) { viewer.setRenderStepLog(enabled); });
}

bool VantrelViewer_GetRenderStepLog(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.renderStepLog(); });
}

void VantrelViewer_SetRenderStepLogPath(void* handle, const wchar_t* path)
{
    onViewer(handle, [path](GisViewer& viewer) { viewer.setRenderStepLogPath(hostText(path)); });
}

int VantrelViewer_GetRenderStepLogPath(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity, [](GisViewer& viewer) { return viewer.renderStepLogPath(); });
}

void VantrelViewer_SetRenderMetricsLogPath(void* handle, const wchar_t* path)
{
    onViewer(handle, [path](GisViewer& viewer) { viewer.setRenderMetricsLogPath(hostText(path)); });
}

int VantrelViewer_GetRenderMetricsLogPath(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity,
                             [](GisViewer& viewer) { return viewer.renderMetricsLogPath(); });
}

void VantrelViewer_SetRenderMetricsVisible(void* handle, bool visible)
{
    onViewer(handle, [visible](GisViewer& viewer) { viewer.setRenderMetricsVisible(visible); });
}

bool VantrelViewer_GetRenderMetricsVisible(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.renderMetricsVisible(); });
}

void VantrelViewer_SetShowFPS(void* handle, bool enabled)
{
    onViewer(handle, [enabled](GisViewer& viewer) { viewer.setShowFPS(enabled); });
}

bool VantrelViewer_GetShowFPS(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.showFPS(); });
}

double VantrelViewer_GetFPS(void* handle)
{
    return readViewer(handle, 0.0, [](GisViewer& viewer) { return viewer.GetFPS(); });
}

void VantrelViewer_SetShowExtraInfo(void* handle, bool enabled)
{
    onViewer(handle, [enabled](GisViewer& viewer) { viewer.setShowExtraInfo(enabled); });
}

bool VantrelViewer_GetShowExtraInfo(void* handle)
{
    return readViewer(handle, false, [](GisViewer& viewer) { return viewer.showExtraInfo(); });
}

void VantrelViewer_SetExtraInfoText(void* handle, const wchar_t* text)
{
    onViewer(handle, [text](GisViewer& viewer) { viewer.setExtraInfoText(hostText(text)); });
}

int VantrelViewer_GetExtraInfoText(void* handle, wchar_t* buffer, int capacity)
{
    return handOutViewerText(handle, buffer, capacity, [](GisViewer& viewer) { return viewer.extraInfoText(); });
}

// The render debug window is the metrics overlay under its older name: one
// function, two exported symbols.
void VantrelViewer_SetRenderDebugWindow(void* handle, bool visible)
    __attribute__((alias("VantrelViewer_SetRenderMetricsVisible")));
bool VantrelViewer_GetRenderDebugWindow(void* handle) __attribute__((alias("VantrelViewer_GetRenderMetricsVisible")));

} // extern "C"
