/*
 * Sample host of the globe, in plain C: makes its own X11 window, embeds a
 * globe in it through the VantrelGlobe_* functions, loads what the command
 * line names (or the sample data beside the program) as layer jobs, and pumps
 * the globe and polls its events until the window is closed.
 *
 *   vantrel-globe-host                 the sample: local imagery and terrain
 *                                      of the Earth, the 2D sample's layers
 *   vantrel-globe-host file ...        vector files draped, rasters as
 *                                      imagery, a DEM as terrain, on a
 *                                      plain globe
 *
 * VANTREL_GLOBE_TILES=<url with {z}, {x}, {y}> takes imagery from an XYZ tile
 * server instead of the local imagery, also under files.
 */
#define _XOPEN_SOURCE 700

#include "globe/interop/VantrelGlobe.h"
#include "examples/common/HostJsonText.h"
#include "examples/globe-host/LayerCentre.h"
#include "examples/globe-host/SimplifyAdvice.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <errno.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define PROGRAM "vantrel-globe-host"
#define TITLE "Vantrel Globe Host"
#define JOB_TIMEOUT_SECONDS 600.0
/* Coordinates of a vector layer the globe loads whole. */
#define COMPLETE_LOAD_COORDINATES 300000
/* Layers of one vector file that are loaded (one globe layer each). */
#define MAX_SOURCE_LAYERS 16

typedef struct Host {
    Display* display;
    Window window;
    Atom deleteWindow;
    int width;
    int height;
    int closed;
    uint64_t globe;
    int layers;             /* layer ids handed out: "layer-<nnn>" */
    char shown[512];        /* what the title names */
    double started;
    int firstFrame;
    char tilesFile[PATH_MAX];
    const char* job;        /* what the job waited for loads */
    char jobError[8192];    /* "job <status>: <error>" of the last job that did not complete */
    int vectors;            /* vector layers loaded */
    int imagery;            /* imagery layers loaded */
    int dem;                /* whether a DEM is loaded, with its height range: */
    double demMinimum;
    double demMaximum;
    char framed[64];        /* the layer framed at the end, loaded from: */
    char framedPath[PATH_MAX];
    int framedLayer;        /* its vector layer, -1 for a raster */
    int failures;           /* loads that failed: the exit code is 1 */
} Host;

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void pause5ms(void)
{
    const struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, NULL);
}

static const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static void lastError(char* text, size_t capacity)
{
    uint32_t required = 0;
    text[0] = '\0';
    if (VantrelGlobe_GetLastError(text, (uint32_t)capacity, &required) != 0)
        text[0] = '\0';
}

/* The globe's last error, printed with what failed. */
static int failed(const char* what)
{
    char text[2048];
    lastError(text, sizeof text);
    fprintf(stderr, PROGRAM ": %s: %s\n", what, text[0] ? text : "failed");
    return -1;
}

/* Writes text as a JSON string (quotes included); 0 when it fits. */
static int jsonQuote(const char* text, char* out, size_t capacity)
{
    size_t n = 0;
    if (capacity < 3)
        return -1;
    out[n++] = '"';
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
        if (n + 8 >= capacity)
            return -1;
        if (*c == '"' || *c == '\\') {
            out[n++] = '\\';
            out[n++] = (char)*c;
        } else if (*c < 0x20) {
            n += (size_t)snprintf(out + n, capacity - n, "\\u%04x", *c);
        } else {
            out[n++] = (char)*c;
        }
    }
    out[n++] = '"';
    out[n] = '\0';
    return 0;
}

/* A document read by a size query and then a buffer; the caller frees it. */
static char* takeEvent(uint64_t globe)
{
    uint32_t required = 0;
    if (VantrelGlobe_PollEvent(globe, NULL, 0, &required) != -4)
        return NULL;
    char* text = malloc(required);
    if (text && VantrelGlobe_PollEvent(globe, text, required, &required) != 0) {
        free(text);
        return NULL;
    }
    return text;
}

/* The state of a layer, read the same way; the caller frees it. */
static char* takeLayerState(uint64_t globe, const char* id)
{
    uint32_t required = 0;
    if (VantrelGlobe_GetLayerState(globe, id, NULL, 0, &required) != -4)
        return NULL;
    char* text = malloc(required);
    if (text && VantrelGlobe_GetLayerState(globe, id, text, required, &required) != 0) {
        free(text);
        return NULL;
    }
    return text;
}

/* The number under "key" in a layer state's statistics; `fallback` when
 * there is none. */
static double layerStatistic(const char* state, const char* key, double fallback)
{
    char pattern[64];
    snprintf(pattern, sizeof pattern, "\"%s\":", key);
    const char* statistics = strstr(state, "\"statistics\":");
    const char* at = statistics ? strstr(statistics, pattern) : NULL;
    return at ? strtod(at + strlen(pattern), NULL) : fallback;
}

