/*
 * Sample host of the window shell, in plain C: opens a main window with a map,
 * loads the file named on the command line (or the sample data beside the
 * program), and runs until the user closes the window.
 *
 *   vantrel-window-host [file]
 */
#define _POSIX_C_SOURCE 200809L

#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/VantrelWindow.h"
#include "examples/common/HostJsonText.h"

#include <limits.h>
#include <locale.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

/* The sample data set kept beside the program: <program folder>/data/sample.gpkg. */
static int samplePath(char* out, size_t capacity)
{
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return -1;
    program[length] = '\0';
    char* slash = strrchr(program, '/');
    if (!slash)
        return -1;
    *slash = '\0';
    const int written = snprintf(out, capacity, "%s/data/sample.gpkg", program);
    return written > 0 && (size_t)written < capacity ? 0 : -1;
}

/* A file name in the locale's encoding as the wide text the C functions take. */
static wchar_t* widen(const char* text)
{
    const size_t length = mbstowcs(NULL, text, 0);
    if (length == (size_t)-1)
        return NULL;
    wchar_t* wide = calloc(length + 1, sizeof(wchar_t));
    if (wide)
        mbstowcs(wide, text, length + 1);
    return wide;
}

/* The layer's "shapeType" in its information: 1 points, 3 lines, 5 areas, 0
 * none (a raster). */
static int layerShapeType(void* viewer)
{
    const int length = VantrelViewer_GetLayerInfoJson(viewer, 0, NULL, 0);
    if (length <= 0)
        return 0;
    wchar_t* info = calloc((size_t)length + 1, sizeof(wchar_t));
    int shapeType = 0;
    if (info) {
        VantrelViewer_GetLayerInfoJson(viewer, 0, info, length + 1);
        const wchar_t* at = wcsstr(info, L"\"shapeType\":");
        if (at)
            shapeType = (int)wcstol(at + wcslen(L"\"shapeType\":"), NULL, 10);
    }
    free(info);
    return shapeType;
}

/* The legend names the layer's own kind, with a swatch drawn from the members
 * the layer's style JSON also has ("fillColor", "lineColor", "pointColor",
 * ...); a raster shows itself and needs no swatch. */
static void showLegend(void* window, void* viewer)
{
    const int shapeType = layerShapeType(viewer);
    const wchar_t* label = shapeType == 1 ? L"Points" : shapeType == 3 ? L"Lines" : shapeType == 5 ? L"Areas" : NULL;
    if (!label) {
        VantrelWindow_SetLegendItemsJson(window, L"[{\"label\":\"Raster image\",\"shape\":\"none\"}]");
        return;
    }
    const int length = VantrelViewer_GetLayerStyleJson(viewer, 0, NULL, 0);
    if (length <= 0)
        return;
    wchar_t* style = calloc((size_t)length + 1, sizeof(wchar_t));
    const size_t capacity = (size_t)length + 128;
    wchar_t* items = calloc(capacity, sizeof(wchar_t));
    if (style && items) {
        VantrelViewer_GetLayerStyleJson(viewer, 0, style, length + 1);
        swprintf(items, capacity, L"[{\"label\":\"%ls\",\"shape\":\"%ls\",\"style\":%ls}]", label,
                 shapeType == 1 ? L"point" : L"area", style);
        VantrelWindow_SetLegendItemsJson(window, items);
    }
    free(style);
    free(items);
}

static long long infoNumber(const char* info, const char* key)
{
    const char* at = strstr(info, key);
    return at ? strtoll(at + strlen(key), NULL, 10) : 0;
}

/* Records read without a usable geometry are left off the map: say how many
 * of the records read, as a desktop GIS says what it discarded, and in the
 * globe host's words, so that both say the same of the same file. */
static void reportRecordsWithoutGeometry(void* window, const char* info, const char* file)
{
    const long long count = infoNumber(info, "\"recordsWithoutGeometry\":");
    if (count <= 0)
        return;
    /* The data source's count: the records read, with or without a geometry. */
    const long long featureCount = infoNumber(info, "\"featureCount\":");
    const long long records = featureCount > count ? featureCount : count;
    fprintf(stderr, "vantrel-window-host: %s: %lld of %lld records left out: no usable geometry\n", file, count,
            records);
    wchar_t line[128];
    swprintf(line, sizeof line / sizeof line[0], L"%lld of %lld records left out: no usable geometry", count,
             records);
    VantrelWindow_AppendLog(window, line);
}

/* A file that fails part way loads what could be read: say what stopped it,
 * on the console and in the log panel, with the records left out when
 * `withRecords`. Returns whether it did. */
static int reportReadError(void* window, void* viewer, const char* file, int withRecords)
{
    const int length = VantrelViewer_GetLayerInfoJson(viewer, 0, NULL, 0);
    if (length <= 0)
        return 0;
    wchar_t* info = calloc((size_t)length + 1, sizeof(wchar_t));
    const size_t capacity = 4 * (size_t)length + 8;
    char* text = malloc(capacity);
    char* error = malloc(capacity);
    int partial = 0;
    if (info && text && error) {
        VantrelViewer_GetLayerInfoJson(viewer, 0, info, length + 1);
        hostUtf8FromWide(info, text, capacity);
        hostJsonString(text, "readError", error, capacity);
        partial = error[0] != '\0';
        if (withRecords)
            reportRecordsWithoutGeometry(window, text, file);
    }
    if (partial) {
        fprintf(stderr, "vantrel-window-host: %s: read in part only: %s\n", file, error);
        wchar_t* wide = widen(error);
        VantrelWindow_AppendLog(window, L"Read in part only:");
        VantrelWindow_AppendLog(window, wide ? wide : L"(see the console: the error is not in the locale's encoding)");
        free(wide);
    }
    free(info);
    free(text);
    free(error);
    return partial;
}

