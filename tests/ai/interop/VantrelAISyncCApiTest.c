/* The synchronous AI C functions from a C11 program: the error convention and string
 * release, diagnostics requests, providers, package inspection, and a raster inference
 * whose C progress callback runs on the worker thread. */
/* pthreads, readlink and mkdir are POSIX, beyond strict C11. */
#define _POSIX_C_SOURCE 200809L
#include "ai/interop/VantrelAI.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

/* The calling thread's last error, copied into thread-local storage; the copy is freed. */
static const wchar_t* lastError(void)
{
    static _Thread_local wchar_t text[2048];
    wchar_t* error = VantrelAI_GetLastError();
    CHECK(error != NULL);
    if (!error)
        return L"<null>";
    swprintf(text, sizeof text / sizeof text[0], L"%ls", error);
    VantrelAI_FreeString(error);
    return text;
}

static void expectFailed(wchar_t* result, const wchar_t* message, int line)
{
    const wchar_t* error = lastError();
    if (result != NULL || wcscmp(error, message) != 0)
        fprintf(stderr, "line %d: result %s, error \"%ls\", wanted \"%ls\"\n", line, result ? "non-null" : "null",
                error, message);
    CHECK(result == NULL);
    CHECK(wcscmp(error, message) == 0);
    VantrelAI_FreeString(result);
}

/* Returned documents carry no whitespace between tokens. */
static int hasWhitespaceOutsideStrings(const wchar_t* json)
{
    int inString = 0;
    for (const wchar_t* c = json; *c; ++c) {
        if (inString) {
            if (*c == L'\\' && c[1])
                ++c;
            else if (*c == L'"')
                inString = 0;
        } else if (*c == L'"') {
            inString = 1;
        } else if (*c == L' ' || *c == L'\n' || *c == L'\r' || *c == L'\t') {
            return 1;
        }
    }
    return 0;
}

static void expectSucceeded(wchar_t* result, int line)
{
    if (!result)
        fprintf(stderr, "line %d: failed with \"%ls\"\n", line, lastError());
    CHECK(result != NULL);
    CHECK(wcscmp(lastError(), L"") == 0);
    if (result)
        CHECK(!hasWhitespaceOutsideStrings(result));
}

#define FAILED(result, message) expectFailed((result), (message), __LINE__)
#define SUCCEEDED(result) expectSucceeded((result), __LINE__)

static int contains(const wchar_t* text, const wchar_t* part)
{
    const int found = text && wcsstr(text, part) != NULL;
    if (!found)
        fprintf(stderr, "\"%ls\" not in \"%ls\"\n", part, text ? text : L"<null>");
    return found;
}

/* ---- convention ---- */

static void testLastErrorAfterSuccess(void)
{
    wchar_t* providers = VantrelAI_GetAvailableProvidersJson();
    SUCCEEDED(providers);
    /* CPU first, whatever else is installed. */
    CHECK(providers && wcsncmp(providers, L"{\"providers\":[\"CPU\"", 19) == 0);
    VantrelAI_FreeString(providers);

    wchar_t* error = VantrelAI_GetLastError();
    CHECK(error != NULL && error[0] == L'\0');
    VantrelAI_FreeString(error);
}

static void testTwoCopiesOfOneError(void)
{
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(NULL), L"Required wide string is null.");
    wchar_t* first = VantrelAI_GetLastError();
    wchar_t* second = VantrelAI_GetLastError();
    CHECK(first && second && first != second);
    CHECK(first && second && wcscmp(first, second) == 0);
    CHECK(first && wcscmp(first, L"Required wide string is null.") == 0);
    VantrelAI_FreeString(first);
    /* Freeing one copy leaves the other, and the error itself, intact. */
    CHECK(second && wcscmp(second, L"Required wide string is null.") == 0);
    VantrelAI_FreeString(second);
    CHECK(wcscmp(lastError(), L"Required wide string is null.") == 0);
}

static void testFrees(void)
{
    VantrelAI_FreeString(NULL);
    VantrelAI_FreeTaskString(NULL);

    /* Either release takes either kind of string. */
    char* taskError = VantrelAI_GetLastTaskErrorUtf8();
    CHECK(taskError != NULL);
    VantrelAI_FreeString(taskError);
    wchar_t* error = VantrelAI_GetLastError();
    CHECK(error != NULL);
    VantrelAI_FreeTaskString(error);
    wchar_t* providers = VantrelAI_GetAvailableProvidersJson();
    CHECK(providers != NULL);
    VantrelAI_FreeTaskString(providers);
}