static void printAttribution(Host* host)
{
    char text[4096] = "";
    uint32_t required = 0;
    if (VantrelGlobe_GetAttribution(host->globe, text, sizeof text, &required) != 0)
        text[0] = '\0';
    printf("Attribution: %s\n", text[0] ? text : "(none reported: local data)");
    fflush(stdout);
}

/* Handles one globe event; a job's outcome goes to *jobStatus when it is the
 * job waited for (1 completed, -1 otherwise). */
static void handleEvent(Host* host, const char* event, uint64_t job, int* jobStatus)
{
    char type[64];
    hostJsonString(event, "type", type, sizeof type);
    if (strcmp(type, "renderReady") == 0 && !host->firstFrame) {
        host->firstFrame = 1;
        printf("First frame after %.2f s\n", seconds() - host->started);
        fflush(stdout);
    } else if (strcmp(type, "closeRequested") == 0) {
        host->closed = 1;
    } else if (strcmp(type, "error") == 0) {
        char message[4096];
        hostJsonString(event, "message", message, sizeof message);
        fprintf(stderr, PROGRAM ": globe: %s\n", message);
    } else if (strcmp(type, "jobFinished") == 0 && job != 0) {
        char id[32], status[32];
        hostJsonString(event, "jobId", id, sizeof id);
        hostJsonString(event, "status", status, sizeof status);
        if (strtoull(id, NULL, 10) == job) {
            if (strcmp(status, "completed") == 0) {
                *jobStatus = 1;
            } else {
                char error[sizeof host->jobError - 64];
                hostJsonString(event, "error", error, sizeof error);
                snprintf(host->jobError, sizeof host->jobError, "job %s: %s", status,
                         error[0] ? error : "no error text");
                *jobStatus = -1;
            }
        }
    }
    fflush(stdout);
}

/* The host's own X events, the globe's Qt events, then the globe's events. */
static void pump(Host* host, uint64_t job, int* jobStatus)
{
    while (XPending(host->display)) {
        XEvent event;
        XNextEvent(host->display, &event);
        if (event.type == ConfigureNotify
            && (event.xconfigure.width != host->width || event.xconfigure.height != host->height)) {
            host->width = event.xconfigure.width;
            host->height = event.xconfigure.height;
            if (host->globe)
                VantrelGlobe_Resize(host->globe, host->width, host->height);
        } else if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == host->deleteWindow) {
            host->closed = 1;
        }
    }
    VantrelGlobe_ProcessEvents();
    char* event;
    while (host->globe && (event = takeEvent(host->globe)) != NULL) {
        handleEvent(host, event, job, jobStatus);
        free(event);
    }
}

typedef VantrelGlobeStatus (*LoadFunction)(uint64_t, const char*, uint64_t*);

/* Queues a layer job of `request` (a JSON object whose "id" is given here)
 * and pumps until it finishes. A job that does not complete, or that the
 * globe refuses at once (-2), leaves its error in host->jobError; `report`
 * prints it whole. */
static int runJob(Host* host, LoadFunction load, const char* what, const char* id, const char* request, int report)
{
    char text[8192];
    uint64_t job = 0;
    int status = 0;
    host->jobError[0] = '\0';
    if (snprintf(text, sizeof text, "{\"id\":\"%s\",%s}", id, request) >= (int)sizeof text) {
        fprintf(stderr, PROGRAM ": %s: path too long\n", what);
        return -1;
    }
    if (load(host->globe, text, &job) != 0) {
        lastError(host->jobError, sizeof host->jobError);
        if (report)
            fprintf(stderr, PROGRAM ": %s: %s\n", what, host->jobError[0] ? host->jobError : "refused");
        return -2;
    }
    host->job = what;
    const double end = seconds() + JOB_TIMEOUT_SECONDS;
    while (status == 0 && !host->closed && seconds() < end) {
        pump(host, job, &status);
        if (status == 0)
            pause5ms();
    }
    if (status == 1)
        return 0;
    if (status == 0) {
        VantrelGlobe_CancelJob(host->globe, job);
        snprintf(host->jobError, sizeof host->jobError, "%s", host->closed ? "closed" : "timed out");
    }
    if (report)
        fprintf(stderr, PROGRAM ": %s: %s\n", what, host->jobError);
    return -1;
}

static void nextLayerId(Host* host, char* id, size_t capacity)
{
    /* Rasters are drawn in id order: zero-padded ids keep the load order. */
    snprintf(id, capacity, "layer-%03d", ++host->layers);
}

/* Whether a job's error is the polygon fill's refusal of what it cannot
 * fill: too far from a feature's centre, too much detail, too many vertices
 * for one layer. Such a layer still draws as outlines. */
