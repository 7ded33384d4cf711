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

/* ---- In-memory layers, overlay shapes and attributes ------------------- */

/* Coordinates are interleaved x, y doubles in the viewer's coordinate system,
 * as a point list (xy, count) or a part list (xy, counts, partCount; a count
 * of 0 or less skips its part). A null or blank layer name gets the default
 * ("Points", "Polylines", "Polygons", "Fixed Polyline", "Vector Layer"); a
 * style is layer style JSON (defaults where it does not parse). The Add*Layer
 * functions answer 0 when the viewer took the new layer (index 0), else -1. */
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPointLayer(void* viewer, const wchar_t* layerName, const double* xy,
                                                      int count, const wchar_t* styleJson);
/* attributesJson: an array of exactly `count` objects, one per point. */
VANTREL_VIEWER_EXPORT int VantrelViewer_AddAttributedPointLayer(void* viewer, const wchar_t* layerName,
                                                                const double* xy, int count,
                                                                const wchar_t* attributesJson,
                                                                const wchar_t* styleJson, int epsgCode);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolylineLayer(void* viewer, const wchar_t* layerName, const double* xy,
                                                         const int* counts, int partCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonLayer(void* viewer, const wchar_t* layerName, const double* xy,
                                                        const int* counts, int partCount, const wchar_t* styleJson);
/* fixMode 1 keeps degenerate parts, 2 clears, any other value fixes. */
VANTREL_VIEWER_EXPORT int VantrelViewer_AddFixedPolylineLayer(void* viewer, const wchar_t* layerName,
                                                              const double* xy, const int* counts, int partCount,
                                                              int fixMode, const wchar_t* styleJson);
/* shapeType: 1, 3, 5, 8, 11, 13, 15 or 18. */
VANTREL_VIEWER_EXPORT int VantrelViewer_AddEmptyVectorLayer(void* viewer, const wchar_t* layerName, int shapeType,
                                                            const wchar_t* styleJson);

/* Overlay shapes drawn above the layers; false when nothing was added. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPointShape(void* viewer, double x, double y, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolylineShape(void* viewer, const double* xy, int count,
                                                          const wchar_t* styleJson);
/* One ring in the given order, not closed here. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonShape(void* viewer, const double* xy, int count,
                                                         const wchar_t* styleJson);
/* attributesJson: a JSON object, or null or blank for none. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonShapeWithAttributes(void* viewer, const double* xy, int count,
                                                                       const wchar_t* attributesJson,
                                                                       const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonPartsShape(void* viewer, const double* xy, const int* counts,
                                                              int partCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonPartsShapeWithAttributes(void* viewer, const double* xy,
                                                                            const int* counts, int partCount,
                                                                            const wchar_t* attributesJson,
                                                                            const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddWktShape(void* viewer, const wchar_t* wkt);
/* A plain-text label centred on the map point. optionsJson (may be null):
 * {"fontSize":10,"bold":false,"textColor":"#FFFFFF",
 *  "backgroundColor":"transparent","padding":0}. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddTextShape(void* viewer, double x, double y, const wchar_t* text,
                                                      const wchar_t* optionsJson);
/* Removes text labels and overlay shapes; layers stay. */
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearShapes(void* viewer);

/* Attribute definitions: {"decimalCount":..,"length":..,"name":..,"type":..}. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddLayerAttributeDefinition(void* viewer, int layerIndex,
                                                                     const wchar_t* name, int type, int length,
                                                                     int decimalCount);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerAttributeDefinitionsJson(void* viewer, int layerIndex,
                                                                         wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerFeatureAttributesJson(void* viewer, int layerIndex, int row,
                                                                      wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetDefaultAttributesForLayerJson(void* viewer, int layerIndex,
                                                                         wchar_t* buffer, int capacity);
/* The shapefile shape-type code; 0 when unknown. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerShapeType(void* viewer, int layerIndex);

/* ---- Hit tests and selection -------------------------------------------- */

/* A hit: {"attributes":{..},"extent":{"xMax","xMin","yMax","yMin"} or {},
 * "featureId","isProviderFeature","isValid","layerIndex","layerName",
 * "shapeId","shapeType","worldPoint":{"x","y"}}. Lists are arrays of hits,
 * top layer first. sx, sy are widget pixels; x, y map coordinates; a pixel
 * tolerance below 1 becomes 6; map tolerances pass unchanged. */
VANTREL_VIEWER_EXPORT int VantrelViewer_HitTestFeaturesJson(void* viewer, double x, double y, double tolerance,
                                                            wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_HitTestFeaturesAtJson(void* viewer, double sx, double sy, int pixels,
                                                              wchar_t* buffer, int capacity);
/* One hit object; "isValid" false when nothing is there ("{}" for a null handle). */
VANTREL_VIEWER_EXPORT int VantrelViewer_HitTestTopFeatureAtJson(void* viewer, double sx, double sy, int pixels,
                                                                wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_HitTestFeaturesInExtentJson(void* viewer, double x1, double y1, double x2,
                                                                    double y2, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_HitTestFeatureCountInExtent(void* viewer, double x1, double y1, double x2,
                                                                    double y2);
/* Two corner pixels, both inside, in either order. */
VANTREL_VIEWER_EXPORT int VantrelViewer_HitTestFeaturesInScreenRectJson(void* viewer, int x1, int y1, int x2,
                                                                        int y2, wchar_t* buffer, int capacity);
/* True when a feature was found under the point and the selection changed by it. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SelectTopFeatureAt(void* viewer, double sx, double sy, int pixels);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddTopFeatureToSelectionAt(void* viewer, double sx, double sy, int pixels);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ToggleTopFeatureSelectionAt(void* viewer, double sx, double sy,
                                                                     int pixels);
/* Selects the hit near (x, y) with these layer index, shape id and feature id. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SelectFeatureHit(void* viewer, double x, double y, double tolerance,
                                                          int layerIndex, int shapeId, int featureId);
/* Left, top, width, height in pixels; mode 0 replaces, 2 toggles, any other
 * value adds. Returns the selected count (0 for a width or height below 1). */
VANTREL_VIEWER_EXPORT int VantrelViewer_SelectFeaturesInScreenRect(void* viewer, int x, int y, int width,
                                                                   int height, int mode);
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearSelectedFeatures(void* viewer);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetSelectedFeatureCount(void* viewer);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetSelectedFeaturesJson(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ZoomToSelectedFeatures(void* viewer);

#ifdef __cplusplus
}
#endif
