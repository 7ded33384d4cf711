/* Drives the AI runs of the analysis C functions from plain C; models, packages and images come
   from the fixture writer. */
#define _POSIX_C_SOURCE 200809L

#include "analysis/interop/VantrelAnalysis.h"

#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>


static char folder[256];

static const wchar_t* lastError(void)
{
    static wchar_t text[1024];
    VantrelAnalysis_LastError(text, 1024);
    return text;
}

/* A layer document through the caller-buffer rule; the caller frees it. */
static wchar_t* document(int (*call)(VantrelAnalysisLayer*, wchar_t*, int), VantrelAnalysisLayer* layer)
{
    const int length = call(layer, NULL, 0);
    if (length < 0)
        return NULL;
    wchar_t* text = calloc((size_t)length + 1, sizeof(wchar_t));
    CHECK(call(layer, text, length + 1) == length);
    CHECK((int)wcslen(text) == length);
    return text;
}

static int contains(VantrelAnalysisLayer* layer, int (*call)(VantrelAnalysisLayer*, wchar_t*, int),
                    const wchar_t* part)
{
    wchar_t* text = document(call, layer);
    const int found = text && wcsstr(text, part) != NULL;
    if (!found)
        fprintf(stderr, "missing %ls in %ls\n", part, text ? text : L"(null)");
    free(text);
    return found;
}

/* Counts the diagnostics document's top-level keys: every key is followed by ':' outside strings. */
static int keyCount(VantrelAnalysisLayer* layer)
{
    wchar_t* text = document(VantrelAnalysis_LayerDiagnosticsJson, layer);
    int keys = 0;
    int depth = 0;
    int inString = 0;
    for (const wchar_t* p = text; p && *p; ++p) {
        if (inString) {
            if (*p == L'\\')
                ++p;
            else if (*p == L'"')
                inString = 0;
        } else if (*p == L'"') {
            inString = 1;
        } else if (*p == L'{' || *p == L'[') {
            ++depth;
        } else if (*p == L'}' || *p == L']') {
            --depth;
        } else if (*p == L':' && depth == 1) {
            ++keys;
        }
    }
    free(text);
    return keys;
}

struct Calls {
    int count;
    int lastPercent;
    wchar_t lastMessage[64];
};

static void onProgress(int percent, const wchar_t* message, void* user)
{
    struct Calls* calls = user; /* the user value passed in, on every call */
    ++calls->count;
    calls->lastPercent = percent;
    wcsncpy(calls->lastMessage, message, 63);
}

static void makeFixtures(void)
{
    char command[1024];
    if (vantrelMakeScratchFolder("vantrel-analysis-ai-c", folder, sizeof folder) != 0)
        exit(2);
    snprintf(command, sizeof command, "'%s' '%s'", VANTREL_AI_FIXTURE, folder);
    if (system(command) != 0) {
        fprintf(stderr, "fixture command failed: %s\n", command);
        exit(2);
    }
}

static VantrelAnalysisLayer* detect(const char* package, const char* image, const char* extra,
                                    VantrelAnalysisProgressCallback progress, void* user)
{
    wchar_t request[2048];
    swprintf(request, 2048, L"{\"modelPackagePath\":\"%s/%s\",\"rasterPath\":\"%s/%s\"%s}", folder, package, folder,
             image, extra);
    return VantrelAnalysis_RunAiObjectDetectionToMemory(request, progress, user);
}

