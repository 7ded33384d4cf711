/* Drives the analysis C functions from plain C: fixtures are made with GDAL's tools. */
#define _POSIX_C_SOURCE 200809L

#include "analysis/interop/VantrelAnalysis.h"

#include "tests/support/VantrelCTestScratch.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

static char folder[256];

/* A document through the caller-buffer rule: size query, then the whole text (caller frees).
   A running job's progress can grow between the two calls; the size query is then repeated. */
static wchar_t* fetch(int (*call)(void*, wchar_t*, int), void* handle)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int length = call(handle, NULL, 0);
        if (length < 0)
            return NULL;
        wchar_t* text = calloc((size_t)length + 1, sizeof(wchar_t));
        if (call(handle, text, length + 1) != length) {
            free(text);
            continue;
        }
        CHECK(text[length] == L'\0' && (int)wcslen(text) == length);
        return text;
    }
    CHECK(!"document length settled");
    return NULL;
}

static int resultJson(void* h, wchar_t* b, int c) { return VantrelAnalysis_ResultJson(h, b, c); }
static int progressJson(void* h, wchar_t* b, int c) { return VantrelAnalysis_JobProgressJson(h, b, c); }
static int diagnosticsJson(void* h, wchar_t* b, int c) { return VantrelAnalysis_LayerDiagnosticsJson(h, b, c); }
static int featuresJson(void* h, wchar_t* b, int c) { return VantrelAnalysis_LayerFeaturesJson(h, b, c); }

static const wchar_t* lastError(void)
{
    static _Thread_local wchar_t text[512];
    VantrelAnalysis_LastError(text, 512);
    return text;
}

static void run(const char* command)
{
    if (system(command) != 0) {
        fprintf(stderr, "fixture command failed: %s\n", command);
        exit(2);
    }
}

static wchar_t gpkgRequest[1024];
static wchar_t missingRequest[1024];
static wchar_t changeRequest[1024];
static wchar_t parquetRequest[1024];

static void makeFixtures(void)
{
    char command[2048];
    if (vantrelMakeScratchFolder("vantrel-analysis-c", folder, sizeof folder) != 0)
        exit(2);
    snprintf(command, sizeof command, "%s/places.geojson", folder);
    FILE* geojson = fopen(command, "w");
    if (!geojson)
        exit(2);
    fputs("{\"type\":\"FeatureCollection\",\"features\":["
          "{\"type\":\"Feature\",\"properties\":{\"name\":\"A\",\"pop\":1},\"geometry\":{\"type\":\"Polygon\","
          "\"coordinates\":[[[0,0],[1,0],[1,1],[0,1],[0,0]]]}},"
          "{\"type\":\"Feature\",\"properties\":{\"name\":\"B\",\"pop\":2},\"geometry\":{\"type\":\"Polygon\","
          "\"coordinates\":[[[2,2],[3,2],[3,3],[2,3],[2,2]]]}},"
          "{\"type\":\"Feature\",\"properties\":{\"name\":\"C\",\"pop\":3},\"geometry\":{\"type\":\"Point\","
          "\"coordinates\":[5,5]}}]}",
          geojson);
    fclose(geojson);
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/places.gpkg' '%s/places.geojson' -nln places -nlt GEOMETRY", folder, folder);
    run(command);
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -outsize 4 3 -bands 1 -ot Byte -burn 10 -a_srs EPSG:32633 "
             "-a_ullr 500000 4000030 500040 4000000 '%s/before.tif'",
             folder);
    run(command);
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -outsize 4 3 -bands 1 -ot Byte -burn 30 -a_srs EPSG:32633 "
             "-a_ullr 500000 4000030 500040 4000000 '%s/after.tif'",
             folder);
    run(command);

    snprintf(command, sizeof command, "'%s' '%s/points.parquet'", VANTREL_GEOPARQUET_FIXTURE, folder);
    run(command);
    swprintf(parquetRequest, 1024,
             L"{\"backend\":\"DuckDB\",\"inputKind\":\"geoparquet\",\"source\":\"%s/points.parquet\","
             L"\"options\":{\"predicateSql\":\"id < 100\"}}",
             folder);

    swprintf(gpkgRequest, 1024,
             L"{\"operation\":\"attributefilter\",\"backend\":\"gdal\",\"inputKind\":\"vectorfile\","
             L"\"source\":\"%s/places.gpkg\",\"options\":{\"where\":\"pop < 3\"}}",
             folder);
    swprintf(missingRequest, 1024,
             L"{\"backend\":\"gdal\",\"inputKind\":\"vectorfile\",\"source\":\"%s/missing.gpkg\"}", folder);
    swprintf(changeRequest, 1024,
             L"{\"beforeRasterPath\":\"%s/before.tif\",\"afterRasterPath\":\"%s/after.tif\","
             L"\"differenceThreshold\":5,\"layerName\":\"changes\"}",
             folder, folder);
}

