#ifndef VANTREL_GLOBE_H
#define VANTREL_GLOBE_H

/*
 * C interface of the runtime globe. Plain C11.
 *
 * Every function returns a VantrelGlobeStatus except VantrelGlobe_GetApiVersion:
 *    0 success, 1 (PollEvent only) no event pending,
 *   -1 invalid argument or input, -2 invalid or destroyed handle,
 *   -3 called off the GUI application's thread, -4 output buffer too small
 *      (the required size was stored), -5 not possible here, -6 runtime failure,
 *      which includes every refusal of the layer and job table (a request
 *      field of the wrong type or range, an unknown layer, job or feature id,
 *      a limit reached).
 * Text in: NUL-terminated UTF-8 of at most 1,048,576 bytes (a leading
 * byte-order mark is kept, and skipped in JSON). Text out: compact
 * UTF-8 JSON into a caller buffer; a call with a null buffer and capacity 0
 * is a size query (-4 with *required = length + 1).
 * Handles count from 1 and are never reused. Records start with their size
 * and ABI version (1); larger records are accepted and only the known fields
 * are touched. Events are polled; the library never calls into the host.
 * The last error is per thread and emptied by every function except
 * GetApiVersion and GetLastError.
 */

#include "vantrel.globe_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VantrelGlobeStatus;

typedef struct VantrelGlobeOptions {
    uint32_t structSize;
    uint32_t abiVersion;
    int32_t networkEnabled;         /* fixed at creation */
    int32_t basemap;                /* -1..6, -1 none */
    int32_t terrainEnabled;
    int32_t atmosphereEnabled;
    int32_t sunlightEnabled;
    int32_t spaceBackgroundEnabled;
    int32_t terrainMaxZoom;         /* 0..16 */
    int32_t terrainLerc;
    double terrainExaggeration;     /* 0.3..4.0, kept in single precision */
} VantrelGlobeOptions;

typedef struct VantrelGlobeCamera {
    uint32_t structSize;
    uint32_t abiVersion;
    double longitude;               /* -180..180 degrees */
    double latitude;                /* within about +-85.0035 degrees, the globe's polar limit */
    double targetHeightMetres;      /* -10000..100000 */
    double distanceMetres;          /* 1..57403233 */
    double pitchDegrees;            /* 0 looks straight down; at most 1.4 rad */
    double headingDegrees;          /* -360..360 */
} VantrelGlobeCamera;

/* ---- Life cycle ---------------------------------------------------------- */

VANTREL_GLOBE_EXPORT int32_t VantrelGlobe_GetApiVersion(void);
/* Makes the Qt application on this thread when none exists. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_Initialize(void);
/* parentWindow 0: top-level; else an X11 window id. options and camera may be null. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_Create(uint64_t parentWindow, const VantrelGlobeOptions* options,
                                                            const VantrelGlobeCamera* camera, uint64_t* handle);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_Destroy(uint64_t handle);
/* Pumps Qt events for at most 5 ms, then synchronises every globe. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ProcessEvents(void);
/* 1..32768 per side, applied within what the window system and the Vulkan device allow. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_Resize(uint64_t handle, int32_t width, int32_t height);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetVisible(uint64_t handle, int32_t visible);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetNativeHandle(uint64_t handle, uint64_t* nativeWindow);
/* Bit 4 (0x10): foreign window embedding is supported. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetCapabilities(uint64_t* capabilities);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetLastError(char* buffer, uint32_t capacity, uint32_t* required);

/* ---- Options and camera ---------------------------------------------------- */

VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_DefaultOptions(VantrelGlobeOptions* options);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_DefaultCamera(VantrelGlobeCamera* camera);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetOptions(uint64_t handle, VantrelGlobeOptions* options);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetOptions(uint64_t handle, const VantrelGlobeOptions* options);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetCamera(uint64_t handle, VantrelGlobeCamera* camera);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetCamera(uint64_t handle, const VantrelGlobeCamera* camera);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetHomeCamera(uint64_t handle, const VantrelGlobeCamera* camera);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ResetCamera(uint64_t handle);
/* 0 north up, 1 zoom in, 2 zoom out, 3/4 heading -/+, 5/6 pitch +/-, 7 home, 8 look down. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_Navigate(uint64_t handle, int32_t action);
/* An http(s) URL with a host, of at most 8192 bytes; zoom 0..16, exaggeration 0.3..4.0. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ConfigureTerrain(uint64_t handle, const char* terrainUrl, int32_t maxZoom,
                                                                      double exaggeration, int32_t lerc);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetBasemap(uint64_t handle, int32_t basemap);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetDemStyle(uint64_t handle, int32_t enabled, double minimumMetres,
                                                                 double maximumMetres);

/* ---- Events ---------------------------------------------------------------- */