static void testFamiliesKeepTheirOwnErrors(void)
{
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L"[1"), L"Invalid AI request JSON: invalid termination by number");
    /* A failing task call sets only the task error. */
    CHECK(VantrelAI_StartTaskUtf8(NULL) == 0);
    CHECK(wcscmp(lastError(), L"Invalid AI request JSON: invalid termination by number") == 0);
    char* taskError = VantrelAI_GetLastTaskErrorUtf8();
    CHECK(taskError && taskError[0] != '\0');
    VantrelAI_FreeTaskString(taskError);
    /* And a succeeding synchronous call clears only its own. */
    wchar_t* providers = VantrelAI_GetAvailableProvidersJson();
    SUCCEEDED(providers);
    VantrelAI_FreeString(providers);
    taskError = VantrelAI_GetLastTaskErrorUtf8();
    CHECK(taskError && taskError[0] != '\0');
    VantrelAI_FreeTaskString(taskError);
}

static void* failOnOtherThread(void* unused)
{
    (void)unused;
    /* This thread's error starts empty although the main thread's is set. */
    CHECK(wcscmp(lastError(), L"") == 0);
    FAILED(VantrelAI_InspectModelPackageJson(NULL), L"Required wide string is null.");
    return NULL;
}

static void testPerThreadErrors(void)
{
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L"[]"), L"Invalid AI request JSON: no error occurred");
    pthread_t other;
    CHECK(pthread_create(&other, NULL, failOnOtherThread, NULL) == 0);
    CHECK(pthread_join(other, NULL) == 0);
    CHECK(wcscmp(lastError(), L"Invalid AI request JSON: no error occurred") == 0);
    wchar_t* document = VantrelAI_GetRuntimeDiagnosticsJson(L"{}");
    SUCCEEDED(document);
    VantrelAI_FreeString(document);
}

/* ---- diagnostics ---- */

static void testDiagnosticsRequests(void)
{
    wchar_t* document = VantrelAI_GetRuntimeDiagnosticsJson(L"{}");
    SUCCEEDED(document);
    CHECK(contains(document, L"\"memoryBudgetBytes\":0,"));
    CHECK(contains(document, L"\"modelPath\":\"\","));
    CHECK(contains(document, L"\"modelSha256\":\"\","));
    CHECK(contains(document, L"\"requestedProvider\":\"Auto\","));
    CHECK(contains(document, L"\"availableProviders\":[\"CPU\""));
    VantrelAI_FreeString(document);

    static const struct {
        const wchar_t* request;
        const wchar_t* requested;
    } accepted[] = {
        {L"{\"provider\":\"CUDA\"}", L"\"requestedProvider\":\"CUDA\""},
        {L"{\"provider\":\"Cpu\"}", L"\"requestedProvider\":\"CPU\""},
        {L"{\"provider\":\"dirEctML\"}", L"\"requestedProvider\":\"DirectML\""},
        {L"{\"provider\":\"coreml\"}", L"\"requestedProvider\":\"CoreML\""},
        {L"{\"provider\":\"\"}", L"\"requestedProvider\":\"Auto\""},
        {L"{\"provider\":2}", L"\"requestedProvider\":\"Auto\""},
        {L"{\"provider\":null,\"memoryBudgetBytes\":5000000000}", L"\"memoryBudgetBytes\":5000000000"},
    };
    for (size_t i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
        document = VantrelAI_GetRuntimeDiagnosticsJson(accepted[i].request);
        SUCCEEDED(document);
        CHECK(contains(document, accepted[i].requested));
        VantrelAI_FreeString(document);
    }

    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L"{\"provider\":\" cpu\"}"), L"Unknown AI execution provider:  cpu");
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L"{\"provider\":\"tpu\"}"), L"Unknown AI execution provider: tpu");
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L"7"), L"Invalid AI request JSON: illegal value");
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L"[{}]"), L"Invalid AI request JSON: no error occurred");
    FAILED(VantrelAI_GetRuntimeDiagnosticsJson(L""), L"Invalid AI request JSON: illegal value");

    /* Problems the diagnostics find are part of the answer, not a failure. */
    document = VantrelAI_GetRuntimeDiagnosticsJson(L"{\"memoryBudgetBytes\":-1,\"modelPath\":\"/nonexistent/m.onnx\"}");
    SUCCEEDED(document);
    CHECK(contains(document, L"\"ready\":false"));
    CHECK(contains(document, L"\"modelPath\":\"/nonexistent/m.onnx\""));
    VantrelAI_FreeString(document);
}

