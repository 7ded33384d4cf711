#pragma once

/*
 * C interface of the GIS operation language for agents: the catalogue schema,
 * plan normalisation and plan validation. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null input reads as empty.
 * Text output goes into a caller's buffer of `capacity` wchar_t units that
 * receives at most capacity - 1 units and a NUL; the functions return the full
 * length, so a null buffer or a capacity of 0 makes a size query. On failure
 * they return -1, leave the buffer alone and keep the message as the calling
 * thread's last error.
 *
 * Two last errors per thread: one for _CatalogJson and _NormalizeJson (read with
 * _LastError), one for _ValidateJson (read with _ValidationLastError). Each call
 * clears its own at its start; reading one does not clear it.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The catalogue schema as compact JSON; never fails. */
VANTREL_CORE_EXPORT int VantrelGisOperation_CatalogJson(wchar_t* buffer, int capacity);

/* The normalised plan {"operation","operationId","parameters","schemaVersion"}, or -1. */
VANTREL_CORE_EXPORT int VantrelGisOperation_NormalizeJson(const wchar_t* planJson, wchar_t* buffer, int capacity);

/* The calling thread's last error of _CatalogJson and _NormalizeJson (0: none). */
VANTREL_CORE_EXPORT int VantrelGisOperation_LastError(wchar_t* buffer, int capacity);

/*
 * Validates {"plan", "permissions", "allowedOperations",
 * "confirmationRequiredOperations", "confirmed", "sql", "budget", "estimatedUsage"}
 * and answers {"allowed","audit","code","message","operationId","status"}, or -1
 * when the request is not a JSON object or its plan fails normalisation.
 */
VANTREL_CORE_EXPORT int VantrelGisOperation_ValidateJson(const wchar_t* requestJson, wchar_t* buffer, int capacity);

/* The calling thread's last error of _ValidateJson (0: none). */
VANTREL_CORE_EXPORT int VantrelGisOperation_ValidationLastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