/* 0 with the oldest event (or an overflow report) as JSON, 1 when none is pending. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_PollEvent(uint64_t handle, char* buffer, uint32_t capacity,
                                                               uint32_t* required);

/* ---- Terrain analysis ------------------------------------------------------ */

/* requestJson: {"mode": "lineOfSight" | "viewshed" | "slope", "points": [{"longitude", "latitude"}, ...],
 * optional "spacingMetres", "radiusMetres", "observerHeightMetres", "targetHeightMetres"}.
 * *analysisId is 0 after a failed call. Progress arrives as "analysisChanged" events. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_StartTerrainAnalysis(uint64_t handle, const char* requestJson,
                                                                          uint64_t* analysisId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_CancelTerrainAnalysis(uint64_t handle);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ClearTerrainAnalysis(uint64_t handle);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetTerrainAnalysis(uint64_t handle, char* buffer, uint32_t capacity,
                                                                        uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetAnalysisOverlayVisible(uint64_t handle, int32_t visible);

/* ---- Layers and layer jobs ------------------------------------------------- */

/* Each job function takes a JSON object with at least "id" (1..160 characters)
 * and queues a job; *jobId is 0 after a failed call. Results arrive as a
 * "layerChanged" event (on success) and a "jobFinished" event. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_LoadVector(uint64_t handle, const char* requestJson, uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_LoadRaster(uint64_t handle, const char* requestJson, uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_LoadDem(uint64_t handle, const char* requestJson, uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_LoadModel(uint64_t handle, const char* requestJson, uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetVectorStyle(uint64_t handle, const char* requestJson, uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ConfigureBuildings(uint64_t handle, const char* requestJson,
                                                                        uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetModelPlacement(uint64_t handle, const char* requestJson,
                                                                       uint64_t* jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_CancelJob(uint64_t handle, uint64_t jobId);
/* Only finished jobs can be forgotten; the table keeps at most 256 jobs. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ForgetJob(uint64_t handle, uint64_t jobId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetJobState(uint64_t handle, uint64_t jobId, char* buffer,
                                                                 uint32_t capacity, uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetLayers(uint64_t handle, char* buffer, uint32_t capacity,
                                                               uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetLayerState(uint64_t handle, const char* layerId, char* buffer,
                                                                   uint32_t capacity, uint32_t* required);
/* Rasters and flat vector layers; 0..1. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetLayerOpacity(uint64_t handle, const char* layerId, double opacity);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetLayerVisible(uint64_t handle, const char* layerId, int32_t visible);
/* Also cancels the queued and running jobs of the id. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_RemoveLayer(uint64_t handle, const char* layerId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_FocusLayer(uint64_t handle, const char* layerId);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetFeatureInfo(uint64_t handle, const char* layerId,
                                                                    const char* featureId, char* buffer,
                                                                    uint32_t capacity, uint32_t* required);

/* ---- Measurement ----------------------------------------------------------- */

/* requestJson: {"points": [{"longitude", "latitude"}, ...] (1..256), optional "closed" and "profile" booleans}.
 * Lengths and areas on the 6378137 m sphere; changes arrive as "measurementChanged" events. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetMeasurementPoints(uint64_t handle, const char* requestJson);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetMeasurement(uint64_t handle, char* buffer, uint32_t capacity,
                                                                    uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ClearMeasurement(uint64_t handle);

/* ---- State, basemaps and picking ------------------------------------------- */

/* Compact JSON (attribution: plain UTF-8 text) by the caller-buffer rule. Points are logical window
 * pixels from the top left; coordinates in degrees, latitude within +-85. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetState(uint64_t handle, char* buffer, uint32_t capacity,
                                                              uint32_t* required);
/* Any thread, no application needed. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetBasemaps(char* buffer, uint32_t capacity, uint32_t* required);
/* The web sources in use: the basemap's and the terrain server's; empty
 * offline (networkEnabled 0), where no web tile is asked for. */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GetAttribution(uint64_t handle, char* buffer, uint32_t capacity,
                                                                    uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_GroundAt(uint64_t handle, double x, double y, char* buffer,
                                                              uint32_t capacity, uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_IdentifyAt(uint64_t handle, double x, double y, char* buffer,
                                                                uint32_t capacity, uint32_t* required);
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SampleElevation(uint64_t handle, double longitude, double latitude,
                                                                     char* buffer, uint32_t capacity, uint32_t* required);
/* 0 navigation, 1 ground picking ("groundClicked"), 2 feature picking ("featurePicked"). */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_SetInteractionMode(uint64_t handle, int32_t mode);
/* Mode 0, then the measurement and the terrain analysis are cleared; queues "selectionFinished". */
VANTREL_GLOBE_EXPORT VantrelGlobeStatus VantrelGlobe_ClearInteraction(uint64_t handle);

#ifdef __cplusplus
}
#endif

#endif
