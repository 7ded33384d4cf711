/*
 * Sample host of the 3D viewer, in plain C: makes its own X11 window, embeds
 * a viewer in it through the Vantrel3D_* functions, loads what the command
 * line names (or the sample data beside the program) and runs until the
 * window is closed.
 *
 *   vantrel-viewer3d-host                    the sample: terrain, imagery,
 *                                            buildings and a tileset
 *   vantrel-viewer3d-host cloud.las          a LAS/LAZ/COPC point cloud
 *   vantrel-viewer3d-host dem.tif [ortho]    a DEM, with imagery draped
 *   vantrel-viewer3d-host model.glb          a glTF/GLB model on the sample terrain
 *   vantrel-viewer3d-host tileset.json       a 3D Tiles tileset over the sample terrain
 *   vantrel-viewer3d-host scene.vr3d         a 3D project
 *
 * A tileset is told from GeoJSON and TopoJSON by the members at the top of
 * the file, not by its ending; vector files (a Shapefile and a GeoPackage
 * without rasters too) are named as such at once: the 2D and globe hosts
 * show them. A FIFO or a device is refused at once.
 */
#define _XOPEN_SOURCE 700

#include "viewer/interop/VantrelViewer.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "examples/common/HostJsonText.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sqlite3.h>

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define TITLE "Vantrel 3D Host"
/* Terrain grid samples a side (256 to 2048). */
#define TERRAIN_RESOLUTION 512
/* Points kept from a cloud (1 to 250000). */
#define POINT_SAMPLE 250000
/* Geometry budget of a tile stream, MiB (64 to 128). */
#define TILE_BUDGET_MIB 64
#define LOAD_TIMEOUT_SECONDS 600.0
#define TILES_TIMEOUT_SECONDS 300.0

typedef struct HostWindow {
    Display* display;
    Window window;
    Atom deleteWindow;
    int width;
    int height;
    int closed;
    void* viewer;
} HostWindow;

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

static int openWindow(HostWindow* host, int width, int height)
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

static void setTitle(HostWindow* host, const char* what)
{
    char title[512];
    snprintf(title, sizeof title, "%s - %s", TITLE, what);
    /* UTF-8 file names need _NET_WM_NAME; WM_NAME is for older window managers. */
    XStoreName(host->display, host->window, title);
    XChangeProperty(host->display, host->window, XInternAtom(host->display, "_NET_WM_NAME", False),
                    XInternAtom(host->display, "UTF8_STRING", False), 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
    XFlush(host->display);
    printf("%s\n", title);
    fflush(stdout);
}

/* The host's own X events, then the library's Qt events. */
static void pump(HostWindow* host)
{
    while (XPending(host->display)) {
        XEvent event;
        XNextEvent(host->display, &event);
        if (event.type == ConfigureNotify
            && (event.xconfigure.width != host->width || event.xconfigure.height != host->height)) {
            host->width = event.xconfigure.width;
            host->height = event.xconfigure.height;
            if (host->viewer)
                Vantrel3D_Resize(host->viewer, host->width, host->height);
        } else if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == host->deleteWindow) {
            host->closed = 1;
        }
    }
    VantrelViewer_ProcessEvents();
}

static int failed(const char* what)
{
    fprintf(stderr, "vantrel-viewer3d-host: %s: %s\n", what, Vantrel3D_LastError());
    return -1;
}

/* Polls the background load that a load function started. */
static int waitForLoad(HostWindow* host, const char* what)
{
    const double end = seconds() + LOAD_TIMEOUT_SECONDS;
    int status = 0;
    while ((status = Vantrel3D_PollLoad(host->viewer)) == 0 && !host->closed && seconds() < end)
        pump(host);
    if (status == 1)
        return 0;
    if (status == 0) {
        Vantrel3D_CancelLoad(host->viewer);
        fprintf(stderr, "vantrel-viewer3d-host: %s: %s\n", what, host->closed ? "closed" : "timed out");
        return -1;
    }
    return failed(what);
}

