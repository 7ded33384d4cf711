/* Walks the agent C functions from a C program: catalogue, normalisation,
 * validation, proposal evaluation and provenance. */
#include "core/services/agent/VantrelAgentProvenance.h"
#include "core/services/agent/VantrelGisOperation.h"
#include "core/services/agent/VantrelNaturalLanguagePlan.h"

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

/* "gop_" + sha256sum of the compact buffer plan, computed outside the engine. */
#define BUFFER_PLAN_ID L"gop_4dd34c49f5ff235852d06c245009181af7e464293166e6d6fbadcf69f4ebc9ae"
#define HEX_A L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
#define HEX_B L"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"

typedef int (*TextFunction)(const void* context, wchar_t* buffer, int capacity);

/* Size query, then the copy into a new buffer the caller frees; NULL for -1. */
static wchar_t* fetch(TextFunction function, const void* context)
{
    int length = function(context, NULL, 0);
    wchar_t* text;
    if (length < 0)
        return NULL;
    text = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)(length + 1));
    if (!text)
        return NULL;
    CHECK(function(context, text, length + 1) == length);
    CHECK((int)wcslen(text) == length);
    return text;
}

static int catalog(const void* context, wchar_t* buffer, int capacity)
{
    (void)context;
    return VantrelGisOperation_CatalogJson(buffer, capacity);
}

static int normalize(const void* context, wchar_t* buffer, int capacity)
{
    return VantrelGisOperation_NormalizeJson((const wchar_t*)context, buffer, capacity);
}

static int validate(const void* context, wchar_t* buffer, int capacity)
{
    return VantrelGisOperation_ValidateJson((const wchar_t*)context, buffer, capacity);
}

static int evaluate(const void* context, wchar_t* buffer, int capacity)
{
    return VantrelNaturalLanguagePlan_EvaluateProposalJson((const wchar_t*)context, buffer, capacity);
}

static int exportStore(const void* context, wchar_t* buffer, int capacity)
{
    return VantrelAgentProvenance_ExportJson((VantrelAgentProvenanceStore*)context, buffer, capacity);
}

static int provenanceError(const void* context, wchar_t* buffer, int capacity)
{
    (void)context;
    return VantrelAgentProvenance_LastError(buffer, capacity);
}

/* A copy of the text between the two markers (both excluded), or NULL. */
static wchar_t* between(const wchar_t* text, const wchar_t* from, const wchar_t* to)
{
    const wchar_t* start = wcsstr(text, from);
    const wchar_t* end;
    wchar_t* copy;
    size_t length;
    if (!start)
        return NULL;
    start += wcslen(from);
    end = wcsstr(start, to);
    if (!end)
        return NULL;
    length = (size_t)(end - start);
    copy = (wchar_t*)malloc(sizeof(wchar_t) * (length + 1));
    if (!copy)
        return NULL;
    wmemcpy(copy, start, length);
    copy[length] = L'\0';
    return copy;
}

static wchar_t* format(const wchar_t* pattern, const wchar_t* first, const wchar_t* second)
{
    size_t size = wcslen(pattern) + wcslen(first) + wcslen(second) + 1;
    wchar_t* text = (wchar_t*)malloc(sizeof(wchar_t) * size);
    if (text)
        swprintf(text, size, pattern, first, second);
    return text;
}