/* The library says why a file did not load only on its warning log, on
 * stderr ("VantrelViewer_AddLayerFile: <reason>", or "... exception: <reason>"): the call's stderr is held
 * in a temporary file, passed on whole afterwards, and the reason taken from
 * it for the log panel; empty when the library said none. */
static bool addLayerFile(void* viewer, const wchar_t* path, char* reason, size_t capacity)
{
    static const char prefix[] = "VantrelViewer_AddLayerFile";
    reason[0] = '\0';
    fflush(stderr);
    FILE* held = tmpfile();
    const int saved = held ? dup(STDERR_FILENO) : -1;
    if (saved < 0 || dup2(fileno(held), STDERR_FILENO) < 0) {
        if (saved >= 0)
            close(saved);
        if (held)
            fclose(held);
        return VantrelViewer_AddLayerFile(viewer, path);
    }
    const bool added = VantrelViewer_AddLayerFile(viewer, path);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    rewind(held);
    char line[4096];
    while (fgets(line, sizeof line, held)) {
        fputs(line, stderr);
        const char* after = strncmp(line, prefix, sizeof prefix - 1) == 0 ? strstr(line, ": ") : NULL;
        if (after) {
            snprintf(reason, capacity, "%s", after + 2);
            reason[strcspn(reason, "\n")] = '\0';
        }
    }
    fflush(stderr);
    fclose(held);
    return added;
}

static void pause5ms(void)
{
    const struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, NULL);
}

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    char sample[PATH_MAX];
    const char* file = argc > 1 ? argv[1] : (samplePath(sample, sizeof sample) == 0 ? sample : NULL);
    wchar_t* path = file ? widen(file) : NULL;
    if (!path) {
        fprintf(stderr, "vantrel-window-host: no file to open\n");
        return 2;
    }

    void* window = VantrelWindow_Create(1200, 760, L"Vantrel Window Host");
    void* viewer = window ? VantrelWindow_SetCentralViewer(window) : NULL;
    if (!viewer) {
        fprintf(stderr, "vantrel-window-host: cannot create the window (is there a display?)\n");
        VantrelWindow_Destroy(window);
        free(path);
        return 1;
    }
    VantrelWindow_AddNavigationToolbar(window, viewer);
    VantrelWindow_AddLayerPanel(window, viewer, 1 | 2);
    VantrelWindow_AddLegendPanel(window, L"Legend");
    VantrelWindow_AddLogPanel(window, L"Log");

    /* The window shows at once, saying what it loads: a large file takes a
     * while, and a blank screen says nothing. */
    printf("Loading %s ...\n", file);
    fflush(stdout);
    VantrelWindow_AppendLog(window, L"Loading:");
    VantrelWindow_AppendLog(window, path);
    VantrelWindow_SetStatusText(window, L"Loading ...");
    VantrelWindow_Show(window);
    VantrelViewer_ProcessEvents();

    int status = 0;
    int partial = 0;
    char reason[4096];
    if (addLayerFile(viewer, path, reason, sizeof reason)) {
        VantrelWindow_AppendLog(window, L"Loaded:");
        VantrelWindow_AppendLog(window, path);
        showLegend(window, viewer);
        partial = reportReadError(window, viewer, file, 1);
        VantrelWindow_SetStatusText(window, partial ? L"Read in part" : L"Ready");
    } else {
        /* The library has said why on the console; a host says it only when
         * the library did not. */
        if (!reason[0])
            fprintf(stderr, "vantrel-window-host: cannot load %s\n", file);
        VantrelWindow_AppendLog(window, L"Load failed:");
        VantrelWindow_AppendLog(window, path);
        wchar_t* why = reason[0] ? widen(reason) : NULL;
        if (why)
            VantrelWindow_AppendLog(window, why);
        free(why);
        VantrelWindow_SetStatusText(window, L"Load failed");
        status = 1;
    }

    /* The view may have been fitted before the window was laid out; fit it
     * again now that it has its final size, as the "Full Extent" button would. */
    VantrelViewer_ProcessEvents();
    if (status == 0)
        VantrelViewer_FullExtent(viewer);

    /* No Qt loop of our own: pump the library's events until the user closes
     * the window. A read that fails only when drawing (a record whose geometry
     * is cut) is said once, as the globe host says it after its load. */
    for (unsigned ticks = 1; VantrelWindow_IsVisible(window); ++ticks) {
        VantrelViewer_ProcessEvents();
        pause5ms();
        if (status == 0 && !partial && ticks % 200 == 0 && reportReadError(window, viewer, file, 0)) {
            partial = 1;
            VantrelWindow_SetStatusText(window, L"Read in part");
        }
    }

    VantrelWindow_Destroy(window);
    VantrelViewer_ShutdownApplication();
    free(path);
    return status;
}