/* Prints a tile stream's error, whose texts the state joins with new lines,
 * one text a line with the file first; 0 when every text is empty. */
static int printTilesError(const char* file, const char* error)
{
    int printed = 0;
    for (const char* line = error; *line;) {
        const char* end = strchr(line, '\n');
        const size_t length = end ? (size_t)(end - line) : strlen(line);
        size_t start = 0;
        while (start < length && isspace((unsigned char)line[start]))
            ++start;
        if (start < length) {
            if (!printed)
                fprintf(stderr, "vantrel-viewer3d-host: %s: ", file);
            fprintf(stderr, "%.*s\n", (int)length, line);
            printed = 1;
        }
        line += length + (end ? 1 : 0);
    }
    return printed;
}

/* Starts a tile stream over the scene shown and waits until its content is
 * drawn; `focus` frames the camera on the tiles first. Errors name `file`,
 * what the command line gave. */
static int showTiles(HostWindow* host, const char* tileset, const char* file, int focus)
{
    if (Vantrel3D_StartTiles(host->viewer, tileset, TILE_BUDGET_MIB) != 1)
        return failed(file);
    const double end = seconds() + TILES_TIMEOUT_SECONDS;
    int framed = !focus;
    while (!host->closed && seconds() < end) {
        pump(host);
        const char* state = NULL;
        if (Vantrel3D_GetTilesState(host->viewer, &state) != 1 || !state)
            return failed(file);
        char error[16384], drawn[32];
        hostJsonString(state, "error", error, sizeof error);
        hostJsonString(state, "drawnVertices", drawn, sizeof drawn);
        if (printTilesError(file, error))
            return -1;
        if (!framed) {
            const int focused = Vantrel3D_FocusTiles(host->viewer);
            if (focused < 0)
                return failed(file);
            framed = focused == 1;
        }
        if (framed && strtoull(drawn, NULL, 10) > 0) {
            printf("Tiles drawn: %s vertices\n", drawn);
            fflush(stdout);
            return 0;
        }
    }
    fprintf(stderr, "vantrel-viewer3d-host: %s: %s\n", file, host->closed ? "closed" : "no tile was drawn");
    return -1;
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

static int endsWith(const char* text, const char* suffix)
{
    const size_t n = strlen(text), m = strlen(suffix);
    if (m > n)
        return 0;
    for (size_t i = 0; i < m; ++i) {
        if (tolower((unsigned char)text[n - m + i]) != suffix[i])
            return 0;
    }
    return 1;
}

/* What a file holds, told before any window opens: vector files belong to
 * the other hosts. */
typedef enum FileContent {
    CONTENT_OTHER,
    CONTENT_TILESET,
    CONTENT_GEOJSON,
    CONTENT_TOPOJSON,
    CONTENT_SHAPEFILE,
    CONTENT_GEOPACKAGE
} FileContent;

/* JSON is read a byte at a time, up to a bound: a top-level member may
 * follow a large one, but a file that has said nothing by then is taken by
 * its name. */
#define JSON_SNIFF_BYTES (16L * 1024 * 1024)

typedef struct JsonReader {
    FILE* in;
    long read;
} JsonReader;

static int nextByte(JsonReader* reader)
{
    if (reader->read >= JSON_SNIFF_BYTES)
        return EOF;
    const int c = getc(reader->in);
    if (c != EOF)
        ++reader->read;
    return c;
}

static int nextNonSpace(JsonReader* reader)
{
    int c;
    while ((c = nextByte(reader)) != EOF && isspace(c))
        ;
    return c;
}

/* The rest of a string after its opening quote, its first capacity - 1
 * bytes (escapes as written) in out; 0 at its closing quote. */
static int readString(JsonReader* reader, char* out, size_t capacity)
{
    size_t n = 0;
    for (int c; (c = nextByte(reader)) != EOF;) {
        if (c == '"') {
            out[n] = '\0';
            return 0;
        }
        if (n + 1 < capacity)
            out[n++] = (char)c;
        if (c == '\\' && nextByte(reader) == EOF)
            break;
    }
    return -1;
}

/* Skips a value whose first byte is `c`; returns the first byte after it
 * that is not a space. */
static int skipValue(JsonReader* reader, int c)
{
    char ignored[1];
    if (c == '"')
        return readString(reader, ignored, sizeof ignored) == 0 ? nextNonSpace(reader) : EOF;
    if (c == '{' || c == '[') {
        long depth = 1;
        while (depth > 0 && (c = nextByte(reader)) != EOF) {
            if (c == '"' && readString(reader, ignored, sizeof ignored) != 0)
                return EOF;
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
        }
        return depth == 0 ? nextNonSpace(reader) : EOF;
    }
    while (c != EOF && c != ',' && c != '}' && c != ']' && !isspace(c))
        c = nextByte(reader);
    return c != EOF && isspace(c) ? nextNonSpace(reader) : c;
}

/* Only the top-level object's own members tell: a GeoJSON "type", a
 * TopoJSON "type":"Topology", a tileset's "asset". What a tileset holds
 * inside (extras, properties) never does. */
static FileContent jsonContent(FILE* in)
{
    static const char* const geoJsonTypes[] = {"FeatureCollection", "Feature", "Point", "MultiPoint",
                                               "LineString", "MultiLineString", "Polygon", "MultiPolygon",
                                               "GeometryCollection"};
    JsonReader reader = {in, 0};
    int c = nextNonSpace(&reader);
    if (c == 0xEF && nextByte(&reader) == 0xBB && nextByte(&reader) == 0xBF)
        c = nextNonSpace(&reader);
    if (c != '{')
        return CONTENT_OTHER;
    int asset = 0;
    c = nextNonSpace(&reader);
    while (c == '"') {
        char key[16], value[32];
        if (readString(&reader, key, sizeof key) != 0 || nextNonSpace(&reader) != ':')
            break;
        c = nextNonSpace(&reader);
        if (strcmp(key, "type") == 0 && c == '"') {
            if (readString(&reader, value, sizeof value) != 0)
                break;
            if (strcmp(value, "Topology") == 0)
                return CONTENT_TOPOJSON;
            for (size_t i = 0; i < sizeof geoJsonTypes / sizeof geoJsonTypes[0]; ++i) {
                if (strcmp(value, geoJsonTypes[i]) == 0)
                    return CONTENT_GEOJSON;
            }
            c = nextNonSpace(&reader);
        } else {
            asset = asset || strcmp(key, "asset") == 0;
            c = skipValue(&reader, c);
        }
        if (c != ',')
            break;
        c = nextNonSpace(&reader);
    }
    return asset ? CONTENT_TILESET : CONTENT_OTHER;
}

/* A GeoPackage may hold rasters (tiles or a gridded elevation coverage),
 * which the 3D host takes as a DEM; one without any holds vector data only.
 * A file SQLite cannot read is left to the library to say what it is. */
static FileContent geoPackageContent(const char* path)
{
    sqlite3* db = NULL;
    FileContent content = CONTENT_OTHER;
    sqlite3_stmt* query = NULL;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, NULL) == SQLITE_OK
        && sqlite3_prepare_v2(db,
                              "SELECT count(*) FROM gpkg_contents WHERE data_type IN ('tiles', "
                              "'2d-gridded-coverage')",
                              -1, &query, NULL)
               == SQLITE_OK
        && sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int64(query, 0) == 0)
        content = CONTENT_GEOPACKAGE;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return content;
}

