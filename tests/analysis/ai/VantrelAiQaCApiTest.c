/* Drives the AI QA review workflow through its C functions from plain C. */
#include "analysis/interop/VantrelAiQa.h"
#include "analysis/interop/VantrelAnalysis.h"

#include "tests/support/VantrelCTestCheck.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static int lastErrorIs(const wchar_t* expected)
{
    wchar_t text[256];
    const int length = VantrelAiQa_LastError(text, 256);
    const int same = length == (int)wcslen(expected) && wcscmp(text, expected) == 0;
    if (!same)
        fprintf(stderr, "last error %ls, expected %ls\n", text, expected);
    return same;
}

/* The snapshot through the caller-buffer rule; the caller frees it. */
static wchar_t* snapshot(VantrelAiQaWorkflow* workflow)
{
    const int length = VantrelAiQa_SnapshotJson(workflow, NULL, 0);
    if (length < 0)
        return NULL;
    wchar_t* text = calloc((size_t)length + 1, sizeof(wchar_t));
    CHECK(VantrelAiQa_SnapshotJson(workflow, text, length + 1) == length);
    CHECK((int)wcslen(text) == length);
    return text;
}

static int snapshotHas(VantrelAiQaWorkflow* workflow, const wchar_t* part)
{
    wchar_t* text = snapshot(workflow);
    const int found = text && wcsstr(text, part) != NULL;
    if (!found)
        fprintf(stderr, "missing %ls in %ls\n", part, text ? text : L"(null)");
    free(text);
    return found;
}

static void create(void)
{
    VantrelAiQaWorkflow* workflow = VantrelAiQa_Create(L"{}");
    CHECK(workflow != NULL);
    CHECK(VantrelAiQa_LastError(NULL, 0) == 0);
    CHECK(snapshotHas(workflow, L"\"policy\":{\"autoAcceptThreshold\":0.9,\"reviewThreshold\":0.5}"));
    CHECK(snapshotHas(workflow, L"\"counts\":{\"accepted\":0,\"pending\":0,\"rejected\":0,\"total\":0}"));
    CHECK(snapshotHas(workflow, L"\"auditTrail\":[],\"auditValid\":true"));
    VantrelAiQa_Destroy(workflow);

    /* A member that is not a number takes its default. */
    workflow = VantrelAiQa_Create(L"{\"autoAcceptThreshold\":\"0.1\",\"reviewThreshold\":0.25}");
    CHECK(workflow != NULL);
    CHECK(snapshotHas(workflow, L"{\"autoAcceptThreshold\":0.9,\"reviewThreshold\":0.25}"));
    VantrelAiQa_Destroy(workflow);

    CHECK(VantrelAiQa_Create(L"{\"autoAcceptThreshold\":0.4,\"reviewThreshold\":0.6}") == NULL);
    CHECK(lastErrorIs(L"AI QA confidence thresholds are invalid."));
    CHECK(VantrelAiQa_Create(L"{\"autoAcceptThreshold\":1.5}") == NULL);
    CHECK(lastErrorIs(L"AI QA confidence thresholds are invalid."));

    const wchar_t* notObjects[] = {NULL, L"", L"[]", L"42", L"{", L"{\"a\":1} x", L"null"};
    for (size_t i = 0; i < sizeof notObjects / sizeof notObjects[0]; ++i) {
        CHECK(VantrelAiQa_Create(notObjects[i]) == NULL);
        CHECK(lastErrorIs(L"AI QA JSON must be an object."));
    }
    /* A unit that is no code point reads like unparsable text. */
    const wchar_t surrogate[] = {L'{', (wchar_t)0xD800, L'}', 0};
    const wchar_t tooLarge[] = {L'{', (wchar_t)0x110000, L'}', 0};
    CHECK(VantrelAiQa_Create(surrogate) == NULL);
    CHECK(lastErrorIs(L"AI QA JSON must be an object."));
    CHECK(VantrelAiQa_Create(tooLarge) == NULL);
    CHECK(lastErrorIs(L"AI QA JSON must be an object."));

    VantrelAiQa_Destroy(NULL);
}