/* ---- package inspection ---- */

static const char* const kManifestTensors =
    "\"inputs\":[{\"name\":\"x\",\"dataType\":\"Float32\",\"layout\":\"NCHW\",\"shape\":[1,3,-1,-1]}],"
    "\"outputs\":[{\"name\":\"y\",\"dataType\":\"Float32\",\"layout\":\"NCHW\",\"shape\":[1,3,-1,-1]}]";

static int writeManifest(const char* folder, const char* name, const char* identity)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    if (mkdir(path, 0700) != 0)
        return -1;
    snprintf(path, sizeof path, "%s/%s/vantrel-model.json", folder, name);
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fprintf(file, "{%s\"modelPath\":\"model.onnx\",%s}", identity, kManifestTensors);
    return fclose(file);
}

static int fillPackages(const char* folder)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/empty", folder);
    if (mkdir(path, 0700) != 0)
        return -1;
    if (writeManifest(folder, "missing", "\"id\":\"pointwise\",\"version\":\"1\",") != 0)
        return -1;
    return writeManifest(folder, "invalid", "\"version\":\"1\",");
}

static void testInspection(const char* folder)
{
    FAILED(VantrelAI_InspectModelPackageJson(NULL), L"Required wide string is null.");

    wchar_t path[1024];
    wchar_t expected[2048];
    swprintf(path, 1024, L"%s/missing", folder);
    wchar_t* document = VantrelAI_InspectModelPackageJson(path);
    SUCCEEDED(document);
    CHECK(contains(document, L"\"valid\":false"));
    CHECK(contains(document, L"\"validationErrors\":[\"Package model file does not exist.\"]"));
    swprintf(expected, 2048, L"\"directoryPath\":\"%s/missing\"", folder);
    CHECK(contains(document, expected));
    CHECK(contains(document, L"\"manifest\":{"));
    CHECK(contains(document, L"\"inputs\":[]"));
    VantrelAI_FreeString(document);

    swprintf(path, 1024, L"%s/empty", folder);
    swprintf(expected, 2048, L"Could not open AI model manifest: %s/empty/vantrel-model.json", folder);
    FAILED(VantrelAI_InspectModelPackageJson(path), expected);

    swprintf(path, 1024, L"%s/invalid", folder);
    document = VantrelAI_InspectModelPackageJson(path);
    CHECK(document == NULL);
    CHECK(wcsncmp(lastError(), L"Cannot serialize invalid AI model manifest: ", 44) == 0);
    CHECK(contains(lastError(), L"Model id is required."));
}

/* ---- raster inference with a C callback ---- */

typedef struct {
    pthread_t caller;
    int calls;
    int onCaller;
    int outOfOrder;
    int lastCompleted;
    int lastTotal;
    int lastPercent;
    wchar_t lastMessage[128];
} ProgressRecord;

static void recordProgress(int32_t completed, int32_t total, int32_t percent, const wchar_t* message, void* user)
{
    ProgressRecord* record = (ProgressRecord*)user;
    if (pthread_equal(pthread_self(), record->caller))
        ++record->onCaller;
    if (completed != record->lastCompleted + 1)
        ++record->outOfOrder;
    ++record->calls;
    record->lastCompleted = completed;
    record->lastTotal = total;
    record->lastPercent = percent;
    swprintf(record->lastMessage, 128, L"%ls", message);
}

/* pointwise.onnx, written beside this program at build time. */
static int modelPath(char* path, size_t capacity)
{
    char exe[1024];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return -1;
    exe[length] = '\0';
    char* slash = strrchr(exe, '/');
    if (!slash)
        return -1;
    *slash = '\0';
    snprintf(path, capacity, "%s/sync_models/pointwise.onnx", exe);
    return 0;
}

