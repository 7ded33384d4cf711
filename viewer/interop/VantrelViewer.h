#pragma once

/*
 * C interface of the 2D map viewer. Plain C11; every function runs on the GUI
 * thread. A viewer handle is the address returned by VantrelViewer_Create.
 *
 * Texts in are NUL-terminated wchar_t (UTF-32 on Linux); a null pointer reads
 * as empty. Texts out go to a caller buffer: at most capacity - 1 units and a
 * NUL are written, the full length in wchar_t units is returned (a null buffer
 * or a capacity of 0 or less writes nothing, so it asks for the length).
 * JSON out is compact with object keys in ascending order. Failures show only
 * as results (false, 0, -1, an empty or fixed text).
 */

#include "viewer/interop/VantrelViewerCallbacks.h"
#include "viewer/interop/VantrelViewerEvents.h"
#include "vantrel.viewer_export.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lifecycle ---------------------------------------------------------- */

/* A hidden, parentless viewer with a native window; sizes below 1 become 1. */
VANTREL_VIEWER_EXPORT void* VantrelViewer_Create(int width, int height);
VANTREL_VIEWER_EXPORT void VantrelViewer_Destroy(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_Show(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_Resize(void* viewer, int width, int height);
/* The X11 window id on Linux; 0 for a null handle. */
VANTREL_VIEWER_EXPORT uint64_t VantrelViewer_GetNativeHandle(void* viewer);
/* Creates the Qt application when the host has none, then pumps events for at most 5 ms. */
VANTREL_VIEWER_EXPORT void VantrelViewer_ProcessEvents(void);
/* Deletes the application this library created; false on another thread or
 * while a top-level widget remains. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_ShutdownApplication(void);

/* ---- Layer loading ------------------------------------------------------ */

VANTREL_VIEWER_EXPORT bool VantrelViewer_AddLayerFile(void* viewer, const wchar_t* path);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddLayerFileWithOptionsJson(void* viewer, const wchar_t* path,
                                                                     const wchar_t* optionsJson);
/* The callbacks stop being called (cancel answers true) once the layer leaves
 * the viewer or the viewer is destroyed. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddLayerFileWithCallbacks(void* viewer, const wchar_t* path,
                                                                   const wchar_t* optionsJson,
                                                                   VantrelViewerProgressCallback progressCallback,
                                                                   VantrelViewerCancelCallback cancelCallback,
                                                                   VantrelViewerIndexStateCallback indexStateCallback,
                                                                   void* userData);
/* Web layers answer 0 when added, -1 otherwise. */
VANTREL_VIEWER_EXPORT int VantrelViewer_AddXyzLayer(void* viewer, const wchar_t* name, const wchar_t* urlTemplate,
                                                    int minZoom, int maxZoom, int tileSize,
                                                    const wchar_t* attribution, bool localCacheEnabled,
                                                    const wchar_t* cacheDirectory);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddWmsLayer(void* viewer, const wchar_t* name, const wchar_t* serviceUrl,
                                                    const wchar_t* layers, const wchar_t* styles,
                                                    const wchar_t* version, const wchar_t* crs,
                                                    const wchar_t* format, bool transparent, int minZoom,
                                                    int maxZoom, int tileSize, const wchar_t* attribution,
                                                    bool localCacheEnabled, const wchar_t* cacheDirectory);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddWmtsLayer(void* viewer, const wchar_t* name, const wchar_t* serviceUrl,
                                                     const wchar_t* layer, const wchar_t* style,
                                                     const wchar_t* format, const wchar_t* tileMatrixSet,
                                                     const wchar_t* customUrlTemplate, int minZoom, int maxZoom,
                                                     int tileSize, const wchar_t* attribution,
                                                     bool localCacheEnabled, const wchar_t* cacheDirectory);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddWfsLayer(void* viewer, const wchar_t* name, const wchar_t* serviceUrl,
                                                    const wchar_t* typeName, const wchar_t* version,
                                                    const wchar_t* srsName, const wchar_t* outputFormat,
                                                    int maxFeatures);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddOpenStreetMapLayer(void* viewer, bool localCacheEnabled);
/* `layer` is the address of a GisLayer the host owns; removal returns only
 * when no render job can still read it. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddExternalLayer(void* viewer, void* layer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_RemoveExternalLayer(void* viewer, void* layer);
/* [{"index":..,"name":..},...]; "[]" on any failure. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetPmTilesSourceLayersJson(const wchar_t* path, wchar_t* buffer,
                                                                   int capacity);

/* ---- Styles and symbol renderers ---------------------------------------- */

VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerStyleJson(void* viewer, int layerIndex, wchar_t* buffer,
                                                          int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerStyleJson(void* viewer, int layerIndex, const wchar_t* json);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerSymbolRendererJson(void* viewer, int layerIndex, wchar_t* buffer,
                                                                   int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerSymbolRendererJson(void* viewer, int layerIndex,
                                                                    const wchar_t* json);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ClearLayerSymbolRenderer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ApplyLayerCategorizedRenderer(void* viewer, int layerIndex,
                                                                       const wchar_t* fieldName,
                                                                       const wchar_t* rampName,
                                                                       int maximumCategories, bool reverseRamp,
                                                                       int sampleLimit, int target,
                                                                       double minimumSize, double maximumSize);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ApplyLayerGraduatedRenderer(void* viewer, int layerIndex,
                                                                     const wchar_t* fieldName, int method,
                                                                     int classCount, const wchar_t* rampName,
                                                                     double classParameter, const double* breaks,
                                                                     int breakCount, int rampMode, bool reverseRamp,
                                                                     int sampleLimit, int target, double minimumSize,
                                                                     double maximumSize);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ContainsColorRamp(void* viewer, const wchar_t* name);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetColorRampNamesJson(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetMapStyleName(void* viewer, const wchar_t* name, bool applyToLayers);
/* 0xAARRGGBB. */
VANTREL_VIEWER_EXPORT uint32_t VantrelViewer_GetMapBackgroundColor(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetMapBackgroundColor(void* viewer, uint32_t argb);

#ifdef __cplusplus
}
#endif