static void removeFixtures(void)
{
    if (vantrelRemoveFolder(folder) != 0)
        exit(2);
}

static void planOnly(void)
{
    const wchar_t* request = L"{\"operation\":\"buffer\",\"inputKind\":\"memoryvector\",\"featureCount\":10}";
    int length = VantrelAnalysis_PlanJson(request, NULL, 0);
    CHECK(length > 10);
    CHECK(VantrelAnalysis_PlanJson(request, NULL, 100) == length);

    wchar_t* full = calloc((size_t)length + 1, sizeof(wchar_t));
    CHECK(VantrelAnalysis_PlanJson(request, full, length + 1) == length);
    CHECK(wcsstr(full, L"\"operation\":\"Buffer\"") != NULL);

    wchar_t one[2] = {L'x', L'x'};
    CHECK(VantrelAnalysis_PlanJson(request, one, 1) == length);
    CHECK(one[0] == L'\0' && one[1] == L'x');

    wchar_t* cut = calloc((size_t)length + 1, sizeof(wchar_t));
    for (int i = 0; i <= length; ++i)
        cut[i] = L'#';
    CHECK(VantrelAnalysis_PlanJson(request, cut, length) == length);
    CHECK(wcsncmp(cut, full, (size_t)length - 1) == 0 && cut[length - 1] == L'\0' && cut[length] == L'#');

    wchar_t* defaults = calloc((size_t)4096, sizeof(wchar_t));
    CHECK(VantrelAnalysis_PlanJson(NULL, defaults, 4096) > 0);
    CHECK(wcsstr(defaults, L"\"requestedBackend\":\"Auto\"") != NULL);
    CHECK(wcsstr(defaults, L"\"operation\":\"Attribute filter\"") != NULL);
    CHECK(wcsstr(defaults, L"\"inputKind\":0") != NULL);
    CHECK(VantrelAnalysis_PlanJson(L"", NULL, 0) == VantrelAnalysis_PlanJson(L"{}", NULL, 0));

    CHECK(VantrelAnalysis_PlanJson(L"[1]", defaults, 4096) == -1);
    CHECK(wcscmp(lastError(), L"Analysis request must be a JSON object.") == 0);
    free(defaults);
    free(cut);
    free(full);
}

static void synchronousRun(void)
{
    VantrelAnalysisResult* result = VantrelAnalysis_Execute(gpkgRequest);
    CHECK(result != NULL);
    wchar_t* text = fetch(resultJson, result);
    CHECK(text && wcsstr(text, L"\"succeeded\":true") && wcsstr(text, L"\"backend\":\"GDAL\""));
    free(text);

    VantrelAnalysisLayer* layer = VantrelAnalysis_MaterializeLayer(result, NULL);
    CHECK(layer != NULL);
    VantrelAnalysis_DestroyResult(result); /* the layer outlives the result */
    CHECK(VantrelAnalysis_LayerPointer(layer) != NULL);
    wchar_t* diagnostics = fetch(diagnosticsJson, layer);
    CHECK(diagnostics &&
          wcscmp(diagnostics, L"{\"materializedCount\":2,\"skippedCount\":0,\"sourceRowCount\":2,\"warnings\":[]}") == 0);
    free(diagnostics);
    wchar_t* features = fetch(featuresJson, layer);
    CHECK(features && wcsstr(features, L"\"featureCount\":2,\"geometryEncoding\":\"WKB-hex\",\"geometrySha256\":\""));
    free(features);
    VantrelAnalysis_DestroyLayer(layer);

    /* A failing back end is a result, not a failed call; the materializer refuses it. */
    VantrelAnalysisResult* failed = VantrelAnalysis_Execute(missingRequest);
    CHECK(failed != NULL);
    text = fetch(resultJson, failed);
    CHECK(text && wcsstr(text, L"\"succeeded\":false"));
    free(text);
    CHECK(VantrelAnalysis_MaterializeLayer(failed, L"{}") == NULL);
    CHECK(wcslen(lastError()) > 0 && wcscmp(lastError(), L"Analysis result is null.") != 0);
    VantrelAnalysis_DestroyResult(failed);
}