static int fillRefused(const char* error)
{
    static const char* const refusals[] = {
        "Polygon fill supports extents within",
        "Polygon is too large for local fill.",
        "Polygon fill detail limit exceeded.",
        "Layer fill exceeds the ",
    };
    for (size_t i = 0; i < sizeof refusals / sizeof refusals[0]; ++i) {
        if (strstr(error, refusals[i]))
            return 1;
    }
    return 0;
}

/* The globe's guard refuses a path where GDAL would block on a FIFO, socket
 * or device (at the name, beside it, in a folder): its reason, the last line
 * of the job's error, names the file in the way. NULL for other errors. */
static const char* guardRefusal(const char* error)
{
    if (!strstr(error, "FIFO, socket or device"))
        return NULL;
    const char* line = strrchr(error, '\n');
    return line ? line + 1 : error;
}

/* Records without a geometry the globe can place (a CSV row whose longitude
 * is not a number, a line of one vertex) are left out: say how many, in the
 * window host's words, so that both say the same of the same file. */
static void reportSkipped(Host* host, const char* path, const char* id)
{
    char* state = takeLayerState(host->globe, id);
    if (!state)
        return;
    const double skipped = layerStatistic(state, "skipped", 0.0);
    if (skipped > 0)
        printf("%s: %.0f of %.0f records left out: no usable geometry\n", path, skipped,
               layerStatistic(state, "features", skipped));
    free(state);
}

/* Polygons that the fill cannot take stay outlines in a filled layer. */
static void reportOutlines(Host* host, const char* id)
{
    char* state = takeLayerState(host->globe, id);
    if (!state)
        return;
    const double outlines = layerStatistic(state, "outlineOnly", 0.0);
    if (outlines > 0)
        printf("%.0f of %.0f polygons drawn as outlines: beyond the fill's extent or detail limit\n", outlines,
               layerStatistic(state, "features", outlines));
    free(state);
}

/* A file that fails part way loads what could be read: say what stopped it. */
static void reportReadError(Host* host, const char* path, const char* id)
{
    char* state = takeLayerState(host->globe, id);
    if (!state)
        return;
    char error[1024];
    hostJsonString(state, "readError", error, sizeof error);
    if (error[0])
        fprintf(stderr, PROGRAM ": %s: read in part only: %s\n", path, error);
    free(state);
}

/* A layer past the globe's complete load: the limit, and a copy that loads. */
static void reportTooLarge(const char* path, int sourceLayer, int lonLat)
{
    char command[6 * PATH_MAX];
    long long coordinates = 0;
    int collections = 0;
    const int advice = simplifyAdvice(path, sourceLayer, lonLat, COMPLETE_LOAD_COORDINATES, command, sizeof command,
                                      &coordinates, &collections);
    fprintf(stderr, PROGRAM ": %s: layer %d has ", path, sourceLayer);
    if (coordinates > 0)
        fprintf(stderr, "%lld coordinates, ", coordinates);
    if (advice == 3) {
        fprintf(stderr, "more than the 300,000 the globe loads in one layer, and one of its parts alone has more: "
                        "no smaller area or simplified copy brings it under the limit\n");
        return;
    }
    if (advice == 2) {
        /* An area selects whole features: one of many parts is split first. */
        fprintf(stderr, "more than the 300,000 the globe loads in one layer, in features of many parts, and no "
                        "simplified copy of it or of its parts fits: split them into features and show a smaller "
                        "area of the copy: %s\n",
                command);
        return;
    }
    if (advice == 4) {
        fprintf(stderr, "more than the 300,000 the globe loads in one layer, in features of many parts, and no "
                        "simplified copy of it or of its parts fits: split them into features (%s), then show a "
                        "smaller area of the copy (ogr2ogr -spat)\n",
                command);
        return;
    }
    fprintf(stderr, "more than the 300,000 the globe loads in one layer: show a smaller area of it (ogr2ogr -spat)");
    if (advice == 0)
        fprintf(stderr, ", or a simplified copy: %s\n", command);
    else if (advice == 1)
        fputs("; simplifying does not bring it under the limit\n", stderr);
    else
        fputs(", or a simplified copy (ogr2ogr -simplify, with a tolerance in the layer's units)\n", stderr);
}

/* What became of a vector load: loaded; failed or refused, and said so; or
 * not opened as a vector, or without a coordinate system, which the caller
 * settles (the error is in host->jobError). */
typedef enum VectorLoad { VectorLoaded, VectorFailed, VectorRefused, VectorNotOpened, VectorWithoutCrs } VectorLoad;

/* Loads one layer of a vector file as layer `id`, draped and filled in a
 * colour that stands out, or as outlines when the fill refuses it. `lonLat`
 * reads a file without a coordinate system as longitude and latitude on
 * WGS 84. */
