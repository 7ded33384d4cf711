#pragma once

/*
 * C interface of the analysis library: plan, run (synchronously or as a background job),
 * turn results into in-memory layers and run change detection, AI instance vectorization and AI
 * object detection into a layer. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null or empty JSON input reads as {}.
 * Text output goes into a caller's buffer of `capacity` wchar_t units that receives at most
 * capacity - 1 units and a NUL; the functions return the full length (a null buffer or a
 * capacity below 1 makes a size query), or -1 on failure. Handle functions return null on
 * failure; JobIsFinished returns 1, 0 or -1; JobCancel 1 or 0.
 *
 * Each thread has its own last error for this family. Every function but _LastError and the
 * _Destroy functions clears it when it starts and sets it on failure.
 *
 * Handles are owned by the caller until their destroy function; each is independent of the
 * others (a layer outlives the result it came from, a result the job it came from).
 */

#include "vantrel.analysis_export.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VantrelAnalysisResult VantrelAnalysisResult;
typedef struct VantrelAnalysisJob VantrelAnalysisJob;
typedef struct VantrelAnalysisLayer VantrelAnalysisLayer;

/* Progress of an in-memory run: percent, a message valid during the call only, the user value. */
typedef void (*VantrelAnalysisProgressCallback)(int percent, const wchar_t* message, void* user);

VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_PlanJson(const wchar_t* requestJson, wchar_t* buffer, int capacity);

VANTREL_ANALYSIS_EXPORT VantrelAnalysisResult* VantrelAnalysis_Execute(const wchar_t* requestJson);
VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_ResultJson(VantrelAnalysisResult* result, wchar_t* buffer, int capacity);
VANTREL_ANALYSIS_EXPORT void VantrelAnalysis_DestroyResult(VantrelAnalysisResult* result);

VANTREL_ANALYSIS_EXPORT VantrelAnalysisJob* VantrelAnalysis_Start(const wchar_t* requestJson);
VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_JobIsFinished(VantrelAnalysisJob* job);
VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_JobCancel(VantrelAnalysisJob* job);
VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_JobProgressJson(VantrelAnalysisJob* job, wchar_t* buffer, int capacity);
/* Blocks until the job has finished; each call gives a new result handle. */
VANTREL_ANALYSIS_EXPORT VantrelAnalysisResult* VantrelAnalysis_JobWait(VantrelAnalysisJob* job);
/* Cancels and waits for a job that is still running. */
VANTREL_ANALYSIS_EXPORT void VantrelAnalysis_DestroyJob(VantrelAnalysisJob* job);

VANTREL_ANALYSIS_EXPORT VantrelAnalysisLayer* VantrelAnalysis_MaterializeLayer(VantrelAnalysisResult* result,
                                                                               const wchar_t* optionsJson);
/* A GisLayerVector* owned by the handle (null when it holds none); valid until _DestroyLayer. */
VANTREL_ANALYSIS_EXPORT void* VantrelAnalysis_LayerPointer(VantrelAnalysisLayer* layer);
VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_LayerDiagnosticsJson(VantrelAnalysisLayer* layer, wchar_t* buffer,
                                                                 int capacity);
VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_LayerFeaturesJson(VantrelAnalysisLayer* layer, wchar_t* buffer,
                                                              int capacity);
VANTREL_ANALYSIS_EXPORT void VantrelAnalysis_DestroyLayer(VantrelAnalysisLayer* layer);

/* Runs on the calling thread; the callback (may be null) is called on it before the return. */
VANTREL_ANALYSIS_EXPORT VantrelAnalysisLayer*
VantrelAnalysis_RunChangeDetectionToMemory(const wchar_t* requestJson, VantrelAnalysisProgressCallback progress,
                                           void* user);

/* Instance segmentation into a layer of polygons carrying their instance numbers. */
VANTREL_ANALYSIS_EXPORT VantrelAnalysisLayer*
VantrelAnalysis_RunAiInstanceVectorizationToMemory(const wchar_t* requestJson,
                                                   VantrelAnalysisProgressCallback progress, void* user);

/* Object detection into a footprint layer; with a "windowSize" the image is scanned window by
   window. A cancelled run gives a handle without a layer. */
VANTREL_ANALYSIS_EXPORT VantrelAnalysisLayer*
VantrelAnalysis_RunAiObjectDetectionToMemory(const wchar_t* requestJson, VantrelAnalysisProgressCallback progress,
                                             void* user);

VANTREL_ANALYSIS_EXPORT int VantrelAnalysis_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
