/* Drives the spatial embedding C functions from a C program: records added
 * as JSON, a ranked query read with the size-query protocol, and the errors. */
#include "core/services/semantic/VantrelSpatialEmbeddingIndex.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static int failures = 0;

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                  \
        }                                                                                \
    } while (0)

static wchar_t* query(const VantrelSpatialEmbeddingIndex* index, const wchar_t* json)
{
    int length = VantrelSpatialEmbeddingIndex_QueryJson(index, json, NULL, 0);
    wchar_t* text;
    if (length < 0)
        return NULL;
    text = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)(length + 1));
    if (!text)
        return NULL;
    CHECK(VantrelSpatialEmbeddingIndex_QueryJson(index, json, text, length + 1) == length);
    CHECK((int)wcslen(text) == length);
    return text;
}

int main(void)
{
    VantrelSpatialEmbeddingIndex* index = VantrelSpatialEmbeddingIndex_Create(3, 8);
    wchar_t* text;
    wchar_t error[80];
    const wchar_t* first;
    const wchar_t* second;

    CHECK(index != NULL);
    CHECK(VantrelSpatialEmbeddingIndex_AddJson(
              index, L"{\"id\":\"park\",\"embedding\":[1,0,0],\"extent\":[0,0,1,1],\"crs\":\"EPSG:4326\","
                     L"\"metadata\":{\"kind\":\"green\"}}") == 1);
    CHECK(VantrelSpatialEmbeddingIndex_AddJson(
              index, L"{\"id\":\"lake\",\"embedding\":[1,2,3],\"extent\":[0,0,1,1],\"crs\":\"EPSG:4326\"}") == 1);
    CHECK(VantrelSpatialEmbeddingIndex_AddJson(
              index, L"{\"id\":\"far\",\"embedding\":[1,0,0],\"extent\":[50,50,60,60],\"crs\":\"EPSG:4326\"}") == 1);

    text = query(index, L"{\"embedding\":[1,0.1,0],\"extent\":[0,0,5,5],\"crs\":\"EPSG:4326\",\"candidateBudget\":10}");
    CHECK(text != NULL);
    if (text) {
        first = wcsstr(text, L"\"id\":\"park\"");
        second = wcsstr(text, L"\"id\":\"lake\"");
        CHECK(first && second && first < second);
        CHECK(wcsstr(text, L"\"metadata\":{\"kind\":\"green\"}") != NULL);
        CHECK(wcsstr(text, L"\"spatialRejected\":1") != NULL);
        CHECK(wcsstr(text, L"\"candidatesExamined\":3") != NULL);
        CHECK(wcsstr(text, L"\"far\"") == NULL);
        free(text);
    }

    CHECK(VantrelSpatialEmbeddingIndex_AddJson(index, L"[]") == 0);
    CHECK(VantrelSpatialEmbeddingIndex_LastError(error, 80) == (int)wcslen(L"Semantic payload must be a JSON object"));
    CHECK(wcscmp(error, L"Semantic payload must be a JSON object") == 0);
    CHECK(VantrelSpatialEmbeddingIndex_QueryJson(NULL, L"{\"embedding\":[1,0,0],\"extent\":[0,0,1,1],\"crs\":\"x\"}",
                                                 NULL, 0) == -1);
    VantrelSpatialEmbeddingIndex_LastError(error, 80);
    CHECK(wcscmp(error, L"Spatial embedding index is null") == 0);
    CHECK(VantrelSpatialEmbeddingIndex_Create(3, 0) == NULL);

    VantrelSpatialEmbeddingIndex_Destroy(index);
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