static void ingest(void)
{
    const wchar_t* valid = L"{\"features\":[{\"featureId\":\"f1\",\"confidence\":0.95,\"geometryWkbHex\":\"0101\","
                           L"\"provenanceSha256\":\"abc\"}]}";
    CHECK(VantrelAiQa_Ingest(NULL, valid) == 0);
    CHECK(lastErrorIs(L"AI QA workflow is null."));
    CHECK(VantrelAiQa_Ingest(NULL, L"{\"features\":") == 0);
    CHECK(lastErrorIs(L"AI QA JSON must be an object."));

    VantrelAiQaWorkflow* workflow = VantrelAiQa_Create(L"{}");
    CHECK(VantrelAiQa_Ingest(workflow, valid) == 1);
    CHECK(VantrelAiQa_LastError(NULL, 0) == 0);
    CHECK(snapshotHas(workflow, L"\"actor\":\"system\""));
    CHECK(snapshotHas(workflow, L"\"note\":\"confidence=0.950000\""));
    CHECK(snapshotHas(workflow, L"\"geometryWkbHex\":\"0101\""));
    CHECK(snapshotHas(workflow, L"\"provenanceSha256\":\"abc\""));
    CHECK(snapshotHas(workflow, L"\"state\":\"auto-accepted\""));

    CHECK(VantrelAiQa_Ingest(workflow, L"{\"actor\":\"\",\"features\":[{\"featureId\":\"f2\"}]}") == 0);
    CHECK(lastErrorIs(L"AI QA ingest actor is required."));
    /* A mistyped actor reads as the default. */
    CHECK(VantrelAiQa_Ingest(workflow, L"{\"actor\":7,\"features\":[{\"featureId\":\"f2\"}]}") == 1);
    /* The missing confidence reads 0: rejected by threshold. */
    CHECK(snapshotHas(workflow, L"\"confidence\":0,\"featureId\":\"f2\""));
    CHECK(snapshotHas(workflow, L"\"state\":\"rejected-by-threshold\""));

    /* Features before a failing one stay; a non-object element reads as an empty object. */
    CHECK(VantrelAiQa_Ingest(workflow, L"{\"actor\":\"bot\",\"features\":[{\"featureId\":\"p1\",\"confidence\":0.6},"
                                       L"{\"featureId\":\"p2\",\"confidence\":0.7},7]}") == 0);
    CHECK(lastErrorIs(L"AI QA feature IDs must be unique and non-empty."));
    CHECK(VantrelAiQa_Ingest(workflow, L"{\"features\":[{\"featureId\":\"x\",\"confidence\":1.5}]}") == 0);
    CHECK(lastErrorIs(L"AI QA confidence must be between zero and one."));
    CHECK(VantrelAiQa_Ingest(workflow, L"{\"features\":{}}") == 1); /* not an array: no features */
    CHECK(snapshotHas(workflow, L"\"counts\":{\"accepted\":1,\"pending\":2,\"rejected\":1,\"total\":4}"));
    CHECK(snapshotHas(workflow, L"\"actor\":\"bot\""));
    CHECK(snapshotHas(workflow, L"\"auditValid\":true"));
    VantrelAiQa_Destroy(workflow);
}

static void review(void)
{
    CHECK(VantrelAiQa_Review(NULL, L"{\"action\":\"Approve\",\"featureId\":\"a\",\"reviewer\":\"r\"}") == 0);
    CHECK(lastErrorIs(L"Unknown AI QA review action."));
    CHECK(VantrelAiQa_Review(NULL, L"{}") == 0);
    CHECK(lastErrorIs(L"Unknown AI QA review action."));
    CHECK(VantrelAiQa_Review(NULL, L"{\"action\":\"approvePending\",\"reviewer\":\"r\"}") == 0);
    CHECK(lastErrorIs(L"AI QA workflow is null."));
    CHECK(VantrelAiQa_Review(NULL, L"nonsense") == 0);
    CHECK(lastErrorIs(L"AI QA JSON must be an object."));

    VantrelAiQaWorkflow* workflow = VantrelAiQa_Create(L"{}");
    CHECK(VantrelAiQa_Ingest(workflow, L"{\"features\":[{\"featureId\":\"a\",\"confidence\":0.6},"
                                       L"{\"featureId\":\"b\",\"confidence\":0.6},"
                                       L"{\"featureId\":\"c\",\"confidence\":0.6},"
                                       L"{\"featureId\":\"d\",\"confidence\":0.99}]}") == 1);
    CHECK(VantrelAiQa_Review(workflow, L"{\"action\":\"approve\",\"featureId\":\"zz\",\"reviewer\":\"r\"}") == 0);
    CHECK(lastErrorIs(L"AI QA feature does not exist."));
    CHECK(VantrelAiQa_Review(workflow, L"{\"action\":\"approve\",\"featureId\":\"d\",\"reviewer\":\"r\"}") == 0);
    CHECK(lastErrorIs(L"Only pending AI QA features can be reviewed."));
    CHECK(VantrelAiQa_Review(workflow, L"{\"action\":\"reject\",\"featureId\":\"a\",\"reviewer\":5}") == 0);
    CHECK(lastErrorIs(L"AI QA reviewer is required."));

    CHECK(VantrelAiQa_Review(workflow, L"{\"action\":\"reject\",\"featureId\":\"a\",\"reviewer\":\"ann\","
                                       L"\"note\":\"blurred\"}") == 1);
    CHECK(snapshotHas(workflow, L"\"featureId\":\"a\",\"geometryWkbHex\":\"\",\"provenanceSha256\":\"\","
                                L"\"reviewNote\":\"blurred\",\"reviewer\":\"ann\",\"state\":\"rejected\""));

    /* approvePending with a blank reviewer changes nothing. */
    wchar_t* before = snapshot(workflow);
    CHECK(VantrelAiQa_Review(workflow, L"{\"action\":\"approvePending\",\"reviewer\":\"  \"}") == 0);
    CHECK(lastErrorIs(L"AI QA reviewer is required."));
    wchar_t* after = snapshot(workflow);
    CHECK(before && after && wcscmp(before, after) == 0);
    free(before);
    free(after);

    CHECK(VantrelAiQa_Review(workflow, L"{\"action\":\"approvePending\",\"reviewer\":\"bob\",\"note\":\"ok\"}") == 1);
    CHECK(snapshotHas(workflow, L"\"counts\":{\"accepted\":3,\"pending\":0,\"rejected\":1,\"total\":4}"));
    CHECK(snapshotHas(workflow, L"\"sequence\":7}],\"auditValid\":true"));
    VantrelAiQa_Destroy(workflow);
}

