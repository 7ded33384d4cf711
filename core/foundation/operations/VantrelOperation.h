#pragma once

/*
 * C interface of the operation context: a fixed, versioned record through which
 * a host describes cancellation, progress and diagnostic callbacks and resource
 * limits. Plain C; text arguments are NUL-terminated wchar_t strings (UTF-32 on
 * Linux), valid only for the duration of the call.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero requests cancellation. */
typedef int32_t (*VantrelOperationIsCancelledCallback)(void* userData);

typedef void (*VantrelOperationProgressCallback)(void* userData, int32_t stage, int32_t percent,
                                                 int64_t completed, int64_t total,
                                                 const wchar_t* message);

typedef void (*VantrelOperationDiagnosticCallback)(void* userData, int32_t severity,
                                                   const wchar_t* code, const wchar_t* component,
                                                   const wchar_t* message);

/*
 * 80 bytes, natural alignment, 64-bit pointers. Null callbacks are not called.
 * A limit of 0 means no limit; negative limits and a NaN area are invalid.
 */
typedef struct VantrelOperationContextV1
{
    uint32_t structSize; /* at least 80; bytes beyond 80 are ignored */
    uint32_t version;    /* 1 */
    void* userData;      /* passed back to every callback, never dereferenced */
    VantrelOperationIsCancelledCallback isCancelled;
    VantrelOperationProgressCallback onProgress;
    VantrelOperationDiagnosticCallback onDiagnostic;
    int64_t maximumMemoryBytes;
    int64_t maximumOutputRows;
    int64_t maximumRuntimeMilliseconds;
    int64_t maximumNetworkBytes;
    double maximumSpatialArea;
} VantrelOperationContextV1;

/* 80. */
VANTREL_CORE_EXPORT int32_t VantrelOperation_ContextSize(void);

/* 1. */
VANTREL_CORE_EXPORT int32_t VantrelOperation_ContextVersion(void);

/* 1 when the record is usable, 0 otherwise (also for a null pointer). */
VANTREL_CORE_EXPORT int32_t VantrelOperation_ValidateContextV1(const VantrelOperationContextV1* context);

#ifdef __cplusplus
}
#endif