int main(void)
{
    const wchar_t* plan =
        L"{\"parameters\":{\"unit\":\"meters\",\"segments\":8,\"distance\":10},\"schemaVersion\":1,"
        L"\"operation\":\"buffer\"}";
    const wchar_t* expectedPlan = L"{\"operation\":\"buffer\",\"operationId\":\"" BUFFER_PLAN_ID
                                  L"\",\"parameters\":{\"distance\":10,\"segments\":8,\"unit\":\"meters\"},"
                                  L"\"schemaVersion\":1}";
    wchar_t *schema, *normalized, *request, *response, *audit, *proposal, *record, *exported, *error;
    VantrelAgentProvenanceStore* store;
    wchar_t small[6];

    schema = fetch(catalog, NULL);
    CHECK(schema && wcsncmp(schema, L"{\"operations\":[{\"name\":\"aggregate\"", 34) == 0);
    wmemset(small, L'#', 6);
    CHECK(VantrelGisOperation_CatalogJson(small, 5) == (int)wcslen(schema));
    CHECK(wcscmp(small, L"{\"op") == 0 && small[5] == L'#');

    normalized = fetch(normalize, plan);
    CHECK(normalized && wcscmp(normalized, expectedPlan) == 0);
    CHECK(VantrelGisOperation_LastError(NULL, 0) == 0);

    request = format(L"{\"plan\":%ls,\"permissions\":[\"gis.execute.buffer\"],\"sql\":\"%ls\"}", normalized,
                     L"SELECT name FROM roads;");
    response = request ? fetch(validate, request) : NULL;
    CHECK(response && wcsstr(response, L"\"status\":\"allowed\"") != NULL);
    CHECK(response && wcsstr(response, L"\"operationId\":\"" BUFFER_PLAN_ID L"\"") != NULL);
    audit = response ? between(response, L"\"audit\":", L",\"code\":") : NULL;
    CHECK(audit && wcsstr(audit, L"\"decision\":\"allow\"") != NULL);
    free(request);

    request = format(L"{\"proposal\":%ls,\"permissions\":[\"gis.execute.buffer\"],\"sql\":\"%ls\"}", normalized,
                     L"SELECT '--', 1; DROP TABLE t");
    proposal = request ? fetch(evaluate, request) : NULL;
    CHECK(proposal && wcsstr(proposal, L"\"code\":\"agent.sql.read_only\"") != NULL);
    CHECK(proposal && wcsstr(proposal, L"\"status\":\"rejected\"") != NULL);
    free(request);
    free(proposal);
    request = format(L"{\"proposal\":%ls,\"permissions\":[\"gis.execute.buffer\"]%ls}", normalized, L"");
    proposal = request ? fetch(evaluate, request) : NULL;
    CHECK(proposal && wcsstr(proposal, L"\"status\":\"allowed\"") != NULL);
    free(request);

    store = VantrelAgentProvenance_Create();
    CHECK(store != NULL);
    request = format(L"{\"executionId\":\"run-1\",\"plan\":%ls,\"inputSha256\":{\"roads\":\"" HEX_A L"\"},"
                     L"\"componentVersions\":{\"host\":\"1.0\"},\"outputSha256\":\"" HEX_B L"\","
                     L"\"validationAudit\":%ls,\"diagnostics\":[\"ok\"]}",
                     normalized, audit ? audit : L"{}");
    /* An append cannot be repeated, so no size query: one buffer large enough. */
    record = (wchar_t*)malloc(sizeof(wchar_t) * 8192);
    CHECK(record && request && VantrelAgentProvenance_AppendJson(store, request, record, 8192) > 0);
    CHECK(record && wcsstr(record, L"\"sequence\":1") != NULL);
    CHECK(record && wcsstr(record, L"\"previousHash\":\"\"") != NULL);

    exported = fetch(exportStore, store);
    CHECK(exported && wcsncmp(exported, L"{\"records\":[", 12) == 0);
    CHECK(exported && record && wcsstr(exported, record) != NULL);
    CHECK(exported && wcsstr(exported, L"],\"schemaVersion\":1}") != NULL);

    /* The same execution id again is refused and nothing is added. */
    CHECK(VantrelAgentProvenance_AppendJson(store, request, NULL, 0) == -1);
    error = fetch(provenanceError, NULL);
    CHECK(error && wcscmp(error, L"Execution ID must be unique") == 0);
    free(error);
    CHECK(VantrelAgentProvenance_ExportJson(store, NULL, 0) == (int)(exported ? wcslen(exported) : 0));

    CHECK(VantrelAgentProvenance_ExportJson(NULL, NULL, 0) == -1);
    error = fetch(provenanceError, NULL);
    CHECK(error && wcscmp(error, L"Provenance store is null") == 0);

    free(error);
    free(exported);
    free(record);
    free(request);
    VantrelAgentProvenance_Destroy(store);
    free(proposal);
    free(audit);
    free(response);
    free(normalized);
    free(schema);

    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return EXIT_FAILURE;
    }
    printf("Agent C interface checks passed\n");
    return EXIT_SUCCESS;
}
