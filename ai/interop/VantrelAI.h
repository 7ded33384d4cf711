#pragma once

/*
 * C interface of Vantrel.AI. Plain C.
 *
 * Synchronous functions take NUL-terminated wide text (wchar_t) and return a new
 * NUL-terminated wide string of compact JSON (keys sorted), which the caller frees
 * once with VantrelAI_FreeString; lengths count wchar_t units. A failed call returns
 * null and leaves its error in the calling thread's last error, read as a new copy
 * with VantrelAI_GetLastError. Each synchronous call clears that error at its start.
 *
 * A host starts a task with one UTF-8 JSON request (at most 1 MiB), polls its
 * status, reads its result once it is "completed", may cancel it, and releases
 * its id last. Ids are unsigned 64-bit, never 0 and never reused.
 *
 * Every text a task function returns is a new NUL-terminated UTF-8 string that
 * belongs to the caller, who frees it once with VantrelAI_FreeTaskString (or
 * VantrelAI_FreeString: both release either kind).
 *
 * Each thread has its own last task error. Every function except
 * _GetLastTaskErrorUtf8 and _FreeTaskString clears it at its start and sets it
 * when it fails; the task functions never touch the synchronous functions'
 * last error, nor the other way round.
 */

#include "vantrel.ai_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Synchronous functions ---- */

/* Progress of VantrelAI_RunRasterInference: tiles completed, tiles planned, percent
 * (completed * 100 / planned), the message (valid during the call only) and the host's
 * pointer. Called on the inference's worker thread, never on the caller's; it must
 * not throw. */
typedef void (*AiRasterProgressCallback)(int32_t completedTiles, int32_t totalTiles, int32_t percent,
                                         const wchar_t* message, void* userData);

/* {"providers": [...]}: the execution providers of this runtime, "CPU" first. */
VANTREL_AI_EXPORT wchar_t* VantrelAI_GetAvailableProvidersJson(void);

/* The runtime's diagnostics for a JSON request {provider, intraOpThreads,
 * interOpThreads, enableMemoryPattern, memoryBudgetBytes, modelPath}, all optional. */
VANTREL_AI_EXPORT wchar_t* VantrelAI_GetRuntimeDiagnosticsJson(const wchar_t* requestJson);

/* Opens the model package in a directory (a plain path, not JSON) and describes it,
 * its validation errors and what its model declares. A package whose manifest cannot
 * be read or is invalid fails. */
VANTREL_AI_EXPORT wchar_t* VantrelAI_InspectModelPackageJson(const wchar_t* packageDirectory);

/* Runs one tiled raster inference described by a JSON request on a worker thread and
 * waits for it; writes the optional GeoTIFF and colour preview (the main file first)
 * and answers with the result's size, georeferencing, timings and provenance.
 * `progress` may be null; `userData` is handed to it unchanged. */
VANTREL_AI_EXPORT wchar_t* VantrelAI_RunRasterInference(const wchar_t* requestJson, AiRasterProgressCallback progress,
                                                        void* userData);

/* Answers one query from a catalog of precomputed descriptions, without a model.
 * catalogJson: {"items": [{id, rasterPath, crs, extent {minimumX, minimumY, maximumX,
 * maximumY}, caption, tags, questionAnswers, detections [{label, confidence, extent}],
 * modelId, modelVersion, modelSha256}]}; queryJson: {mode ("search", "caption",
 * "question-answer", "detection"), text, itemId, maximumResults (1..100, default 5),
 * minimumConfidence (0..1, default 0.5)}. The catalog is read and checked first.
 * Answers {"schemaVersion": "1.0", "catalogSize", "results": [...]}. */
VANTREL_AI_EXPORT wchar_t* VantrelAI_RunVlmCatalogQuery(const wchar_t* catalogJson, const wchar_t* queryJson);

/* A copy of this thread's last synchronous error ("" when there is none); reading
 * does not clear it. Null only when the copy cannot be allocated. */
VANTREL_AI_EXPORT wchar_t* VantrelAI_GetLastError(void);

/* Releases a string returned by any VantrelAI_* function (the same operation as
 * VantrelAI_FreeTaskString); null is accepted. */
VANTREL_AI_EXPORT void VantrelAI_FreeString(void* text);

/* ---- Task functions ---- */

/* Checks the request and starts its worker; the new task id, or 0 on failure. */
VANTREL_AI_EXPORT uint64_t VantrelAI_StartTaskUtf8(const char* request);

/* 1 when cancellation was requested (queued, running or cancelling), 0 on failure. */
VANTREL_AI_EXPORT int VantrelAI_CancelTask(uint64_t taskId);

/* Frees the id at once; cancels and joins a running worker and removes the
 * task's workspace before it returns (unless another call is working on the
 * task, which then finishes the release). 1 on success, 0 on failure. */
VANTREL_AI_EXPORT int VantrelAI_ReleaseTask(uint64_t taskId);

/* {"completedTiles", "error", "message", "percent", "schemaVersion", "state",
 * "taskId", "totalTiles"} as compact JSON, or null on failure. */
VANTREL_AI_EXPORT char* VantrelAI_GetTaskStatusUtf8(uint64_t taskId);

/* The result document of a completed task as compact JSON, or null on failure. */
VANTREL_AI_EXPORT char* VantrelAI_GetTaskResultUtf8(uint64_t taskId);

/* Copies a completed task's result out: {"format": "geotiff" | "shapefile" (any
 * letter case), "path": destination}. "geotiff" copies the task's raster byte for
 * byte; "shapefile" converts its polygons into <path> (ending in .shp) and its
 * .shx, .dbf and .prj sidecars. Nothing that exists is ever replaced: an existing
 * destination or sidecar fails the export and leaves no new file behind. Returns
 * {"exported": true, "format", "path"} as compact JSON, or null on failure. */
VANTREL_AI_EXPORT char* VantrelAI_ExportTaskResultUtf8(uint64_t taskId, const char* request);

/* A copy of this thread's last task error ("" when there is none). It is not
 * cleared by reading it. Null only when the copy cannot be allocated. */
VANTREL_AI_EXPORT char* VantrelAI_GetLastTaskErrorUtf8(void);

/* Releases a text returned by a task function (or by any VantrelAI_* function
 * that returns a new string); null is accepted. */
VANTREL_AI_EXPORT void VantrelAI_FreeTaskString(void* text);

#ifdef __cplusplus
}
#endif