/* A Shapefile's main (or index) file starts with the file code 9994,
 * big-endian; a GeoPackage is an SQLite file with the GeoPackage
 * application id (or a .gpkg one); anything else may be JSON. */
static FileContent fileContent(const char* path)
{
    FILE* in = fopen(path, "rb");
    if (!in)
        return CONTENT_OTHER;
    unsigned char head[72];
    const size_t got = fread(head, 1, sizeof head, in);
    FileContent content = CONTENT_OTHER;
    if (got >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0x27 && head[3] == 0x0A) {
        content = CONTENT_SHAPEFILE;
    } else if (got >= 16 && memcmp(head, "SQLite format 3", 16) == 0) {
        const int geoPackage = got == sizeof head
                               && (memcmp(head + 68, "GPKG", 4) == 0 || memcmp(head + 68, "GP10", 4) == 0
                                   || memcmp(head + 68, "GP11", 4) == 0);
        if (geoPackage || endsWith(path, ".gpkg"))
            content = geoPackageContent(path);
    } else {
        rewind(in);
        content = jsonContent(in);
    }
    fclose(in);
    return content;
}

/* Vector files belong to the other hosts: said before any window opens. */
static int refuseVectorFile(const char* file, const char* kind)
{
    fprintf(stderr,
            "vantrel-viewer3d-host: %s: a %s vector file; the 3D host shows 3D Tiles tilesets, glTF/GLB "
            "models, LAS/LAZ/COPC point clouds, DEMs and .vr3d projects. Vector files are shown by the 2D host "
            "(./scripts/example FILE) and the globe host (./scripts/example --globe FILE).\n",
            file, kind);
    return 1;
}