static void buffers(void)
{
    VantrelAiQaWorkflow* workflow = VantrelAiQa_Create(L"{}");
    const int length = VantrelAiQa_SnapshotJson(workflow, NULL, 0);
    CHECK(length > 0);
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    CHECK(VantrelAiQa_SnapshotJson(workflow, small, 1) == length);
    CHECK(small[0] == L'\0' && small[1] == L'x');
    CHECK(VantrelAiQa_SnapshotJson(workflow, small, 0) == length);
    CHECK(VantrelAiQa_SnapshotJson(workflow, small, -5) == length);
    CHECK(VantrelAiQa_SnapshotJson(workflow, small, 4) == length);
    CHECK(wcscmp(small, L"{\"a") == 0);
    CHECK(VantrelAiQa_SnapshotJson(NULL, small, 4) == -1);
    CHECK(lastErrorIs(L"AI QA workflow is null."));

    /* The last error by the same rule; LastError and Destroy leave it alone. */
    const int errorLength = VantrelAiQa_LastError(NULL, 0);
    CHECK(errorLength == (int)wcslen(L"AI QA workflow is null."));
    CHECK(VantrelAiQa_LastError(small, 1) == errorLength && small[0] == L'\0');
    CHECK(VantrelAiQa_LastError(small, 4) == errorLength && wcscmp(small, L"AI ") == 0);
    VantrelAiQa_Destroy(NULL);
    CHECK(VantrelAiQa_LastError(NULL, 0) == errorLength);

    /* A non-ASCII note survives the round trip, in wchar_t units. */
    CHECK(VantrelAiQa_Ingest(workflow, L"{\"actor\":\"J\u00fcrgen \U0001F30D\",\"features\":[{\"featureId\":\"a\"}]}") == 1);
    CHECK(VantrelAiQa_LastError(NULL, 0) == 0);
    CHECK(snapshotHas(workflow, L"\"actor\":\"J\u00fcrgen \U0001F30D\""));
    VantrelAiQa_Destroy(workflow);
}

static void* otherThread(void* unused)
{
    (void)unused;
    int failures = 0;
    /* The main thread's error is not visible here. */
    if (VantrelAiQa_LastError(NULL, 0) != 0)
        ++failures;
    if (VantrelAiQa_Create(L"[]") != NULL)
        ++failures;
    if (VantrelAiQa_LastError(NULL, 0) != (int)wcslen(L"AI QA JSON must be an object."))
        ++failures;
    return failures ? (void*)1 : NULL;
}

static void lastErrorPerThread(void)
{
    CHECK(VantrelAiQa_Review(NULL, L"{}") == 0);
    CHECK(lastErrorIs(L"Unknown AI QA review action."));
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, otherThread, NULL) == 0);
    void* result = (void*)1;
    pthread_join(thread, &result);
    CHECK(result == NULL);
    CHECK(lastErrorIs(L"Unknown AI QA review action."));

    /* The analysis family keeps its own error. */
    CHECK(VantrelAnalysis_LastError(NULL, 0) == 0);
    CHECK(VantrelAnalysis_PlanJson(L"[", NULL, 0) == -1);
    CHECK(lastErrorIs(L"Unknown AI QA review action."));
    VantrelAiQaWorkflow* workflow = VantrelAiQa_Create(L"{}");
    CHECK(VantrelAiQa_LastError(NULL, 0) == 0);
    CHECK(VantrelAnalysis_LastError(NULL, 0) > 0);
    VantrelAiQa_Destroy(workflow);
}

int main(void)
{
    create();
    ingest();
    review();
    buffers();
    lastErrorPerThread();
    return vantrelCheckFailures() != 0;
}