static VectorLoad loadVector(Host* host, const char* path, int sourceLayer, int lonLat, const char* colour,
                             const char* id)
{
    char quoted[3 * PATH_MAX], request[4 * PATH_MAX];
    if (jsonQuote(path, quoted, sizeof quoted) != 0)
        return VectorFailed;
    const char* format = "\"path\":%s,\"sourceLayer\":%d%s,\"style\":{\"baseColor\":\"%s\",\"fill\":%s}";
    const char* crs = lonLat ? ",\"sourceCrs\":\"EPSG:4326\"" : "";
    snprintf(request, sizeof request, format, quoted, sourceLayer, crs, colour, "true");
    int filled = 1;
    const int status = runJob(host, VantrelGlobe_LoadVector, path, id, request, 0);
    if (status != 0) {
        const char* refusal = guardRefusal(host->jobError);
        if (status == -2 || refusal) {
            fprintf(stderr, PROGRAM ": %s: %s\n", path, refusal ? refusal : host->jobError);
            return VectorRefused;
        }
        if (strstr(host->jobError, "Could not open vector source: ") || strstr(host->jobError, "No vector layer found."))
            return VectorNotOpened;
        if (strstr(host->jobError, "Vector has no coordinate system"))
            return VectorWithoutCrs;
        if (strstr(host->jobError, "Vector exceeds complete-load budget")) {
            /* The streaming the globe's text advises has no C function. */
            reportTooLarge(path, sourceLayer, lonLat);
            return VectorFailed;
        }
        if (!fillRefused(host->jobError)) {
            fprintf(stderr, PROGRAM ": %s: %s\n", path, host->jobError);
            return VectorFailed;
        }
        printf("%s: layer %d drawn as outlines, the globe cannot fill it: %s\n", path, sourceLayer,
               strstr(host->jobError, ": ") + 2);
        snprintf(request, sizeof request, format, quoted, sourceLayer, crs, colour, "false");
        if (runJob(host, VantrelGlobe_LoadVector, path, id, request, 1) != 0)
            return VectorFailed;
        filled = 0;
    }
    printf("Loaded: %s, layer %d%s\n", path, sourceLayer, filled ? "" : " (outlines)");
    reportReadError(host, path, id);
    reportSkipped(host, path, id);
    if (filled)
        reportOutlines(host, id);
    fflush(stdout);
    ++host->vectors;
    return VectorLoaded;
}

/* A DEM under imagery is shaded only; alone it is coloured over its own
 * height range, so that its relief shows. */
static int styleTerrain(Host* host)
{
    if (!host->dem)
        return 0;
    const int coloured = host->imagery == 0;
    const double low = host->demMinimum;
    const double high = host->demMaximum > low ? host->demMaximum : low + 1.0;
    if (VantrelGlobe_SetDemStyle(host->globe, coloured, coloured ? low : 0.0, coloured ? high : 1.0) != 0)
        return failed("terrain colours");
    return 0;
}

static int loadRaster(Host* host, LoadFunction load, const char* path, const char* extra, const char* id)
{
    char quoted[3 * PATH_MAX], request[4 * PATH_MAX];
    if (jsonQuote(path, quoted, sizeof quoted) != 0)
        return -1;
    snprintf(request, sizeof request, "\"path\":%s%s", quoted, extra);
    if (runJob(host, load, path, id, request, 1) != 0)
        return -1;
    printf("Loaded: %s (%s)\n", path, load == VantrelGlobe_LoadDem ? "terrain" : "imagery");
    fflush(stdout);
    reportReadError(host, path, id);
    if (load == VantrelGlobe_LoadRaster)
        ++host->imagery;
    return styleTerrain(host);
}

/* A DEM as the globe's terrain. */
static int loadTerrain(Host* host, const char* path, const char* id)
{
    char* state = NULL;
    if (loadRaster(host, VantrelGlobe_LoadDem, path, "", id) != 0 || !(state = takeLayerState(host->globe, id)))
        return -1;
    host->dem = 1;
    host->demMinimum = layerStatistic(state, "minimum", 0.0);
    host->demMaximum = layerStatistic(state, "maximum", 1.0);
    free(state);
    return styleTerrain(host);
}

/* <program folder>/data/<name>. */
static int dataPath(char* out, size_t capacity, const char* name)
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
    const int written = snprintf(out, capacity, "%s/data/%s", program, name);
    return written > 0 && (size_t)written < capacity ? 0 : -1;
}

/* Writes a GDAL description of the XYZ server of `urlTemplate` ({z}, {x},
 * {y}) in web Mercator, which the globe reads as a raster tile by tile. */
