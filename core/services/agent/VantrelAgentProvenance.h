#pragma once

/*
 * C interface of the agent execution provenance store: an in-memory,
 * hash-chained record of executed plans. Plain C.
 *
 * Text conventions as in VantrelGisOperation.h. The five functions share one
 * thread-local last error; every function but _Destroy and _LastError clears it
 * at its start. A store has no lock: calls on one handle must not overlap.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; owned by the caller from _Create until _Destroy. */
typedef struct VantrelAgentProvenanceStore VantrelAgentProvenanceStore;

/* A new, empty store, or null when memory cannot be had. */
VANTREL_CORE_EXPORT VantrelAgentProvenanceStore* VantrelAgentProvenance_Create(void);

/* Releases the store; a null handle is ignored. */
VANTREL_CORE_EXPORT void VantrelAgentProvenance_Destroy(VantrelAgentProvenanceStore* store);

/*
 * Appends {"executionId", "plan", "inputSha256", "componentVersions",
 * "validationAudit", "outputSha256", "diagnostics"} and answers the new record's
 * JSON, or -1.
 */
VANTREL_CORE_EXPORT int VantrelAgentProvenance_AppendJson(VantrelAgentProvenanceStore* store,
                                                          const wchar_t* requestJson, wchar_t* buffer, int capacity);

/* The whole store {"records":[...],"schemaVersion":1}, or -1. */
VANTREL_CORE_EXPORT int VantrelAgentProvenance_ExportJson(VantrelAgentProvenanceStore* store, wchar_t* buffer,
                                                          int capacity);

/* The calling thread's last error of this family (0: none). */
VANTREL_CORE_EXPORT int VantrelAgentProvenance_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
