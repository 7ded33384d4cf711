#pragma once

/*
 * C interface of the AI QA review workflow: create a workflow from a JSON policy, ingest AI
 * features, approve or reject the pending ones, and read the whole state (features and the
 * hash-chained audit trail) as one JSON snapshot. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null pointer reads as empty text, which is
 * no JSON object. Text output goes into a caller's buffer of `capacity` wchar_t units that
 * receives at most capacity - 1 units and a NUL; the functions return the full length (a null
 * buffer or a capacity below 1 makes a size query).
 *
 * Each thread has its own last error for this family, separate from VantrelAnalysis_LastError.
 * Every function but _Destroy and _LastError clears it when it starts and sets it on failure.
 *
 * A workflow handle is not synchronised: calls on one handle must not overlap.
 */

#include "vantrel.analysis_export.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VantrelAiQaWorkflow VantrelAiQaWorkflow;

/* {"autoAcceptThreshold": 0.9, "reviewThreshold": 0.5}; missing members take these defaults.
   Null on failure. */
VANTREL_ANALYSIS_EXPORT VantrelAiQaWorkflow* VantrelAiQa_Create(const wchar_t* policyJson);
/* A null handle is ignored. */
VANTREL_ANALYSIS_EXPORT void VantrelAiQa_Destroy(VantrelAiQaWorkflow* workflow);
/* {"actor": "system", "features": [{"featureId", "confidence", "geometryWkbHex",
   "provenanceSha256"}, ...]}. 1 on success, 0 on failure; features before a failing one stay. */
VANTREL_ANALYSIS_EXPORT int VantrelAiQa_Ingest(VantrelAiQaWorkflow* workflow, const wchar_t* ingestJson);
/* {"action": "approve" | "reject" | "approvePending", "featureId", "reviewer", "note"}.
   1 on success, 0 on failure. */
VANTREL_ANALYSIS_EXPORT int VantrelAiQa_Review(VantrelAiQaWorkflow* workflow, const wchar_t* reviewJson);
/* The compact snapshot; its full length, or -1 on failure. */
VANTREL_ANALYSIS_EXPORT int VantrelAiQa_SnapshotJson(VantrelAiQaWorkflow* workflow, wchar_t* buffer, int capacity);
/* The calling thread's last error; its full length, 0 when there is none. */
VANTREL_ANALYSIS_EXPORT int VantrelAiQa_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