static int writeTileDescription(Host* host, const char* urlTemplate)
{
    char url[4096];
    size_t n = 0;
    for (const char* c = urlTemplate; *c; ++c) {
        const char* put = NULL;
        char one[2] = {*c, '\0'};
        if (c[0] == '{' && strchr("zxy", c[1]) && c[1] && c[2] == '}') {
            static const char* names[] = {"${z}", "${x}", "${y}"};
            put = names[strchr("zxy", c[1]) - "zxy"];
            c += 2;
        } else if (*c == '&') {
            put = "&amp;";
        } else if (*c == '<') {
            put = "&lt;";
        } else if (*c == '>') {
            put = "&gt;";
        } else {
            put = one;
        }
        const size_t length = strlen(put);
        if (n + length + 1 >= sizeof url) {
            fprintf(stderr, PROGRAM ": VANTREL_GLOBE_TILES is too long\n");
            return -1;
        }
        memcpy(url + n, put, length);
        n += length;
    }
    url[n] = '\0';
    if (!strstr(url, "${z}") || !strstr(url, "${x}") || !strstr(url, "${y}")) {
        fprintf(stderr, PROGRAM ": VANTREL_GLOBE_TILES needs {z}, {x} and {y}: %s\n", urlTemplate);
        return -1;
    }
    const char* tmp = getenv("TMPDIR");
    snprintf(host->tilesFile, sizeof host->tilesFile, "%s/" PROGRAM "-tiles-XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
    const int fd = mkstemp(host->tilesFile);
    FILE* out = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (!out) {
        perror(PROGRAM ": tile description");
        host->tilesFile[0] = '\0';
        return -1;
    }
    /* Missing tiles (404) are empty, not failures: servers cover what they have. */
    fprintf(out,
            "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>%s</ServerUrl></Service>"
            "<DataWindow><UpperLeftX>-20037508.34</UpperLeftX><UpperLeftY>20037508.34</UpperLeftY>"
            "<LowerRightX>20037508.34</LowerRightX><LowerRightY>-20037508.34</LowerRightY>"
            "<TileLevel>18</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY>"
            "<YOrigin>top</YOrigin></DataWindow><Projection>EPSG:3857</Projection>"
            "<BlockSizeX>256</BlockSizeX><BlockSizeY>256</BlockSizeY><BandsCount>3</BandsCount>"
            "<ZeroBlockHttpCodes>204,404</ZeroBlockHttpCodes></GDAL_WMS>\n",
            url);
    return fclose(out) == 0 ? 0 : -1;
}

/* Imagery: the XYZ server of VANTREL_GLOBE_TILES when set, else the local
 * world imagery of the sample. */
static int loadImagery(Host* host)
{
    char id[64], path[PATH_MAX];
    const char* tiles = getenv("VANTREL_GLOBE_TILES");
    if (tiles && tiles[0]) {
        if (writeTileDescription(host, tiles) != 0)
            return -1;
        printf("Imagery: XYZ tiles from %s\n", tiles);
        nextLayerId(host, id, sizeof id);
        return loadRaster(host, VantrelGlobe_LoadRaster, host->tilesFile, "", id);
    }
    if (dataPath(path, sizeof path, "imagery.tif") != 0)
        return -1;
    printf("Imagery: %s\n", path);
    nextLayerId(host, id, sizeof id);
    return loadRaster(host, VantrelGlobe_LoadRaster, path, "", id);
}

static void setTitle(Host* host)
{
    char title[768];
    snprintf(title, sizeof title, "%s - %s", TITLE, host->shown);
    XStoreName(host->display, host->window, title);
    /* UTF-8 file names need _NET_WM_NAME; WM_NAME is for older window managers. */
    XChangeProperty(host->display, host->window, XInternAtom(host->display, "_NET_WM_NAME", False),
                    XInternAtom(host->display, "UTF8_STRING", False), 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
    XFlush(host->display);
    printf("Showing: %s\n", host->shown);
    fflush(stdout);
}

/* The sample: the Earth's local imagery and terrain, the 2D sample's three
 * layers draped, the camera on the whole disc over the sample's site. */
static int showSample(Host* host)
{
    char dem[PATH_MAX], sample[PATH_MAX], id[64];
    if (dataPath(dem, sizeof dem, "dem.tif") != 0 || dataPath(sample, sizeof sample, "sample.gpkg") != 0)
        return -1;
    if (loadImagery(host) != 0)
        return -1;
    nextLayerId(host, id, sizeof id);
    if (loadTerrain(host, dem, id) != 0)
        return -1;
    /* areas, roads and wells, each its own layer, in one colour. */
    for (int layer = 0; layer < 3; ++layer) {
        nextLayerId(host, id, sizeof id);
        if (loadVector(host, sample, layer, 0, "#ff00ff", id) != VectorLoaded)
            return -1;
    }
    return 0;
}

typedef enum RasterKind { RasterUnknown, RasterImagery, RasterDem } RasterKind;

/* GeoJSON and TopoJSON define their coordinates as longitude and latitude on
 * WGS 84; GDAL reports no coordinate system for TopoJSON. */
static int lonLatFormat(GDALDatasetH dataset)
{
    const char* driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    return strcmp(driver, "GeoJSON") == 0 || strcmp(driver, "TopoJSON") == 0 || strcmp(driver, "GeoJSONSeq") == 0;
}

/* The vector layer count of a file GDAL opens as a vector (0 otherwise);
 * lonLat[i] whether layer i is read as longitude and latitude. */
static int vectorLayers(const char* path, int lonLat[MAX_SOURCE_LAYERS])
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, NULL, NULL, NULL);
    const int layers = dataset ? GDALDatasetGetLayerCount(dataset) : 0;
    for (int i = 0; i < layers && i < MAX_SOURCE_LAYERS; ++i)
        lonLat[i] = lonLatFormat(dataset) && !OGR_L_GetSpatialRef(GDALDatasetGetLayer(dataset, i));
    if (dataset)
        GDALClose(dataset);
    CPLPopErrorHandler();
    return layers;
}

