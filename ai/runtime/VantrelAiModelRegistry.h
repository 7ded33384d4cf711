#pragma once

/*
 * C interface of the signed model registry: resolve a model entry from a
 * signed registry index. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null request reads as
 * empty. Output is written into a caller's buffer of `capacity` units (at most
 * capacity - 1 units and a NUL); the functions return the full length, so a
 * null buffer or a capacity below 1 makes a size query.
 *
 * Each thread has its own last error for this family. _ResolveJson clears it
 * at its start and sets it only when it fails; _LastError leaves it as it is.
 */

#include "vantrel.ai_export.h"

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * {"trustedKeyBase64", "signedIndex", "id", "version", "sdkVersion"} in (all
 * strings); {"artifactFileName", "artifactSha256", "artifactUrl", "id",
 * "license", "version"} out as compact JSON. Full length, or -1 on failure,
 * in which case the buffer is left untouched.
 */
VANTREL_AI_EXPORT int VantrelAiModelRegistry_ResolveJson(const wchar_t* request, wchar_t* buffer, int capacity);

/* This thread's last error of this family; its full length (0 when none). */
VANTREL_AI_EXPORT int VantrelAiModelRegistry_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
