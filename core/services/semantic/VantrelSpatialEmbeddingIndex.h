#pragma once

/*
 * C interface of the spatial embedding index: approximate cosine similarity
 * search restricted by CRS, extent and time. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null input reads as
 * empty. JSON input must be an object. Text output is compact JSON written into
 * a caller's buffer of `capacity` units (at most capacity - 1 units and a NUL);
 * the functions return the full length, so a null buffer or a capacity of 0 or
 * less makes a size query.
 *
 * Each thread has its own last error for this family; every function but
 * _LastError and _Destroy clears it at its start.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; owned by the caller from _Create until _Destroy. */
typedef struct VantrelSpatialEmbeddingIndex VantrelSpatialEmbeddingIndex;

/* An empty index; null on failure (dimensions below 1, bits outside 1 to 16). */
VANTREL_CORE_EXPORT VantrelSpatialEmbeddingIndex* VantrelSpatialEmbeddingIndex_Create(int32_t dimensions,
                                                                                      int32_t signatureBits);

/*
 * Adds {"id", "embedding", "extent": [xmin, ymin, xmax, ymax], "crs",
 * "time": {"startUtc", "endUtc"}, "metadata"}. 1 on success, 0 on failure.
 */
VANTREL_CORE_EXPORT int VantrelSpatialEmbeddingIndex_AddJson(VantrelSpatialEmbeddingIndex* index,
                                                             const wchar_t* recordJson);

/*
 * {"embedding", "extent", "crs", "time", "maximumResults", "candidateBudget",
 * "minimumSimilarity"} in; the ranked matches and the search counters out.
 * Full length, or -1.
 */
VANTREL_CORE_EXPORT int VantrelSpatialEmbeddingIndex_QueryJson(const VantrelSpatialEmbeddingIndex* index,
                                                               const wchar_t* queryJson, wchar_t* buffer,
                                                               int capacity);

/* Releases the index; a null handle is ignored. */
VANTREL_CORE_EXPORT void VantrelSpatialEmbeddingIndex_Destroy(VantrelSpatialEmbeddingIndex* index);

/* Full length of the calling thread's last error of this family (0: none). */
VANTREL_CORE_EXPORT int VantrelSpatialEmbeddingIndex_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