/* What a raster is: a single band of other than bytes is elevation. */
static RasterKind rasterKind(const char* path)
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, NULL, NULL, NULL);
    const int bands = dataset ? GDALGetRasterCount(dataset) : 0;
    const GDALDataType type = bands > 0 ? GDALGetRasterDataType(GDALGetRasterBand(dataset, 1)) : GDT_Unknown;
    if (dataset)
        GDALClose(dataset);
    CPLPopErrorHandler();
    if (bands == 1 && type != GDT_Byte)
        return RasterDem;
    return bands > 0 ? RasterImagery : RasterUnknown;
}

/* Whether a driver takes the file for a vector file (1), and for one that
 * is a raster too (2); 0 when none does. Nothing is read past what tells the
 * format. */
static int vectorFormat(const char* path)
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDriverH driver = GDALIdentifyDriverEx(path, GDAL_OF_VECTOR, NULL, NULL);
    const char* raster = driver ? GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, NULL) : NULL;
    CPLPopErrorHandler();
    if (!driver)
        return 0;
    return raster && strcmp(raster, "YES") == 0 ? 2 : 1;
}

/* Files named on the command line must be files (or folders, which some
 * formats are): opening a FIFO or a device would wait for ever. */
static int checkFiles(int count, char** files)
{
    for (int i = 0; i < count; ++i) {
        struct stat status;
        if (stat(files[i], &status) != 0) {
            fprintf(stderr, PROGRAM ": %s: %s\n", files[i], strerror(errno));
            return -1;
        }
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            fprintf(stderr, PROGRAM ": %s: not a regular file\n", files[i]);
            return -1;
        }
    }
    return 0;
}

/* The camera distance, metres, at which the globe seen straight down fills
 * the window's shorter side (the view is 45 degrees high). */
static double fillingDistance(const Host* host)
{
    const double radius = 6378137.0;
    const double aspect = host->height > 0 ? (double)host->width / host->height : 1.0;
    const double tangent = 0.97 * tan(22.5 * M_PI / 180.0) * (aspect < 1.0 ? aspect : 1.0);
    return radius * (sqrt(1.0 + tangent * tangent) / tangent - 1.0);
}

/* Frames a layer. The globe frames a layer from its extent, which leaves
 * a world-wide one as a small disc far away: such a layer is shown with the
 * globe filling the window instead. */
static int frameLayer(Host* host, const char* id)
{
    VantrelGlobeCamera camera;
    memset(&camera, 0, sizeof camera);
    camera.structSize = sizeof camera;
    camera.abiVersion = 1;
    if (VantrelGlobe_FocusLayer(host->globe, id) != 0 || VantrelGlobe_GetCamera(host->globe, &camera) != 0)
        return failed("framing");
    const double filling = fillingDistance(host);
    if (camera.distanceMetres <= filling)
        return 0;
    camera.distanceMetres = filling;
    camera.targetHeightMetres = 0.0;
    camera.pitchDegrees = 0.0;
    /* The globe aims at the mean direction of the layer's points, which for
     * world-wide data lands near a pole: aim where most of it lies, within
     * the latitudes a camera may look at. */
    double longitude, latitude;
    if (layerCentre(host->framedPath, host->framedLayer, &longitude, &latitude) == 0) {
        camera.longitude = longitude;
        camera.latitude = fmax(-85.0, fmin(85.0, latitude));
    }
    if (VantrelGlobe_SetCamera(host->globe, &camera) != 0)
        return failed("framing");
    return 0;
}

/* The layer the camera is framed on at the end. */
static void frameLater(Host* host, const char* id, const char* path, int layer)
{
    snprintf(host->framed, sizeof host->framed, "%s", id);
    snprintf(host->framedPath, sizeof host->framedPath, "%s", path);
    host->framedLayer = layer;
}

/* Prints a job's error on one line: GDAL's reason follows the globe's own
 * on a line of its own. */