static const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

/* The sample project: terrain, imagery and buildings. Its "height" states
 * ellipsoidal heights, so tiles can stand on it. */
static int loadSampleTerrain(HostWindow* host)
{
    char project[PATH_MAX];
    if (dataPath(project, sizeof project, "sample.vr3d") != 0) {
        fprintf(stderr, "vantrel-viewer3d-host: sample path too long\n");
        return -1;
    }
    if (Vantrel3D_OpenProject(host->viewer, project) != 1)
        return failed(project);
    return waitForLoad(host, project);
}

/* A file URI path: every byte but unreserved ones and '/' percent-encoded. */
static int fileUri(const char* path, char* out, size_t capacity)
{
    size_t n = 0;
    for (const unsigned char* c = (const unsigned char*)path; *c; ++c) {
        if (n + 4 >= capacity)
            return -1;
        if (isalnum(*c) || strchr("/-._~", *c))
            out[n++] = (char)*c;
        else
            n += (size_t)snprintf(out + n, capacity - n, "%%%02X", *c);
    }
    out[n] = '\0';
    return 0;
}

/* Writes <folder>/tileset.json: one tile whose content is the model, placed
 * by the sample's east-north-up frame (data/site.txt, 16 numbers). */
static int writeModelTileset(const char* model, const char* folder, char* tileset, size_t capacity)
{
    char site[PATH_MAX], absolute[PATH_MAX], uri[3 * PATH_MAX];
    double frame[16];
    FILE* in = dataPath(site, sizeof site, "site.txt") == 0 ? fopen(site, "r") : NULL;
    int count = 0;
    while (in && count < 16 && fscanf(in, "%lf", &frame[count]) == 1)
        ++count;
    if (in)
        fclose(in);
    if (count != 16 || !realpath(model, absolute) || fileUri(absolute, uri, sizeof uri) != 0) {
        fprintf(stderr, "vantrel-viewer3d-host: cannot place %s on the sample terrain\n", model);
        return -1;
    }
    snprintf(tileset, capacity, "%s/tileset.json", folder);
    FILE* out = fopen(tileset, "w");
    if (!out)
        return -1;
    fprintf(out, "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":0,\"root\":{\"transform\":[");
    for (int i = 0; i < 16; ++i)
        fprintf(out, "%s%.17g", i ? "," : "", frame[i]);
    /* A sphere of 10 km: the model's size is not known here. */
    fprintf(out, "],\"boundingVolume\":{\"sphere\":[0,0,0,10000]},\"geometricError\":0,\"refine\":\"ADD\","
                 "\"content\":{\"uri\":\"file://%s\"}}}\n",
            uri);
    return fclose(out) == 0 ? 0 : -1;
}

static int showSample(HostWindow* host)
{
    char tileset[PATH_MAX];
    setTitle(host, "sample");
    if (dataPath(tileset, sizeof tileset, "tileset/tileset.json") != 0 || loadSampleTerrain(host) != 0)
        return -1;
    return showTiles(host, tileset, tileset, 0);
}