/* DuckDB back end over GeoParquet: ids 0..99, every 13th row without a geometry. */
static void geoParquetRun(void)
{
    VantrelAnalysisResult* result = VantrelAnalysis_Execute(parquetRequest);
    CHECK(result != NULL);
    wchar_t* text = fetch(resultJson, result);
    CHECK(text && wcsstr(text, L"\"succeeded\":true") && wcsstr(text, L"\"backend\":\"DuckDB\""));
    free(text);
    VantrelAnalysisLayer* layer = VantrelAnalysis_MaterializeLayer(result, L"{\"skipInvalidGeometries\":true}");
    CHECK(layer != NULL);
    wchar_t* diagnostics = fetch(diagnosticsJson, layer);
    CHECK(diagnostics && wcsstr(diagnostics, L"\"materializedCount\":92,") &&
          wcsstr(diagnostics, L"\"sourceRowCount\":100,"));
    free(diagnostics);
    wchar_t* features = fetch(featuresJson, layer);
    CHECK(features && wcsstr(features, L"\"featureCount\":92,"));
    free(features);
    VantrelAnalysis_DestroyLayer(layer);
    VantrelAnalysis_DestroyResult(result);
}

static void nullHandlesAndLastError(void)
{
    wchar_t buffer[64];
    CHECK(VantrelAnalysis_JobCancel(NULL) == 0);
    CHECK(wcscmp(lastError(), L"Analysis job is null.") == 0);
    CHECK(VantrelAnalysis_JobIsFinished(NULL) == -1);
    CHECK(VantrelAnalysis_JobProgressJson(NULL, buffer, 64) == -1);
    CHECK(VantrelAnalysis_JobWait(NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Analysis job is null.") == 0);
    CHECK(VantrelAnalysis_ResultJson(NULL, buffer, 64) == -1);
    CHECK(wcscmp(lastError(), L"Analysis result is null.") == 0);
    CHECK(VantrelAnalysis_LayerPointer(NULL) == NULL);
    CHECK(wcscmp(lastError(), L"Analysis layer is null.") == 0);
    CHECK(VantrelAnalysis_LayerFeaturesJson(NULL, buffer, 64) == -1);
    CHECK(VantrelAnalysis_LayerDiagnosticsJson(NULL, buffer, 64) == -1);

    /* destroy functions and LastError keep the error */
    VantrelAnalysis_DestroyResult(NULL);
    VantrelAnalysis_DestroyJob(NULL);
    VantrelAnalysis_DestroyLayer(NULL);
    CHECK(wcscmp(lastError(), L"Analysis layer is null.") == 0);
    CHECK(wcscmp(lastError(), L"Analysis layer is null.") == 0);

    wchar_t small[8] = {0};
    small[5] = L'#';
    CHECK(VantrelAnalysis_LastError(small, 5) == (int)wcslen(L"Analysis layer is null."));
    CHECK(wcscmp(small, L"Anal") == 0 && small[5] == L'#');
    CHECK(VantrelAnalysis_LastError(NULL, 0) == (int)wcslen(L"Analysis layer is null."));

    /* options are read before the result is looked at */
    CHECK(VantrelAnalysis_MaterializeLayer(NULL, L"[") == NULL);
    CHECK(wcscmp(lastError(), L"Analysis materializer options must be a JSON object.") == 0);
    CHECK(VantrelAnalysis_MaterializeLayer(NULL, L"{}") == NULL);
    CHECK(wcscmp(lastError(), L"Analysis result is null.") == 0);

    /* success clears */
    CHECK(VantrelAnalysis_PlanJson(NULL, NULL, 0) > 0);
    CHECK(VantrelAnalysis_LastError(NULL, 0) == 0);
}

static void backgroundRun(void)
{
    VantrelAnalysisJob* job = VantrelAnalysis_Start(gpkgRequest);
    CHECK(job != NULL);
    wchar_t* progress = fetch(progressJson, job);
    CHECK(progress && wcsstr(progress, L"\"stage\":"));
    free(progress);
    int finished;
    while ((finished = VantrelAnalysis_JobIsFinished(job)) == 0)
        ;
    CHECK(finished == 1);
    progress = fetch(progressJson, job);
    CHECK(progress && wcsstr(progress, L"\"stage\":\"Completed\""));
    free(progress);
    CHECK(VantrelAnalysis_JobCancel(job) == 1); /* finished: no change */

    VantrelAnalysisResult* first = VantrelAnalysis_JobWait(job);
    VantrelAnalysisResult* second = VantrelAnalysis_JobWait(job);
    CHECK(first && second && first != second);
    VantrelAnalysis_DestroyJob(job); /* results outlive the job */
    wchar_t* a = fetch(resultJson, first);
    wchar_t* b = fetch(resultJson, second);
    CHECK(a && b && wcscmp(a, b) == 0 && wcsstr(a, L"\"succeeded\":true"));
    VantrelAnalysis_DestroyResult(first);
    free(a);
    free(b);
    VantrelAnalysis_DestroyResult(second);

    /* Destroying a job right after its start waits for it (the sanitizer sees a late write). */
    VantrelAnalysis_DestroyJob(VantrelAnalysis_Start(gpkgRequest));
    VantrelAnalysisJob* cancelled = VantrelAnalysis_Start(gpkgRequest);
    CHECK(VantrelAnalysis_JobCancel(cancelled) == 1);
    VantrelAnalysisResult* after = VantrelAnalysis_JobWait(cancelled);
    CHECK(after != NULL && VantrelAnalysis_JobIsFinished(cancelled) == 1);
    VantrelAnalysis_DestroyResult(after);
    VantrelAnalysis_DestroyJob(cancelled);

    CHECK(VantrelAnalysis_Start(L"nope") == NULL);
    CHECK(wcscmp(lastError(), L"Analysis request must be a JSON object.") == 0);
}

struct Progress {
    int calls;
    int lastPercent;
    int wrongUser;
};

static void onProgress(int percent, const wchar_t* message, void* user)
{
    struct Progress* p = user;
    if (!p || !message) {
        ++failures;
        return;
    }
    ++p->calls;
    p->lastPercent = percent;
}

static void changeDetection(void)
{
    VantrelAnalysisLayer* silent = VantrelAnalysis_RunChangeDetectionToMemory(changeRequest, NULL, NULL);
    CHECK(silent != NULL);
    wchar_t* diagnostics = fetch(diagnosticsJson, silent);
    CHECK(diagnostics && wcsstr(diagnostics, L"\"changedPixelCount\":12,") &&
          wcsstr(diagnostics, L"\"increasePixelCount\":12,") && wcsstr(diagnostics, L"\"sourceRowCount\":12,") &&
          wcsstr(diagnostics, L"\"width\":4") && wcsstr(diagnostics, L"\"height\":3,") &&
          wcsstr(diagnostics, L"\"polygonCount\":1,") && wcsstr(diagnostics, L"\"materializedCount\":1,"));
    free(diagnostics);
    wchar_t* features = fetch(featuresJson, silent);
    CHECK(features && wcsstr(features, L"\"featureCount\":1,"));
    free(features);
    CHECK(VantrelAnalysis_LayerPointer(silent) != NULL);
    VantrelAnalysis_DestroyLayer(silent);

    struct Progress progress = {0, -1, 0};
    VantrelAnalysisLayer* reported = VantrelAnalysis_RunChangeDetectionToMemory(changeRequest, onProgress, &progress);
    CHECK(reported != NULL);
    CHECK(progress.calls > 0 && progress.lastPercent == 100);
    VantrelAnalysis_DestroyLayer(reported);

    CHECK(VantrelAnalysis_RunChangeDetectionToMemory(L"{]", onProgress, &progress) == NULL);
    CHECK(wcscmp(lastError(), L"Change-detection request must be a JSON object.") == 0);
    CHECK(VantrelAnalysis_RunChangeDetectionToMemory(L"{}", NULL, NULL) == NULL);
    CHECK(wcslen(lastError()) > 0);
}

static void* jobLoop(void* argument)
{
    (void)argument;
    int bad = 0;
    for (int round = 0; round < 5; ++round) {
        VantrelAnalysisJob* job = VantrelAnalysis_Start(gpkgRequest);
        if (!job) {
            ++bad;
            continue;
        }
        wchar_t buffer[256];
        while (VantrelAnalysis_JobIsFinished(job) == 0)
            VantrelAnalysis_JobProgressJson(job, buffer, 256);
        VantrelAnalysisResult* result = VantrelAnalysis_JobWait(job);
        if (round % 2)
            VantrelAnalysis_DestroyJob(job);
        int length = VantrelAnalysis_ResultJson(result, NULL, 0);
        if (length <= 0)
            ++bad;
        VantrelAnalysis_DestroyResult(result);
        if (!(round % 2))
            VantrelAnalysis_DestroyJob(job);
    }
    /* each thread has its own last error */
    VantrelAnalysis_JobCancel(NULL);
    if (wcscmp(lastError(), L"Analysis job is null.") != 0)
        ++bad;
    return (void*)(size_t)bad;
}

static void threads(void)
{
    pthread_t workers[8];
    CHECK(VantrelAnalysis_PlanJson(L"{}", NULL, 0) > 0);
    for (int i = 0; i < 8; ++i)
        CHECK(pthread_create(&workers[i], NULL, jobLoop, NULL) == 0);
    for (int i = 0; i < 8; ++i) {
        void* bad = NULL;
        pthread_join(workers[i], &bad);
        CHECK(bad == NULL);
    }
    CHECK(VantrelAnalysis_LastError(NULL, 0) == 0);
}

int main(void)
{
    makeFixtures();
    planOnly();
    synchronousRun();
    geoParquetRun();
    nullHandlesAndLastError();
    backgroundRun();
    changeDetection();
    threads();
    removeFixtures();
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