static void printOneLine(const char* path, const char* error)
{
    fprintf(stderr, PROGRAM ": %s: ", path);
    for (const char* c = error; *c; ++c) {
        if (*c == '\n')
            fputs(": ", stderr);
        else
            fputc(*c, stderr);
    }
    fputc('\n', stderr);
}

/* A file that the globe did not open as a vector: imagery or a DEM. A file
 * of a vector format that would not open (a damaged GeoPackage, say) is not
 * tried as a raster unless its format holds rasters too: the globe's reason
 * is the one to say. */
static void showRaster(Host* host, const char* path, const char* id)
{
    const int unopened = strstr(host->jobError, "Could not open vector source: ") != NULL;
    const int format = unopened ? vectorFormat(path) : 0;
    const RasterKind kind = format == 1 ? RasterUnknown : rasterKind(path);
    if (kind == RasterUnknown) {
        if (format)
            printOneLine(path, host->jobError);
        else
            fprintf(stderr, PROGRAM ": %s: neither a vector file nor a raster that GDAL can open\n", path);
        ++host->failures;
    } else if (kind == RasterDem ? loadTerrain(host, path, id) != 0
                                 : loadRaster(host, VantrelGlobe_LoadRaster, path, "", id) != 0) {
        ++host->failures;
    } else {
        frameLater(host, id, path, -1);
    }
}

/* Takes note of a vector layer's outcome (loadVector has said what it could
 * not settle); 1 when the file's further layers would be refused too. */
static int settleVector(Host* host, VectorLoad outcome, const char* path, int layer, const char* id)
{
    if (outcome == VectorLoaded) {
        frameLater(host, id, path, layer);
        return 0;
    }
    if (outcome == VectorNotOpened || outcome == VectorWithoutCrs)
        fprintf(stderr, PROGRAM ": %s: %s\n", path, host->jobError);
    ++host->failures;
    return outcome == VectorRefused;
}

/* One file of the command line. The globe is asked first, with the file's
 * first vector layer: its guard refuses a file that would block GDAL's open
 * (a FIFO, socket or device at the name, beside it or in a folder) before
 * anything opens it. Only after that does GDAL, here, count the layers or
 * tell a DEM from imagery. */
static void showFileLayers(Host* host, const char* path, const char* colour)
{
    char id[64];
    int lonLat[MAX_SOURCE_LAYERS] = {0};
    nextLayerId(host, id, sizeof id);
    VectorLoad outcome = loadVector(host, path, 0, 0, colour, id);
    if (outcome == VectorNotOpened) {
        showRaster(host, path, id);
        return;
    }
    if (outcome == VectorRefused) {
        ++host->failures;
        return;
    }
    const int layers = vectorLayers(path, lonLat);
    if (outcome == VectorWithoutCrs && lonLat[0])
        outcome = loadVector(host, path, 0, 1, colour, id);
    if (settleVector(host, outcome, path, 0, id))
        return;
    if (layers > MAX_SOURCE_LAYERS)
        printf("%s: the first %d of its %d layers\n", path, MAX_SOURCE_LAYERS, layers);
    for (int layer = 1; layer < layers && layer < MAX_SOURCE_LAYERS && !host->closed; ++layer) {
        nextLayerId(host, id, sizeof id);
        if (settleVector(host, loadVector(host, path, layer, lonLat[layer], colour, id), path, layer, id))
            return;
    }
}