static void requestDefaults(void)
{
    /* No window size (also one given as text): a single run, which needs a georeferenced raster. */
    CHECK(detect("detector", "image.png", "", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"A six-value GDAL geotransform is required.") == 0);
    CHECK(detect("detector", "image.png", ",\"windowSize\":\"512\",\"nmsThreshold\":\"1\"", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"A six-value GDAL geotransform is required.") == 0);

    /* The provider name is compared untrimmed; the blank stays in the message. */
    CHECK(detect("detector", "image.png", ",\"provider\":\" cpu\",\"windowSize\":512", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Unknown AI execution provider:  cpu") == 0);
    CHECK(detect("detector", "image.png", ",\"provider\":\"gpu\"", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Unknown AI execution provider: gpu") == 0);

    CHECK(VantrelAnalysis_RunAiObjectDetectionToMemory(L"[1]", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"AI object-detection request must be a JSON object.") == 0);
    /* An empty request reads every default: no package path. */
    CHECK(VantrelAnalysis_RunAiObjectDetectionToMemory(NULL, NULL, NULL) == NULL);
    CHECK(wcslen(lastError()) > 0);
}

static void singleRun(void)
{
    struct Calls calls = {0, -1, L""};
    VantrelAnalysisLayer* layer =
        detect("detector", "image.tif", ",\"provider\":\"CPU\",\"windowSize\":0", onProgress, &calls);
    CHECK(layer != NULL);
    CHECK(wcslen(lastError()) == 0);
    CHECK(VantrelAnalysis_LayerPointer(layer) != NULL);
    CHECK(keyCount(layer) == 4);
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson, L"\"materializedCount\":4"));
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson, L"\"sourceRowCount\":4"));
    CHECK(contains(layer, VantrelAnalysis_LayerFeaturesJson, L"\"featureCount\":4"));
    CHECK(calls.count == 4 && calls.lastPercent == 100);
    CHECK(wcscmp(calls.lastMessage, L"Object detection complete.") == 0);
    VantrelAnalysis_DestroyLayer(layer);
}