static int showModel(HostWindow* host, const char* model)
{
    char folder[] = "/tmp/vantrel-viewer3d-host-XXXXXX";
    char tileset[PATH_MAX] = "";
    setTitle(host, baseName(model));
    if (!mkdtemp(folder)) {
        perror("vantrel-viewer3d-host: mkdtemp");
        return -1;
    }
    int status = loadSampleTerrain(host);
    if (status == 0)
        status = writeModelTileset(model, folder, tileset, sizeof tileset);
    if (status == 0)
        status = showTiles(host, tileset, model, 1);
    /* The stream has read the wrapper by now (or failed). */
    if (tileset[0])
        unlink(tileset);
    rmdir(folder);
    return status;
}

static int showTileset(HostWindow* host, const char* tileset)
{
    setTitle(host, baseName(tileset));
    if (loadSampleTerrain(host) != 0)
        return -1;
    return showTiles(host, tileset, tileset, 1);
}

static int showPointCloud(HostWindow* host, const char* path)
{
    setTitle(host, baseName(path));
    if (Vantrel3D_LoadPointCloud(host->viewer, path, POINT_SAMPLE) != 1)
        return failed(path);
    if (waitForLoad(host, path) != 0)
        return -1;
    const char* state = NULL;
    if (Vantrel3D_GetPointCloudState(host->viewer, &state) == 1)
        printf("Point cloud: %s\n", state);
    /* Height colours show the shape of clouds without RGB. */
    Vantrel3D_SetPointCloudStyle(host->viewer, state && strstr(state, "\"hasRgb\":true") ? 0 : 1);
    return 0;
}

/* Imagery that fails part way shows what could be read: say what stopped
 * it, in the words the other hosts use. */
static void reportReadError(HostWindow* host, const char* file)
{
    const char* state = NULL;
    char error[4096];
    if (Vantrel3D_GetLoadState(host->viewer, &state) != 1 || !state)
        return;
    hostJsonString(state, "readError", error, sizeof error);
    if (error[0])
        fprintf(stderr, "vantrel-viewer3d-host: %s: read in part only: %s\n", file, error);
}

static int showTerrain(HostWindow* host, const char* dem, const char* imagery)
{
    setTitle(host, baseName(dem));
    const int started = imagery ? Vantrel3D_LoadTerrainAndImagery(host->viewer, dem, imagery, TERRAIN_RESOLUTION)
                                : Vantrel3D_LoadTerrain(host->viewer, dem, TERRAIN_RESOLUTION);
    if (started != 1)
        return failed(dem);
    if (waitForLoad(host, dem) != 0)
        return -1;
    if (imagery)
        reportReadError(host, imagery);
    return 0;
}

static int showProject(HostWindow* host, const char* project)
{
    setTitle(host, baseName(project));
    if (Vantrel3D_OpenProject(host->viewer, project) != 1)
        return failed(project);
    return waitForLoad(host, project);
}

/* A file of the command line as an absolute path against the current
 * folder: the library resolves imagery against the DEM's folder, not ours.
 * Symbolic links stay as they are, so that side files beside them are found.
 * A file that is not there is named. */