static void testRasterInferenceProgress(const char* folder)
{
    char model[1024];
    CHECK(modelPath(model, sizeof model) == 0);
    char command[2048];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -outsize 600 400 -bands 3 -ot Float32 -burn 1 -burn 2 -burn 3 "
             "-a_srs EPSG:32632 -a_ullr 500000 5204000 506000 5200000 '%s/input.tif'",
             folder);
    CHECK(system(command) == 0);

    wchar_t request[4096];
    swprintf(request, 4096,
             L"{\"rasterPath\":\"%s/input.tif\",\"modelPath\":\"%s\",\"tiling\":{\"width\":256,\"height\":256}}",
             folder, model);
    ProgressRecord record;
    memset(&record, 0, sizeof record);
    record.caller = pthread_self();
    wchar_t* answer = VantrelAI_RunRasterInference(request, recordProgress, &record);
    SUCCEEDED(answer);
    CHECK(record.calls > 1);
    CHECK(record.onCaller == 0);
    CHECK(record.outOfOrder == 0);
    CHECK(record.lastCompleted == record.lastTotal);
    CHECK(record.lastPercent == 100);
    wchar_t expected[128];
    swprintf(expected, 128, L"Processed AI tile %d of %d.", record.lastTotal, record.lastTotal);
    CHECK(wcscmp(record.lastMessage, expected) == 0);
    swprintf(expected, 128, L"\"processedTiles\":%d,", record.lastTotal);
    CHECK(contains(answer, expected));
    CHECK(contains(answer, L"\"isolatedWorker\":true"));
    CHECK(contains(answer, L"\"width\":600"));
    VantrelAI_FreeString(answer);

    /* Without a callback the run is silent and succeeds all the same. */
    answer = VantrelAI_RunRasterInference(request, NULL, NULL);
    SUCCEEDED(answer);
    VantrelAI_FreeString(answer);

    FAILED(VantrelAI_RunRasterInference(NULL, recordProgress, &record), L"Required wide string is null.");
}

/* ---- VLM catalog query ---- */

static const wchar_t* const kVlmCatalog =
    L"{\"items\":["
    L"{\"id\":\"delta\",\"crs\":\"EPSG:32632\",\"extent\":{\"maximumX\":10,\"maximumY\":10},"
    L"\"caption\":\"Flooded town\",\"tags\":[\"roads\",7,\"river\"],"
    L"\"questionAnswers\":{\"Is it flooded?\":\"yes\"},"
    L"\"detections\":[{\"label\":\"car\",\"confidence\":0.5,\"extent\":{\"maximumX\":1,\"maximumY\":1}},"
    L"{\"label\":\"boat\",\"confidence\":0.3,\"extent\":{\"maximumX\":1,\"maximumY\":1}}],"
    L"\"modelId\":\"cap\",\"modelVersion\":\"1\",\"modelSha256\":\"ff\"},"
    L"{\"id\":\"camp\",\"crs\":\"EPSG:4326\",\"caption\":\"Tents\"},"
    L"{\"id\":\"farm\",\"crs\":\"EPSG:4326\",\"caption\":\"Wheat fields\"}]}";

static wchar_t* vlmQuery(const wchar_t* query)
{
    return VantrelAI_RunVlmCatalogQuery(kVlmCatalog, query);
}