static void windowedRun(void)
{
    struct Calls calls = {0, -1, L""};
    VantrelAnalysisLayer* layer =
        detect("detector", "image.png", ",\"windowSize\":512,\"overlap\":64,\"nmsThreshold\":1.0", onProgress, &calls);
    CHECK(layer != NULL);
    CHECK(calls.count == 6 && calls.lastPercent == 85);
    CHECK(wcscmp(calls.lastMessage, L"Tile 6 / 6") == 0);
    CHECK(keyCount(layer) == 11);
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson,
                   L"\"nmsThreshold\":1,\"overlap\":64,\"skippedCount\":0,\"sourceRowCount\":24,\"tiled\":true,"
                   L"\"tilesProcessed\":6,\"tilesX\":3,\"tilesY\":2,\"warnings\":[],\"windowSize\":512}"));
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson, L"\"materializedCount\":24"));
    CHECK(contains(layer, VantrelAnalysis_LayerFeaturesJson, L"\"featureCount\":24"));
    VantrelAnalysis_DestroyLayer(layer);

    /* The same run without a callback is silent and gives the same layer. */
    layer = detect("detector", "image.png", ",\"windowSize\":512,\"overlap\":64,\"nmsThreshold\":1.0", NULL, &calls);
    CHECK(layer != NULL);
    CHECK(calls.count == 6);
    CHECK(contains(layer, VantrelAnalysis_LayerFeaturesJson, L"\"featureCount\":24"));
    VantrelAnalysis_DestroyLayer(layer);

    /* Every window of the zero-box model fails on its empty tensors and is skipped. */
    calls.count = 0;
    layer = detect("empty", "image.png", ",\"windowSize\":512,\"overlap\":64", onProgress, &calls);
    CHECK(layer != NULL);
    CHECK(calls.count == 6);
    CHECK(contains(layer, VantrelAnalysis_LayerFeaturesJson, L"\"featureCount\":0"));
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson, L"\"sourceRowCount\":0"));
    VantrelAnalysis_DestroyLayer(layer);

    CHECK(detect("detector", "image.png", ",\"windowSize\":512,\"overlap\":512", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Object-detection overlap must be smaller than windowSize.") == 0);
}

static VantrelAnalysisLayer* vectorize(const char* raster, const char* extra, VantrelAnalysisProgressCallback progress,
                                       void* user)
{
    wchar_t request[2048];
    swprintf(request, 2048, L"{\"modelPackagePath\":\"%s/instances\",\"rasterPath\":\"%s/%s\"%s}", folder, folder,
             raster, extra);
    return VantrelAnalysis_RunAiInstanceVectorizationToMemory(request, progress, user);
}

/* The text of the object that follows `key` in a JSON text (balanced braces, strings skipped). */
static int objectAfter(const wchar_t* text, const wchar_t* key, char* out, size_t capacity)
{
    const wchar_t* start = wcsstr(text, key);
    if (!start)
        return 0;
    start += wcslen(key);
    int depth = 0;
    int inString = 0;
    size_t n = 0;
    for (const wchar_t* p = start; *p && n + 1 < capacity; ++p) {
        if (*p > 0x7f)
            return 0; /* the fixtures' provenance is ASCII */
        out[n++] = (char)*p;
        if (inString) {
            if (*p == L'\\')
                out[n++] = (char)*++p;
            else if (*p == L'"')
                inString = 0;
        } else if (*p == L'"') {
            inString = 1;
        } else if (*p == L'{') {
            ++depth;
        } else if (*p == L'}' && --depth == 0) {
            out[n] = '\0';
            return 1;
        }
    }
    return 0;
}

static void instanceVectorization(void)
{
    struct Calls calls = {0, -1, L""};
    VantrelAnalysisLayer* layer = vectorize("squares.tif", "", onProgress, &calls);
    CHECK(layer != NULL);
    CHECK(wcslen(lastError()) == 0);
    CHECK(calls.count >= 5 && calls.lastPercent == 100);
    CHECK(wcscmp(calls.lastMessage, L"Instance footprints created in memory.") == 0);
    CHECK(keyCount(layer) == 11); /* four base keys and the seven of the run */
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson,
                   L"\"invalidGeometryCount\":0,\"materializedCount\":3,\"provenance\":{"));
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson, L"\"skippedCount\":0,\"skippedGeometryCount\":0,"
                                                                L"\"sourceRowCount\":3,\"transformedGeometryCount\":0"));
    CHECK(contains(layer, VantrelAnalysis_LayerDiagnosticsJson, L"32632"));
    CHECK(contains(layer, VantrelAnalysis_LayerFeaturesJson, L"\"featureCount\":3"));

    /* "provenanceSha256" is sha256sum of the provenance object's compact text. */
    wchar_t* diagnostics = document(VantrelAnalysis_LayerDiagnosticsJson, layer);
    static char provenance[16384];
    CHECK(diagnostics && objectAfter(diagnostics, L"\"provenance\":", provenance, sizeof provenance));
    char path[512];
    snprintf(path, sizeof path, "%s/provenance.json", folder);
    FILE* file = fopen(path, "wb");
    CHECK(file != NULL);
    if (file) {
        fputs(provenance, file);
        fclose(file);
    }
    char command[1024];
    snprintf(command, sizeof command, "sha256sum '%s'", path);
    FILE* digest = popen(command, "r");
    char hex[65] = {0};
    CHECK(digest && fscanf(digest, "%64s", hex) == 1);
    if (digest)
        pclose(digest);
    wchar_t expected[128];
    swprintf(expected, 128, L"\"provenanceSha256\":\"%s\"", hex);
    CHECK(strlen(hex) == 64 && diagnostics && wcsstr(diagnostics, expected) != NULL);
    free(diagnostics);
    VantrelAnalysis_DestroyLayer(layer);

    /* Document 8: connectivity given as text is not converted, so "5" reads as the default 4. */
    layer = vectorize("squares.tif", ",\"connectivity\":\"5\",\"layerName\":7", NULL, NULL);
    CHECK(layer != NULL);
    CHECK(contains(layer, VantrelAnalysis_LayerFeaturesJson, L"\"featureCount\":3"));
    VantrelAnalysis_DestroyLayer(layer);
    CHECK(vectorize("squares.tif", ",\"connectivity\":5", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Connectivity must be 4 or 8.") == 0);
    layer = vectorize("squares.tif", ",\"connectivity\":8,\"provider\":\"Cpu\"", NULL, NULL);
    CHECK(layer != NULL);
    VantrelAnalysis_DestroyLayer(layer);
    CHECK(vectorize("squares.tif", ",\"provider\":\"cpu \"", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Unknown AI execution provider: cpu ") == 0);

    CHECK(vectorize("background.tif", "", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Instance segmentation produced no vectorizable instances.") == 0);
    CHECK(VantrelAnalysis_RunAiInstanceVectorizationToMemory(L"{", NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"AI instance-vectorization request must be a JSON object.") == 0);
    CHECK(VantrelAnalysis_RunAiInstanceVectorizationToMemory(NULL, NULL, NULL) == NULL);
    CHECK(wcscmp(lastError(), L"AI model package path is required.") == 0);
}

int main(void)
{
    makeFixtures();
    requestDefaults();
    singleRun();
    windowedRun();
    instanceVectorization();
    if (vantrelRemoveFolder(folder) != 0)
        return 2;
    return vantrelCheckFailures() != 0;
}
