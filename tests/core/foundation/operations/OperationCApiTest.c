/* Uses the operation and feature-batch C functions from a C program. */
#include "core/foundation/operations/VantrelFeatureBatch.h"
#include "core/foundation/operations/VantrelOperation.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

_Static_assert(sizeof(VantrelOperationContextV1) == 80, "record size");
_Static_assert(offsetof(VantrelOperationContextV1, maximumMemoryBytes) == 40, "limits offset");
_Static_assert(offsetof(VantrelOperationContextV1, maximumSpatialArea) == 72, "area offset");

static int failures = 0;

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                  \
        }                                                                                \
    } while (0)

static int32_t neverCancelled(void* userData)
{
    (void)userData;
    return 0;
}

static void ignoreProgress(void* userData, int32_t stage, int32_t percent, int64_t completed, int64_t total,
                           const wchar_t* message)
{
    (void)userData;
    (void)stage;
    (void)percent;
    (void)completed;
    (void)total;
    (void)message;
}

static void ignoreDiagnostic(void* userData, int32_t severity, const wchar_t* code, const wchar_t* component,
                             const wchar_t* message)
{
    (void)userData;
    (void)severity;
    (void)code;
    (void)component;
    (void)message;
}

static void checkContextRecord(void)
{
    VantrelOperationContextV1 record;
    int host = 42;

    CHECK(VantrelOperation_ContextSize() == 80);
    CHECK(VantrelOperation_ContextVersion() == 1);

    memset(&record, 0, sizeof record);
    record.structSize = (uint32_t)VantrelOperation_ContextSize();
    record.version = (uint32_t)VantrelOperation_ContextVersion();
    record.userData = &host;
    record.isCancelled = neverCancelled;
    record.onProgress = ignoreProgress;
    record.onDiagnostic = ignoreDiagnostic;
    record.maximumMemoryBytes = 1024 * 1024;
    record.maximumOutputRows = 1000;
    record.maximumRuntimeMilliseconds = 60000;
    record.maximumNetworkBytes = 4096;
    record.maximumSpatialArea = 2.5;
    CHECK(VantrelOperation_ValidateContextV1(&record) == 1);

    record.maximumOutputRows = -1;
    CHECK(VantrelOperation_ValidateContextV1(&record) == 0);
    CHECK(VantrelOperation_ValidateContextV1(NULL) == 0);
}

static void checkFeatureBatchRoundTrip(void)
{
    const wchar_t* json = L"{\"columns\":[{\"logicalType\":\"\",\"name\":\"id\",\"nullable\":false,\"type\":2,"
                          L"\"values\":[1,2,3]},{\"logicalType\":\"wkt\",\"name\":\"geom\",\"nullable\":true,"
                          L"\"type\":4,\"values\":[\"POINT (1 2)\",null,\"POINT (3 4)\"]}],"
                          L"\"crs\":\"EPSG:4326\",\"geometryColumn\":\"geom\"}";
    const int expectedLength = (int)wcslen(json);
    wchar_t small[8];
    wchar_t* full;
    int length;
    VantrelFeatureBatch* batch = VantrelFeatureBatch_FromJson(json);

    CHECK(batch != NULL);
    if (!batch)
        return;
    CHECK(VantrelFeatureBatch_RowCount(batch) == 3);

    length = VantrelFeatureBatch_ToJson(batch, NULL, 0);
    CHECK(length == expectedLength);

    wmemset(small, L'#', 8);
    CHECK(VantrelFeatureBatch_ToJson(batch, small, 5) == expectedLength);
    CHECK(wcscmp(small, L"{\"co") == 0);
    CHECK(small[5] == L'#');

    full = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)(length + 1));
    CHECK(full != NULL);
    if (full) {
        CHECK(VantrelFeatureBatch_ToJson(batch, full, length + 1) == expectedLength);
        CHECK(wcscmp(full, json) == 0);
        free(full);
    }
    VantrelFeatureBatch_Destroy(batch);
}

static void checkLastError(void)
{
    const wchar_t* expected = L"FeatureBatch field names must be non-empty and unique";
    wchar_t message[128];
    wchar_t truncated[8];
    VantrelFeatureBatch* batch =
        VantrelFeatureBatch_FromJson(L"{\"columns\":[{\"name\":\"a\",\"values\":[]},{\"name\":\"a\",\"values\":[]}]}");

    CHECK(batch == NULL);
    CHECK(VantrelFeatureBatch_LastError(NULL, 0) == (int)wcslen(expected));
    CHECK(VantrelFeatureBatch_LastError(message, 128) == (int)wcslen(expected));
    CHECK(wcscmp(message, expected) == 0);
    CHECK(VantrelFeatureBatch_LastError(truncated, 8) == (int)wcslen(expected));
    CHECK(wcscmp(truncated, L"Feature") == 0);

    CHECK(VantrelFeatureBatch_ToJson(NULL, message, 128) == -1);
    VantrelFeatureBatch_LastError(message, 128);
    CHECK(wcscmp(message, L"FeatureBatch is null") == 0);
    CHECK(VantrelFeatureBatch_RowCount(NULL) == -1);
    VantrelFeatureBatch_Destroy(NULL);
}

int main(void)
{
    checkContextRecord();
    checkFeatureBatchRoundTrip();
    checkLastError();
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return EXIT_FAILURE;
    }
    printf("C interface checks passed\n");
    return EXIT_SUCCESS;
}