static int absolutePath(const char* file, char* out, size_t capacity)
{
    struct stat status;
    if (stat(file, &status) != 0) {
        fprintf(stderr, "vantrel-viewer3d-host: %s: %s\n", file, strerror(errno));
        return -1;
    }
    /* Reading a FIFO or a device would wait for ever or never end; folders
     * are left to the library (some rasters are one). */
    const char* kind = S_ISFIFO(status.st_mode) ? "a FIFO"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISCHR(status.st_mode)  ? "a character device"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                                                  : NULL;
    if (kind) {
        fprintf(stderr, "vantrel-viewer3d-host: %s: %s, not a regular file\n", file, kind);
        return -1;
    }
    char folder[PATH_MAX];
    if (file[0] != '/' && !getcwd(folder, sizeof folder)) {
        /* A folder removed while we stand in it has no name to resolve against. */
        if (errno == ENOENT)
            fprintf(stderr, "vantrel-viewer3d-host: the current folder no longer exists: cannot resolve %s\n", file);
        else if (errno == ERANGE)
            fprintf(stderr, "vantrel-viewer3d-host: %s: path too long\n", file);
        else
            fprintf(stderr, "vantrel-viewer3d-host: %s: cannot resolve against the current folder: %s\n", file,
                    strerror(errno));
        return -1;
    }
    const int written = file[0] == '/' ? snprintf(out, capacity, "%s", file)
                                       : snprintf(out, capacity, "%s/%s", folder, file);
    if (written < 0 || (size_t)written >= capacity) {
        fprintf(stderr, "vantrel-viewer3d-host: %s: path too long\n", file);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    char given[2][PATH_MAX];
    for (int i = 1; i < argc && i <= 2; ++i) {
        if (absolutePath(argv[i], given[i - 1], sizeof given[i - 1]) != 0)
            return 1;
    }
    const char* file = argc > 1 ? given[0] : NULL;
    const int pointCloud = file && (endsWith(file, ".las") || endsWith(file, ".laz"));
    const int model = file && (endsWith(file, ".glb") || endsWith(file, ".gltf"));
    const int project = file && endsWith(file, ".vr3d");
    const FileContent content = file && !pointCloud && !model && !project ? fileContent(file) : CONTENT_OTHER;
    if (content == CONTENT_GEOJSON || (content == CONTENT_OTHER && file && endsWith(file, ".geojson")))
        return refuseVectorFile(argv[1], "GeoJSON");
    if (content == CONTENT_TOPOJSON || (content == CONTENT_OTHER && file && endsWith(file, ".topojson")))
        return refuseVectorFile(argv[1], "TopoJSON");
    if (content == CONTENT_SHAPEFILE || (content == CONTENT_OTHER && file && endsWith(file, ".shp")))
        return refuseVectorFile(argv[1], "Shapefile");
    if (content == CONTENT_GEOPACKAGE)
        return refuseVectorFile(argv[1], "GeoPackage");

    HostWindow host = {0};
    if (openWindow(&host, 1024, 720) != 0) {
        fprintf(stderr, "vantrel-viewer3d-host: cannot open the display (is there one?)\n");
        return 1;
    }
    /* The viewer needs a Qt GUI application: the first pump makes one. */
    VantrelViewer_ProcessEvents();
    void* parent = (void*)(uintptr_t)host.window;
    host.viewer = pointCloud ? Vantrel3D_CreatePointCloud(parent) : Vantrel3D_Create(parent);
    if (!host.viewer) {
        fprintf(stderr, "vantrel-viewer3d-host: cannot create the viewer: %s\n", Vantrel3D_LastError());
        XCloseDisplay(host.display);
        VantrelViewer_ShutdownApplication();
        return 1;
    }
    /* The viewer fills the window: it learns the size from the host. */
    Vantrel3D_Resize(host.viewer, host.width, host.height);

    int status;
    if (!file)
        status = showSample(&host);
    else if (pointCloud)
        status = showPointCloud(&host, file);
    else if (model)
        status = showModel(&host, file);
    else if (content == CONTENT_TILESET || endsWith(file, ".json"))
        status = showTileset(&host, file);
    else if (project)
        status = showProject(&host, file);
    else
        status = showTerrain(&host, file, argc > 2 ? given[1] : NULL);

    /* A load that failed has been reported; the window stays with what it
     * shows, and the exit code says that something failed. */
    if (status == 0)
        printf("Ready: drag to orbit, wheel to zoom; close the window to quit.\n");
    else
        printf("Not everything could be shown; close the window to quit.\n");
    fflush(stdout);
    while (!host.closed) {
        pump(&host);
        pause5ms();
    }

    Vantrel3D_Destroy(host.viewer);
    XDestroyWindow(host.display, host.window);
    XCloseDisplay(host.display);
    VantrelViewer_ShutdownApplication();
    return status == 0 ? 0 : 1;
}