static void testVlmCatalogQuery(void)
{
    /* "{}" is a search with empty text: no results, but the whole catalog is counted. */
    wchar_t* answer = vlmQuery(L"{}");
    SUCCEEDED(answer);
    CHECK(answer && wcscmp(answer, L"{\"catalogSize\":3,\"results\":[],\"schemaVersion\":\"1.0\"}") == 0);
    VantrelAI_FreeString(answer);

    /* Mode names in any letter case; an unknown mode is refused, not taken for a search. */
    answer = vlmQuery(L"{\"mode\":\"CAPTION\",\"maximumResults\":2}");
    SUCCEEDED(answer);
    CHECK(contains(answer, L"\"itemId\":\"camp\""));
    CHECK(contains(answer, L"\"mode\":\"caption\""));
    CHECK(answer && !wcsstr(answer, L"\"itemId\":\"farm\""));
    VantrelAI_FreeString(answer);
    answer = vlmQuery(L"{\"mode\":\"Search\",\"text\":\"wheat\"}");
    SUCCEEDED(answer);
    CHECK(contains(answer, L"\"mode\":\"search\""));
    CHECK(contains(answer, L"\"itemId\":\"farm\""));
    VantrelAI_FreeString(answer);
    FAILED(vlmQuery(L"{\"mode\":\"captions\",\"text\":\"wheat\"}"),
           L"VLM query mode must be search, caption, question-answer or detection.");
    FAILED(vlmQuery(L"{\"mode\":5,\"text\":\"wheat\"}"),
           L"VLM query mode must be search, caption, question-answer or detection.");
    answer = vlmQuery(L"{\"mode\":\"Question-Answer\",\"itemId\":\"delta\",\"text\":\" is it FLOODED? \"}");
    SUCCEEDED(answer);
    CHECK(contains(answer, L"\"answer\":\"yes\""));
    CHECK(contains(answer, L"\"relevance\":1"));
    VantrelAI_FreeString(answer);

    /* Detections at the default 0.5: the car stays, the boat goes. */
    answer = vlmQuery(L"{\"mode\":\"detection\",\"itemId\":\"delta\"}");
    SUCCEEDED(answer);
    CHECK(contains(answer, L"\"label\":\"car\""));
    CHECK(answer && !wcsstr(answer, L"boat"));
    CHECK(contains(answer, L"\"prototype\":\"bounded-catalog-v1\""));
    VantrelAI_FreeString(answer);

    /* A numeric tag is an empty string: "river" is still found after it. */
    answer = vlmQuery(L"{\"text\":\"river roads\",\"maximumResults\":\"x\"}");
    SUCCEEDED(answer);
    CHECK(contains(answer, L"\"itemId\":\"delta\",\"provenance\""));
    VantrelAI_FreeString(answer);

    FAILED(vlmQuery(L"{\"maximumResults\":0}"), L"VLM maximumResults must be between 1 and 100.");
    FAILED(vlmQuery(L"{\"maximumResults\":101}"), L"VLM maximumResults must be between 1 and 100.");
    FAILED(vlmQuery(L"{\"maximumResults\":1e12}"), L"VLM maximumResults must be between 1 and 100.");
    FAILED(vlmQuery(L"{\"minimumConfidence\":1.5}"), L"VLM minimumConfidence must be between zero and one.");
    FAILED(vlmQuery(L"{\"itemId\":\"Delta\"}"), L"VLM catalog item was not found.");

    FAILED(VantrelAI_RunVlmCatalogQuery(L"{}", L"{}"), L"VLM catalog must not be empty.");
    FAILED(VantrelAI_RunVlmCatalogQuery(L"{\"items\":[]}", L"{}"), L"VLM catalog must not be empty.");
    FAILED(VantrelAI_RunVlmCatalogQuery(L"{\"items\":[{\"itemId\":\"a\",\"crs\":\"EPSG:4326\"}]}", L"{}"),
           L"VLM catalog item IDs must be unique and non-empty.");
    FAILED(VantrelAI_RunVlmCatalogQuery(
               L"{\"items\":[{\"id\":\"a\",\"crs\":\"x\"},{\"id\":\"a\",\"crs\":\"x\"}]}", L"{}"),
           L"VLM catalog item IDs must be unique and non-empty.");
    FAILED(VantrelAI_RunVlmCatalogQuery(L"{\"items\":[{\"id\":\"a\"}]}", L"{}"),
           L"VLM catalog spatial metadata is invalid.");
    FAILED(VantrelAI_RunVlmCatalogQuery(
               L"{\"items\":[{\"id\":\"a\",\"crs\":\"x\",\"detections\":[{\"confidence\":2}]}]}", L"{}"),
           L"VLM detection is invalid.");

    /* The catalog is read and checked before the query. */
    FAILED(VantrelAI_RunVlmCatalogQuery(NULL, NULL), L"Required wide string is null.");
    FAILED(VantrelAI_RunVlmCatalogQuery(L"[]", NULL), L"Invalid AI request JSON: no error occurred");
    FAILED(VantrelAI_RunVlmCatalogQuery(L"{}", L"[]"), L"VLM catalog must not be empty.");
    FAILED(vlmQuery(NULL), L"Required wide string is null.");
    FAILED(vlmQuery(L"{\"mode\":"), L"Invalid AI request JSON: unterminated object");
}

int main(void)
{
    testLastErrorAfterSuccess();
    testTwoCopiesOfOneError();
    testFrees();
    testFamiliesKeepTheirOwnErrors();
    testPerThreadErrors();
    testDiagnosticsRequests();
    testVlmCatalogQuery();

    char folder[1024];
    if (vantrelMakeFixtureFolder("vantrel-ai-sync", folder, sizeof folder, fillPackages) != 0)
        return 1;
    testInspection(folder);
    testRasterInferenceProgress(folder);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
