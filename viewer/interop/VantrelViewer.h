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
/* For a viewer made by a window function this releases the whole window and
 * every other viewer of it (see VantrelWindow.h). */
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

/* ---- Editing with undo ---------------------------------------------------
 * Each function runs one edit operation of the viewer. Coordinates are map
 * coordinates of the viewer; a non-finite coordinate or offset fails before
 * the viewer is asked. Attributes JSON: a null or blank text is no
 * attributes, otherwise a JSON object (anything else fails and changes
 * nothing); every number becomes a double. A null handle gives false, -1
 * (active layer index), 0.0 (snapping tolerance), "{}" (new-feature
 * attributes) or nothing. */

VANTREL_VIEWER_EXPORT bool VantrelViewer_CanEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_BeginEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_CommitEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_RollbackEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_IsLayerEditing(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_IsLayerDirty(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_CanUndoEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_CanRedoEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_UndoEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_RedoEditLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetActiveEditLayerIndex(void* viewer);
/* A negative index clears the active edit layer. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetActiveEditLayerIndex(void* viewer, int layerIndex);

VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPointToEditLayer(void* viewer, int layerIndex, double x, double y);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPointToEditLayerWithAttributes(void* viewer, int layerIndex, double x,
                                                                           double y, const wchar_t* attributesJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolylineToEditLayer(void* viewer, int layerIndex, const double* xy,
                                                                int count);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolylineToEditLayerWithAttributes(void* viewer, int layerIndex,
                                                                              const double* xy, int count,
                                                                              const wchar_t* attributesJson);
/* One ring. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonToEditLayer(void* viewer, int layerIndex, const double* xy,
                                                               int count);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonToEditLayerWithAttributes(void* viewer, int layerIndex,
                                                                             const double* xy, int count,
                                                                             const wchar_t* attributesJson);

VANTREL_VIEWER_EXPORT bool VantrelViewer_DeleteShapeFromEditLayer(void* viewer, int layerIndex, int shapeId);
VANTREL_VIEWER_EXPORT bool VantrelViewer_DeleteSelectedFeaturesFromEditLayer(void* viewer);
/* The vertex chosen interactively. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_DeleteSelectedVertexFromEditLayer(void* viewer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_MoveSelectedFeaturesInEditLayer(void* viewer, double dx, double dy);
/* On the first selected feature; false when nothing is selected. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_DeleteSelectedFeatureVertexInEditLayer(void* viewer, int partIndex,
                                                                                int vertexIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_InsertSelectedFeatureVertexInEditLayer(void* viewer, int partIndex,
                                                                                int vertexIndex, double x, double y);
/* The two names run the same check. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_CanEditSelectedFeatures(void* viewer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_CanMoveSelectedFeatures(void* viewer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_CanEditSelectedVertices(void* viewer);

VANTREL_VIEWER_EXPORT bool VantrelViewer_SetShapeAttributesInEditLayerJson(void* viewer, int layerIndex, int shapeId,
                                                                           const wchar_t* attributesJson);
/* On a GDAL-backed layer a featureId above 0 names the file's feature;
 * otherwise shapeId names the shape. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetFeatureAttributesInEditLayerJson(void* viewer, int layerIndex,
                                                                             int shapeId, int featureId,
                                                                             const wchar_t* attributesJson);
/* An invalid text changes nothing. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetNewFeatureAttributesJson(void* viewer, const wchar_t* attributesJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetNewFeatureAttributesJson(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearNewFeatureAttributes(void* viewer);

/* Snapping of edit clicks to vertices nearby: the tolerance ignores a
 * non-finite value and is kept within 1 to 64 pixels. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetEditSnappingEnabled(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetEditSnappingEnabled(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetEditSnappingTolerancePixels(void* viewer, double pixels);
VANTREL_VIEWER_EXPORT double VantrelViewer_GetEditSnappingTolerancePixels(void* viewer);
/* The line or polygon being drawn with the mouse tools. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_HasActiveEditSketch(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_CancelEditSketch(void* viewer);

/* True only when this call wrote the shapefile at the (trimmed) path. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SaveLayerAsShapefile(void* viewer, int layerIndex, const wchar_t* path);

/* ---- Routing ---------------------------------------------------------------
 * One road graph per viewer, built from the line features of a GDAL vector
 * layer. */

/* Filled by VantrelViewer_AddShortestRouteLayerBetweenPoints; 56 bytes, the
 * reserved bytes are never written. */
typedef struct VantrelViewerRouteSummary {
    uint8_t succeeded;
    uint8_t reserved[7];
    /* Sum of the route's edge lengths. */
    double distance;
    double travelTimeSeconds;
    /* Travel time for metric 1, else distance; infinity when the search found
     * no route, 0 when no search ran. */
    double cost;
    /* Infinity when the point was not snapped. */
    double startSnapDistance;
    double endSnapDistance;
    /* 0 for the new route layer, -1 when none was added. */
    int32_t routeLayerIndex;
    uint8_t reserved2[4];
} VantrelViewerRouteSummary;

/* A snap tolerance not above 0 picks 1e-6 (geographic layer) or 0.01; a null
 * field name is an empty name. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_BuildRoutingGraphForLayer(void* viewer, int layerIndex,
                                                                   double snapTolerance, bool twoWayByDefault,
                                                                   const wchar_t* speedField, const wchar_t* adField,
                                                                   const wchar_t* oneWayField, double defaultSpeed);
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearRoutingGraph(void* viewer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_HasRoutingGraph(void* viewer);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRoutingGraphNodeCount(void* viewer);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRoutingGraphEdgeCount(void* viewer);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRoutingGraphLayerIndex(void* viewer);
/* {"edges":[...],"nodes":[...]}, or the empty text without a usable graph. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRoutingGraphJson(void* viewer, wchar_t* buffer, int capacity);
/* metric 1 is travel time, any other value distance; a null or empty name is
 * "Route". `summary` may be null; with a null handle it is left untouched. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddShortestRouteLayerBetweenPoints(
    void* viewer, double startX, double startY, double endX, double endY, int metric, double maximumSnapDistance,
    double defaultSpeed, const wchar_t* routeName, bool zoomToRoute, VantrelViewerRouteSummary* summary);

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

/* ---- Layer management and layer information ---------------------------- */

/* Four doubles: xMin, yMin, xMax, yMax in the viewer's map coordinates. */
typedef struct VantrelViewerExtent {
    double xMin;
    double yMin;
    double xMax;
    double yMax;
} VantrelViewerExtent;

VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerCount(void* viewer);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerDisplayText(void* viewer, int layerIndex, wchar_t* buffer,
                                                            int capacity);
/* GDAL vector layers answer their data source's count; rasters 0. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerFeatureCount(void* viewer, int layerIndex);
/* One layer information object; "isValid" false for a position without a layer.
 * "readError" holds GDAL's reason when the data was read in part only;
 * "recordsWithoutGeometry" counts records read without a usable geometry
 * (none, an empty one, a line of one vertex), which the map leaves out. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerInfoJson(void* viewer, int layerIndex, wchar_t* buffer,
                                                         int capacity);
/* The first layer whose name equals the trimmed name (case-sensitive); else index -1. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayerInfoByNameJson(void* viewer, const wchar_t* name, wchar_t* buffer,
                                                               int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLayersInfoJson(void* viewer, wchar_t* buffer, int capacity);
/* False, record untouched, when the layer's extent is empty. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetLayerProjectedExtent(void* viewer, int layerIndex,
                                                                 VantrelViewerExtent* extent);
/* The name is trimmed; a blank one leaves the layer with an empty name. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerName(void* viewer, int layerIndex, const wchar_t* name);
/* Clamped to 0..1; NaN and infinities are refused. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerOpacity(void* viewer, int layerIndex, double opacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerVisible(void* viewer, int layerIndex, bool visible);
/* A negative or non-finite scale stores 0 (no bound). */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerVisibleScaleRange(void* viewer, int layerIndex, double minScale,
                                                                   double maxScale);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ClearLayerVisibleScaleRange(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_MoveLayer(void* viewer, int fromIndex, int toIndex);
/* The removal functions return only when no render job can still read a
 * removed layer, so an external layer may be freed at once. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_RemoveLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT bool VantrelViewer_RemoveLayerByName(void* viewer, const wchar_t* name);
VANTREL_VIEWER_EXPORT void VantrelViewer_RefreshLayers(void* viewer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ZoomToLayer(void* viewer, int layerIndex);
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearLayers(void* viewer);
/* Layers, overlay shapes, text shapes and the view. */
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearAll(void* viewer);

/* ---- View, navigation and projects -------------------------------------- */

/* Writes the visible extent (four NaN when the map is empty); false for a null record. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetViewExtent(void* viewer, VantrelViewerExtent* extent);
/* Corners in any order; a null record or a non-finite value changes nothing. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetViewExtent(void* viewer, const VantrelViewerExtent* extent);
VANTREL_VIEWER_EXPORT void VantrelViewer_FullExtent(void* viewer);
/* A factor of 1 or less, or not finite, zooms by 2. */
VANTREL_VIEWER_EXPORT void VantrelViewer_ZoomIn(void* viewer, double factor);
VANTREL_VIEWER_EXPORT void VantrelViewer_ZoomOut(void* viewer, double factor);
/* Widget pixels; above 1 zooms in, below 1 out; 0 or less, or not finite, does nothing. */
VANTREL_VIEWER_EXPORT void VantrelViewer_ZoomAtPoint(void* viewer, int x, int y, double factor);
/* Corners inclusive, in either order; 4 pixels wide or high or less does nothing. */
VANTREL_VIEWER_EXPORT void VantrelViewer_ZoomToScreenRect(void* viewer, int x1, int y1, int x2, int y2);
/* The scale denominator; NaN when it cannot be computed. */
VANTREL_VIEWER_EXPORT double VantrelViewer_GetMapScale(void* viewer);
/* The interaction tool: 0 pan, 1 zoom box, 2 identify, 3 select, 4 add point,
 * 5 add polyline, 6 add polygon, 7 move feature, 8 pick point, 9 edit vertex.
 * The value passes unchanged; a change reaches the event callback as event 1. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetTool(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetTool(void* viewer, int tool);
VANTREL_VIEWER_EXPORT bool VantrelViewer_OpenProject(void* viewer, const wchar_t* path);
/* The callback (may be null) runs on the calling thread during the call. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_OpenProjectWithProgress(void* viewer, const wchar_t* path,
                                                                 VantrelViewerProgressCallback progressCallback,
                                                                 void* userData);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SaveProject(void* viewer, const wchar_t* path);
VANTREL_VIEWER_EXPORT void VantrelViewer_CloseProject(void* viewer);

/* ---- Settings and logging ----------------------------------------------- */

/* 0 Auto, 1 QtPainter, 2 SkiaCpu, 3 SkiaGpu; any other value is Auto. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderBackendPreference(void* viewer, int preference);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRenderBackendPreference(void* viewer);
/* Case, blanks, "_" and "-" ignored; an unknown name keeps the preference. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderBackendPreferenceName(void* viewer, const wchar_t* name);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRenderBackendPreferenceName(void* viewer, wchar_t* buffer,
                                                                       int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetCurrentRenderBackendName(void* viewer, wchar_t* buffer, int capacity);
/* Report lines separated by one line feed. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRenderBackendDiagnostics(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetUseHardwareAcceleration(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetUseHardwareAcceleration(void* viewer);
/* 0 linear, 1 R-tree, 2 R-tree (alternative build), 3 quadtree; any other value is 1. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetSpatialIndexType(void* viewer, int indexType);
/* 1 for a null handle. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetSpatialIndexType(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_InvalidateRenderCache(void* viewer, bool clearTileCache,
                                                               bool clearLayerCache);
/* "verbose", "true" or "1" (trimmed, any case) is verbose, anything else off.
 * The logging switches and log paths act on the whole process's log. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetLoggingModeName(void* viewer, const wchar_t* name);
/* "Verbose" or "None". */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLoggingModeName(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetVerboseMode(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetVerboseMode(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderDebugFile(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetRenderDebugFile(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderStepLog(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetRenderStepLog(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderStepLogPath(void* viewer, const wchar_t* path);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRenderStepLogPath(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderMetricsLogPath(void* viewer, const wchar_t* path);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRenderMetricsLogPath(void* viewer, wchar_t* buffer, int capacity);
/* SetRenderDebugWindow and GetRenderDebugWindow are the same functions under a second name. */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderMetricsVisible(void* viewer, bool visible);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetRenderDebugWindow(void* viewer, bool visible);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetRenderMetricsVisible(void* viewer);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetRenderDebugWindow(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetShowFPS(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetShowFPS(void* viewer);
VANTREL_VIEWER_EXPORT double VantrelViewer_GetFPS(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetShowExtraInfo(void* viewer, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetShowExtraInfo(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetExtraInfoText(void* viewer, const wchar_t* text);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetExtraInfoText(void* viewer, wchar_t* buffer, int capacity);

/* ---- Raster and tile diagnostics (JSON) --------------------------------- */

/* Each answers "{}" for a null handle, a position without a layer or a layer
 * of another kind. The benchmarks block while they read (40 windows of
 * 128 by 64, or two passes over a 4 by 8 grid of tiles). */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRasterOverviewDiagnosticsJson(void* viewer, int layerIndex,
                                                                         bool runBenchmark, wchar_t* buffer,
                                                                         int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRasterTileCacheDiagnosticsJson(void* viewer, int layerIndex,
                                                                          bool runBenchmark, bool clearCacheFirst,
                                                                          wchar_t* buffer, int capacity);
/* TIFF layers only; pixel (0, 0) is the centre of the upper-left pixel. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetRasterWorldTransformJson(void* viewer, int layerIndex, double pixelX,
                                                                    double pixelY, wchar_t* buffer, int capacity);
/* XYZ, WMS, WMTS and tile preset layers. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetXyzLayerDiagnosticsJson(void* viewer, int layerIndex, wchar_t* buffer,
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
/* attributesJson: an array of exactly `count` objects, one per point; a
 * non-finite coordinate refuses the layer. */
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
