#pragma once

/*
 * C interface of the temporal feature index: which rows of a feature batch
 * have a time inside a closed range. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null input reads as
 * empty, and input that is not a JSON object reads as an empty object. Text
 * output is compact JSON written into a caller's buffer of `capacity` units
 * (at most capacity - 1 units and a NUL); the functions return the full
 * length, so a null buffer or a capacity of 0 or less makes a size query.
 *
 * Each thread has its own last error for this family; every function but
 * _LastError and _Destroy clears it at its start.
 */

#include "core/foundation/operations/VantrelFeatureBatch.h"

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; owned by the caller from _Create until _Destroy. */
typedef struct VantrelTemporalIndex VantrelTemporalIndex;

/*
 * Indexes the batch with {"mode": "interval"|other, "startField", "endField",
 * "allowNull"}. The index keeps its own reference to the batch data, so the
 * batch may be destroyed afterwards. Null on failure.
 */
VANTREL_CORE_EXPORT VantrelTemporalIndex* VantrelTemporalIndex_Create(const VantrelFeatureBatch* batch,
                                                                      const wchar_t* optionsJson);

/*
 * {"startUtc", "endUtc"} in, {"rowIndices", "matchCount", "examinedEntries",
 * "elapsedMicroseconds"} out. Full length, or -1.
 */
VANTREL_CORE_EXPORT int VantrelTemporalIndex_QueryJson(const VantrelTemporalIndex* index, const wchar_t* queryJson,
                                                       wchar_t* buffer, int capacity);

/* The capabilities object. Full length, or -1. */
VANTREL_CORE_EXPORT int VantrelTemporalIndex_CapabilitiesJson(const VantrelTemporalIndex* index, wchar_t* buffer,
                                                              int capacity);

/* Releases the index; a null handle is ignored. */
VANTREL_CORE_EXPORT void VantrelTemporalIndex_Destroy(VantrelTemporalIndex* index);

/* Full length of the calling thread's last error of this family (0: none). */
VANTREL_CORE_EXPORT int VantrelTemporalIndex_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
