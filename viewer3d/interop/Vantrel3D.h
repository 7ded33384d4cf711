#ifndef VANTREL_VIEWER3D_H
#define VANTREL_VIEWER3D_H

/*
 * C interface of the 3D viewer. Plain C11. A viewer handle is the address
 * returned by Vantrel3D_Create or Vantrel3D_CreatePointCloud; it lives inside
 * one of the host's native windows (an X11 window id on Linux, passed as
 * (void*)(uintptr_t)id). Every function except Vantrel3D_LastError runs on
 * the thread that created the handle, which is the Qt GUI application's
 * thread; the host runs that thread's event loop (or pumps it with
 * VantrelViewer_ProcessEvents).
 *
 * Texts in are NUL-terminated UTF-8. Every function that returns int gives -1
 * on failure and stores the reason as the calling thread's last error, read
 * with Vantrel3D_LastError; other results are documented per function (1 for
 * plain success). JSON out is compact and points into a buffer owned by the
 * handle: valid until the next call of the same function on that handle or
 * until Vantrel3D_Destroy; never freed by the caller. Booleans are int (zero
 * false, anything else true). The three outputs marked "nulled first" receive
 * NULL before any check, so a failed call leaves them NULL; other outputs are
 * left untouched on failure.
 */

#include "vantrel.viewer3d_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handle -------------------------------------------------------------- */

/* A scene viewer inside the native window `parentWindow`; NULL on failure
 * (also before a Qt GUI application exists on the calling thread). */
VANTREL_VIEWER3D_EXPORT void* Vantrel3D_Create(void* parentWindow);
/* The same with the point cloud preview window. */
VANTREL_VIEWER3D_EXPORT void* Vantrel3D_CreatePointCloud(void* parentWindow);
/* Waits for a running load first. A NULL handle gives 1. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_Destroy(void* viewer);
/* The host's client area in physical pixels; sizes below 1 become 1. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_Resize(void* viewer, int width, int height);
/* The calling thread's last error, "" after a success; never NULL. Valid
 * until the next Vantrel3D_* call on this thread. */
VANTREL_VIEWER3D_EXPORT const char* Vantrel3D_LastError(void);

/* ---- Loading ---------------------------------------------------------------
 * One background load per handle; each load function returns 1 once its job
 * has started and refuses while an earlier load is not yet polled. */

VANTREL_VIEWER3D_EXPORT int Vantrel3D_OpenProject(void* viewer, const char* projectPath);
/* 2 nothing pending, 0 still running, 1 installed, -2 cancelled, -1 failed. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_PollLoad(void* viewer);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_CancelLoad(void* viewer);
/* {"readError":"..."} of the scene installed by the last poll: GDAL's reason,
 * in the library's words, when its imagery was read in part only (a file cut
 * part way, shown where it reads); "" when it read whole. json: nulled first. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetLoadState(void* viewer, const char** json);
/* Writes the local terrain scene installed by the last poll. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SaveProject(void* viewer, const char* projectPath);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadTerrain(void* viewer, const char* demPath, int resolution);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadTerrainAndImagery(void* viewer, const char* demPath,
                                                            const char* imageryPath, int resolution);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadRoadsOnTerrain(void* viewer, const char* demPath, const char* imageryPath,
                                                         const char* roadsPath, int resolution);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadBuildingsOnTerrain(void* viewer, const char* demPath,
                                                             const char* imageryPath, const char* buildingsPath,
                                                             float buildingHeight, int resolution);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadFeaturesOnTerrain(void* viewer, const char* demPath,
                                                            const char* imageryPath, const char* roadsPath,
                                                            const char* buildingsPath, float buildingHeight,
                                                            int resolution);
/* placement: longitude, latitude, height offset, three rotation angles
 * (degrees) and scale. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadModelOnTerrain(void* viewer, const char* demPath, const char* imageryPath,
                                                         const char* modelPath, const char* geoidSamplePath,
                                                         const double* placement, int resolution);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadTilesTerrain(void* viewer, const char* demPath, const char* imageryPath,
                                                       const char* geoidSamplePath, const char* tilesetPath,
                                                       int resolution);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_LoadPointCloud(void* viewer, const char* pointCloudPath, int sampleLimit);

/* ---- Camera and display ----------------------------------------------------
 * Camera values: yaw, pitch, distance, x, y, z. */

VANTREL_VIEWER3D_EXPORT int Vantrel3D_MoveCamera(void* viewer, const float* camera, int durationMs);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetCamera(void* viewer, float* camera);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_StopCamera(void* viewer);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_ResetCamera(void* viewer);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_FocusModel(void* viewer);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetHeightScale(void* viewer, float scale);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetColorRamp(void* viewer, int ramp);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetTerrainDisplayMode(void* viewer, int mode);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetImageryVisible(void* viewer, int visible);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetModelVisible(void* viewer, int visible);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetRoadStyle(void* viewer, int visible, float opacity, int red, int green,
                                                   int blue);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetBuildingStyle(void* viewer, int visible, float opacity, int red, int green,
                                                       int blue);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetProjectDisplay(void* viewer, float* heightScale, int* imageryVisible);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetRoadVertexCount(void* viewer, uint64_t* count);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetBuildingVertexCount(void* viewer, uint64_t* count);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetModelVertexCount(void* viewer, uint64_t* count);

/* ---- Selection and layer styling ------------------------------------------ */

/* json: nulled first. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetFeatureSelection(void* viewer, const char** json);
/* 1 activated, 0 stale revision or an index outside the selection. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_ActivateSelection(void* viewer, uint64_t selectionRevision,
                                                        uint64_t entryIndex);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_ClearSelection(void* viewer);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_FocusSelection(void* viewer);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetMultipleSelection(void* viewer, int enabled);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetLayerStyling(void* viewer, const char** json);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_UpdateLayerStyling(void* viewer, const char* commandJson);

/* ---- Tiles and point clouds ----------------------------------------------- */

VANTREL_VIEWER3D_EXPORT int Vantrel3D_StartTiles(void* viewer, const char* tileset, int budgetMiB);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_StopTiles(void* viewer, int removeModel);
/* 1 framed, 0 nothing to frame. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_FocusTiles(void* viewer);
/* json: nulled first. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetTilesState(void* viewer, const char** json);
/* 0 RGB, 1 height. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetPointCloudStyle(void* viewer, int style);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetPointCloudState(void* viewer, const char** json);

/* ---- Viewshed --------------------------------------------------------------- */

VANTREL_VIEWER3D_EXPORT int Vantrel3D_ConfigureViewshed(void* viewer, double observerHeight, double targetHeight,
                                                        double radius, double sampleSpacing, int gridSize);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetViewshedCapture(void* viewer, int capture);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetViewshedOverlay(void* viewer, int visible);
/* 0 calculate, 1 pause, 2 clear. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_ViewshedAction(void* viewer, int action);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetViewshed(void* viewer, const char** json);

/* ---- Measurement and terrain profile --------------------------------------- */

VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetMeasurementMode(void* viewer, int areaMode, int capture);
/* Non-zero removes the last point, zero clears all. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_EditMeasurement(void* viewer, int edit);
/* json: nulled first. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetMeasurement(void* viewer, const char** json);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_SetProfileMode(void* viewer, int capture, double spacingMetres);
/* Non-zero removes the last point, zero clears all. */
VANTREL_VIEWER3D_EXPORT int Vantrel3D_EditProfile(void* viewer, int edit);
VANTREL_VIEWER3D_EXPORT int Vantrel3D_GetProfile(void* viewer, const char** json);

#ifdef __cplusplus
}
#endif

#endif
