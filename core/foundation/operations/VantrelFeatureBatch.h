#pragma once

/*
 * C interface of the feature batch: build a batch from JSON, read it back as
 * JSON, ask its row count and destroy it. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null input reads as empty.
 * Text output goes into a caller's buffer of `capacity` wchar_t units that
 * receives at most capacity - 1 units and a NUL; the functions return the full
 * length, so a null buffer makes a size query.
 *
 * Each thread has its own last error for this family: only
 * VantrelFeatureBatch_FromJson clears it (at its start), only _FromJson and
 * _ToJson set it (on failure), and the other functions leave it alone.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; owned by the caller from _FromJson until _Destroy. */
typedef struct VantrelFeatureBatch VantrelFeatureBatch;

/* New batch, or null with the reason in the last error. */
VANTREL_CORE_EXPORT VantrelFeatureBatch* VantrelFeatureBatch_FromJson(const wchar_t* json);

/* Full length of the compact JSON text, or -1 with the reason in the last error. */
VANTREL_CORE_EXPORT int VantrelFeatureBatch_ToJson(const VantrelFeatureBatch* batch, wchar_t* buffer,
                                                   int capacity);

/* Number of rows, or -1 for a null handle. */
VANTREL_CORE_EXPORT int64_t VantrelFeatureBatch_RowCount(const VantrelFeatureBatch* batch);

/* Releases the batch; a null handle is ignored. */
VANTREL_CORE_EXPORT void VantrelFeatureBatch_Destroy(VantrelFeatureBatch* batch);

/* Full length of the calling thread's last error of this family. */
VANTREL_CORE_EXPORT int VantrelFeatureBatch_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