static void showFile(Host* host, const char* path, const char* colour)
{
    showFileLayers(host, path, colour);
    /* GDAL's reads of a refused file here (its advice, its layer count) are
     * freed, but the heap keeps their pages unless asked to give them back. */
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

/* Files named on the command line, on a plain globe (or over the imagery of
 * VANTREL_GLOBE_TILES); the camera is framed on the last one loaded. A file
 * that fails is reported and the rest are shown. */
static void showFiles(Host* host, int count, char** files)
{
    const char* tiles = getenv("VANTREL_GLOBE_TILES");
    if (tiles && tiles[0] && loadImagery(host) != 0)
        ++host->failures;
    /* Each file its own colour, so that one does not hide another. */
    static const char* const palette[] = {"#ffd400", "#00e5ff", "#ff4081", "#76ff03", "#ff9100", "#b388ff"};
    const size_t colours = sizeof palette / sizeof palette[0];
    GDALAllRegister();
    for (int i = 0; i < count && !host->closed; ++i)
        showFile(host, files[i], palette[(size_t)i % colours]);
    if (host->framed[0] && frameLayer(host, host->framed) != 0)
        ++host->failures;
}

static int openWindow(Host* host, int width, int height)
{
    host->display = XOpenDisplay(NULL);
    if (!host->display)
        return -1;
    host->width = width;
    host->height = height;
    host->window = XCreateSimpleWindow(host->display, DefaultRootWindow(host->display), 0, 0, (unsigned)width,
                                       (unsigned)height, 0, 0, 0);
    /* Sizes come with ConfigureNotify; the close button with WM_DELETE_WINDOW. */
    XSelectInput(host->display, host->window, StructureNotifyMask);
    host->deleteWindow = XInternAtom(host->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(host->display, host->window, &host->deleteWindow, 1);
    XMapWindow(host->display, host->window);
    XSync(host->display, False);
    return 0;
}

/* Describes the command line for the title: "sample", one file's name, or
 * the first name and how many more. */
static void describe(Host* host, int count, char** files)
{
    if (count == 0)
        snprintf(host->shown, sizeof host->shown, "sample");
    else if (count == 1)
        snprintf(host->shown, sizeof host->shown, "%s", baseName(files[0]));
    else
        snprintf(host->shown, sizeof host->shown, "%s and %d more", baseName(files[0]), count - 1);
}

/* The vector vertices the globe drew in its last frame (0 when unknown). */
static unsigned long long vectorVerticesDrawn(Host* host)
{
    char state[16384];
    uint32_t required = 0;
    if (VantrelGlobe_GetState(host->globe, state, sizeof state, &required) != 0)
        return 0;
    const char* at = strstr(state, "\"vectorVerticesDrawn\":");
    return at ? strtoull(at + strlen("\"vectorVerticesDrawn\":"), NULL, 10) : 0;
}

int main(int argc, char** argv)
{
    Host host = {0};
    host.started = seconds();
    if (checkFiles(argc - 1, argv + 1) != 0)
        return 1;
    if (openWindow(&host, 1024, 720) != 0) {
        fprintf(stderr, PROGRAM ": cannot open the display (is there one?)\n");
        return 1;
    }
    describe(&host, argc - 1, argv + 1);
    setTitle(&host);

    VantrelGlobeOptions options;
    VantrelGlobeCamera camera;
    memset(&options, 0, sizeof options);
    memset(&camera, 0, sizeof camera);
    /* Records are versioned: size and ABI version first. */
    options.structSize = sizeof options;
    options.abiVersion = 1;
    camera.structSize = sizeof camera;
    camera.abiVersion = 1;
    if (VantrelGlobe_Initialize() != 0 || VantrelGlobe_DefaultOptions(&options) != 0
        || VantrelGlobe_DefaultCamera(&camera) != 0) {
        failed("globe");
        XCloseDisplay(host.display);
        return 1;
    }
    /* Offline: no web basemap or terrain; imagery and terrain are layers. */
    options.networkEnabled = 0;
    options.basemap = -1;
    options.terrainEnabled = 1;
    /* The whole disc, over the sample's site in Burgundy. */
    camera.longitude = 4.6;
    camera.latitude = 47.3;
    camera.distanceMetres = 1.4e7;
    camera.pitchDegrees = 0.0;
    camera.headingDegrees = 0.0;
    if (VantrelGlobe_Create((uint64_t)host.window, &options, &camera, &host.globe) != 0) {
        failed("cannot create the globe");
        XCloseDisplay(host.display);
        return 1;
    }
    VantrelGlobe_SetHomeCamera(host.globe, &camera);
    VantrelGlobe_Resize(host.globe, host.width, host.height);
    VantrelGlobe_SetVisible(host.globe, 1);

    /* A load that fails is reported; the window stays with what was shown. */
    if (argc > 1)
        showFiles(&host, argc - 1, argv + 1);
    else if (showSample(&host) != 0)
        ++host.failures;
    printAttribution(&host);
    printf("Ready: drag to turn the globe, wheel to zoom; close the window to quit.\n");
    /* The globe prepares draped layers a slice a frame: on a software
     * renderer nothing of them shows for a long while. */
    if (host.vectors > 0)
        printf("Draping %d vector layer%s on the globe: on a software renderer (no GPU) this takes seconds, "
               "and up to two minutes for filled polygons\n",
               host.vectors, host.vectors == 1 ? "" : "s");
    fflush(stdout);
    /* Draped layers are prepared for the terrain after their jobs end: say
     * when they are on the screen. */
    int drawn = host.vectors == 0;
    double checked = 0.0;
    while (!host.closed) {
        pump(&host, 0, NULL);
        pause5ms();
        if (!drawn && seconds() - checked > 0.25) {
            checked = seconds();
            const unsigned long long vertices = vectorVerticesDrawn(&host);
            if (vertices > 0) {
                drawn = 1;
                printf("Vector layers drawn after %.2f s: %llu vertices\n", seconds() - host.started, vertices);
                fflush(stdout);
            }
        }
    }

    VantrelGlobe_Destroy(host.globe);
    if (host.tilesFile[0])
        unlink(host.tilesFile);
    XDestroyWindow(host.display, host.window);
    XCloseDisplay(host.display);
    return host.failures == 0 ? 0 : 1;
}
