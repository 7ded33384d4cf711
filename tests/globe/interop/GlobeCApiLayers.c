/* A plain C host of the layer functions: fixtures made with GDAL's tools in a
 * scratch folder, each kind loaded and polled until "layerChanged" and then
 * "jobFinished", states read by size queries, a restyle, buildings, a model
 * moved, a layer removed, the refusals at the boundary, and world-wide
 * polygons that the fill refuses and that need a coordinate system. */

#define _POSIX_C_SOURCE 200809L

#include "globe/interop/VantrelGlobe.h"
#include "tests/globe/interop/GlobeCTestEvents.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestTools.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>

static char folder[256];

/* Pumps until the job's "jobFinished" event and returns it (the caller frees
 * it); *sawChange tells whether a "layerChanged" event came first. ctest's
 * timeout bounds the wait: preparations are slow on a loaded machine. */
static char* finishedEvent(uint64_t handle, uint64_t job, int* sawChange)
{
    char jobPattern[64];
    snprintf(jobPattern, sizeof jobPattern, "\"jobId\":\"%llu\"", (unsigned long long)job);
    *sawChange = 0;
    for (;;) {
        char* event;
        CHECK(VantrelGlobe_ProcessEvents() == 0);
        while ((event = pollEvent(handle)) != NULL) {
            if (strstr(event, "\"type\":\"layerChanged\""))
                *sawChange = 1;
            if (strstr(event, "\"type\":\"jobFinished\"") && strstr(event, jobPattern))
                return event;
            free(event);
        }
    }
}

/* 1 when the job finished with `status` after a "layerChanged" event (or
 * without one when `changed` is 0). */
static int waitForJob(uint64_t handle, uint64_t job, const char* status, int changed)
{
    char statusPattern[64];
    int sawChange = 0;
    char* event = finishedEvent(handle, job, &sawChange);
    int done = 0;
    snprintf(statusPattern, sizeof statusPattern, "\"status\":\"%s\"", status);
    if (!strstr(event, statusPattern))
        fprintf(stderr, "job ended otherwise: %s\n", event);
    else if (changed && !sawChange)
        fprintf(stderr, "no layerChanged before: %s\n", event);
    else
        done = 1;
    free(event);
    return done;
}

/* A document by size query; the caller frees it. */
static char* layersText(uint64_t handle, const char* layerId)
{
    uint32_t required = 0;
    char* text;
    const int status = layerId ? VantrelGlobe_GetLayerState(handle, layerId, NULL, 0, &required)
                               : VantrelGlobe_GetLayers(handle, NULL, 0, &required);
    CHECK(status == -4);
    text = (char*)malloc(required);
    if (!text)
        return NULL;
    CHECK((layerId ? VantrelGlobe_GetLayerState(handle, layerId, text, required, &required)
                   : VantrelGlobe_GetLayers(handle, text, required, &required)) == 0);
    return text;
}

static int layerContains(uint64_t handle, const char* layerId, const char* pattern)
{
    char* text = layersText(handle, layerId);
    int found;
    if (!text)
        return 0;
    found = strstr(text, pattern) != NULL;
    if (!found)
        fprintf(stderr, "%s lacks %s\n", text, pattern);
    free(text);
    return found;
}

static const char* request(const char* format, const char* file)
{
    static char text[1024];
    char path[512];
    snprintf(path, sizeof path, "%s/%s", folder, file);
    snprintf(text, sizeof text, format, path);
    return text;
}

/* Boxes of 4 by 4 degrees every 18 degrees over the whole Earth: each one
 * fills, but together they pass the fill's vertex limit for a layer. As
 * GeoJSON features (`topo` 0) or as the geometries of a TopoJSON object whose
 * arcs are the rings, in longitude and latitude without a coordinate system. */
static void writeWorldBoxes(const char* name, int topo)
{
    char path[512];
    int lon, lat, count = 0;
    FILE* file;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    file = fopen(path, "w");
    CHECK(file != NULL);
    if (!file)
        return;
    fputs(topo ? "{\"type\":\"Topology\",\"arcs\":[" : "{\"type\":\"FeatureCollection\",\"features\":[", file);
    for (lat = -72; lat <= 72; lat += 18) {
        for (lon = -171; lon <= 171; lon += 18, ++count) {
            fprintf(file,
                    topo ? "%s[[%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d]]"
                         : "%s{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\","
                           "\"coordinates\":[[[%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d]]]}}",
                    count ? "," : "", lon - 2, lat - 2, lon + 2, lat - 2, lon + 2, lat + 2, lon - 2, lat + 2, lon - 2,
                    lat - 2);
        }
    }
    if (topo) {
        int i;
        fputs("],\"objects\":{\"boxes\":{\"type\":\"GeometryCollection\",\"geometries\":[", file);
        for (i = 0; i < count; ++i)
            fprintf(file, "%s{\"type\":\"Polygon\",\"arcs\":[[%d]]}", i ? "," : "", i);
        fputs("]}}}", file);
    } else {
        fputs("]}", file);
    }
    CHECK(fclose(file) == 0);
}

static void makeFixtures(void)
{
    char command[1024];
    const char* squares = "{\"type\":\"FeatureCollection\",\"features\":["
        "{\"type\":\"Feature\",\"properties\":{\"name\":\"a\",\"h\":10},\"geometry\":{\"type\":\"Polygon\","
        "\"coordinates\":[[[10.0,45.0],[10.001,45.0],[10.001,45.001],[10.0,45.001],[10.0,45.0]]]}},"
        "{\"type\":\"Feature\",\"properties\":{\"name\":\"b\",\"h\":20},\"geometry\":{\"type\":\"Polygon\","
        "\"coordinates\":[[[10.01,45.0],[10.011,45.0],[10.011,45.001],[10.01,45.001],[10.01,45.0]]]}}]}";
    const char* model = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
        "\"min\":[0,0,-1],\"max\":[1,0,0]}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
        "\"buffers\":[{\"byteLength\":36,\"uri\":\"data:application/octet-stream;base64,"
        "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIC/\"}]}";
    CHECK(vantrelWriteTextFile(folder, "squares.geojson", squares) == 0);
    CHECK(vantrelWriteTextFile(folder, "model.gltf", model) == 0);
    snprintf(command, sizeof command, "ogr2ogr -q -f 'ESRI Shapefile' '%s/squares.shp' '%s/squares.geojson'", folder,
             folder);
    CHECK(vantrelRunCommand(command) == 0);
    writeWorldBoxes("world.geojson", 0);
    writeWorldBoxes("world.topojson", 1);
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/world.gpkg' '%s/world.geojson' -nln boxes -a_srs EPSG:4326 && "
             "ogr2ogr -q -update -f GPKG '%s/world.gpkg' '%s/squares.geojson' -nln squares -a_srs EPSG:4326",
             folder, folder, folder, folder);
    CHECK(vantrelRunCommand(command) == 0);
    /* 1,000 points, every tenth blob cut behind its header. */
    {
        char points[1000 * 24 + 16];
        size_t used = (size_t)snprintf(points, sizeof points, "x,y\n");
        int i;
        for (i = 0; i < 1000; ++i)
            used += (size_t)snprintf(points + used, sizeof points - used, "%d.%d,%d.%d\n", 10 + i % 40 / 10,
                                     i % 10, 45 + i / 400, i / 40 % 10);
        CHECK(vantrelWriteTextFile(folder, "points.csv", points) == 0);
    }
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/cutblobs.gpkg' '%s/points.csv' -nln points -a_srs EPSG:4326 "
             "-oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y && "
             "ogrinfo -q '%s/cutblobs.gpkg' -sql 'UPDATE points SET geom = substr(geom, 1, 8) WHERE fid %% 10 = 0' "
             ">/dev/null",
             folder, folder, folder);
    CHECK(vantrelRunCommand(command) == 0);
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Byte -outsize 32 32 -bands 3 -burn 200 -a_srs EPSG:4326 "
             "-a_ullr 10 45.3 10.3 45 '%s/rgb.tif'", folder);
    CHECK(vantrelRunCommand(command) == 0);
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize 32 32 -bands 1 -burn 150 -a_srs EPSG:4326 "
             "-a_ullr 10 45.3 10.3 45 '%s/dem.tif'", folder);
    CHECK(vantrelRunCommand(command) == 0);
}

typedef VantrelGlobeStatus (*LoadFunction)(uint64_t handle, const char* requestJson, uint64_t* jobId);

/* A FIFO at a data path, where GDAL looks for a side file, in a folder or
 * among the sources of a vector VRT would block the job's open for good (and the
 * globe's Destroy with it): each load fails with the guard's reason. */
static void hostilePathsFail(uint64_t handle, const VantrelGlobeOptions* options)
{
    static const char* vector = "{\"id\":\"hostile\",\"path\":\"%s\"}";
    static const char* model = "{\"id\":\"hostile\",\"path\":\"%s\",\"longitude\":10.1,\"latitude\":45.1}";
    static const char* fifo = "Not a regular file (a FIFO, socket or device): %s";
    const struct {
        LoadFunction load;
        const char* request;
        const char* file;
        const char* special; /* made a FIFO */
        const char* reason;
    } cases[] = {
        {VantrelGlobe_LoadVector, vector, "pipe.geojson", "pipe.geojson", fifo},
        {VantrelGlobe_LoadVector, vector, "pipe.shp", "pipe.shp", fifo},
        {VantrelGlobe_LoadVector, vector, "side.shp", "side.dbf",
         "A FIFO, socket or device where GDAL looks for a side file of %s"},
        {VantrelGlobe_LoadVector, vector, "rows.vrt", "pipe.csv", "(a source named by %s)"},
        /* A folder is opened with what it holds. */
        {VantrelGlobe_LoadVector, vector, "shapes", "shapes/z.shp",
         "A FIFO, socket or device where GDAL reads the folder %s: z.shp"},
        /* Models are read as plain files, which refuse anything else. */
        {VantrelGlobe_LoadModel, model, "pipe.glb", "pipe.glb", "Cannot open model or buffer file."},
    };
    char command[2048];
    char path[512];
    char expected[640];
    char state[2048];
    uint32_t required = 0;
    uint64_t job = 0;
    uint64_t other = 0;
    size_t i;
    snprintf(command, sizeof command,
             "cp '%s/squares.shp' '%s/side.shp' && cp '%s/squares.shx' '%s/side.shx' && mkdir '%s/shapes' && "
             "cp '%s'/squares.* '%s/shapes/'",
             folder, folder, folder, folder, folder, folder, folder);
    CHECK(vantrelRunCommand(command) == 0);
    CHECK(vantrelWriteTextFile(folder, "rows.vrt",
                               "<OGRVRTDataSource><OGRVRTLayer name=\"rows\">"
                               "<SrcDataSource relativeToVRT=\"1\">pipe.csv</SrcDataSource>"
                               "</OGRVRTLayer></OGRVRTDataSource>") == 0);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, cases[i].special);
        CHECK(mkfifo(path, 0600) == 0);
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, cases[i].file);
        snprintf(expected, sizeof expected, cases[i].reason, path);
        CHECK(cases[i].load(handle, request(cases[i].request, cases[i].file), &job) == 0);
        CHECK(waitForJob(handle, job, "failed", 0));
        CHECK(VantrelGlobe_GetJobState(handle, job, state, sizeof state, &required) == 0);
        if (!strstr(state, expected))
            fprintf(stderr, "%s lacks %s\n", state, expected);
        CHECK(strstr(state, expected) != NULL);
    }
    /* Destroying a globe whose load of a FIFO has started returns. */
    CHECK(VantrelGlobe_Create(0, options, NULL, &other) == 0);
    CHECK(VantrelGlobe_LoadVector(other, request("{\"id\":\"pipe\",\"path\":\"%s\"}", "pipe.geojson"), &job) == 0);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    CHECK(VantrelGlobe_Destroy(other) == 0);
}

int main(void)
{
    VantrelGlobeOptions options;
    uint64_t handle = 0;
    uint64_t job = 0;
    uint64_t first = 0;
    uint32_t required = 0;
    char buffer[256];
    int i;

    strcpy(folder, "/tmp/vantrel-c-layers-XXXXXX");
    if (!mkdtemp(folder))
        return 1;
    makeFixtures();

    CHECK(VantrelGlobe_Initialize() == 0);
    memset(&options, 0, sizeof options);
    options.structSize = sizeof options;
    options.abiVersion = 1;
    CHECK(VantrelGlobe_DefaultOptions(&options) == 0);
    options.networkEnabled = 0;
    options.terrainEnabled = 0;
    CHECK(VantrelGlobe_Create(0, &options, NULL, &handle) == 0);
    CHECK(VantrelGlobe_Resize(handle, 320, 240) == 0);
    CHECK(VantrelGlobe_SetVisible(handle, 1) == 0);
    for (i = 0; i < 10; ++i)
        CHECK(VantrelGlobe_ProcessEvents() == 0);

    CHECK(layerContains(handle, NULL, "{\"layers\":[],\"schemaVersion\":1}"));

    /* Each kind. */
    CHECK(VantrelGlobe_LoadVector(handle, request("{\"id\":\"squares\",\"path\":\"%s\"}", "squares.shp"), &job) == 0);
    CHECK(job == 1);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "squares", "\"kind\":\"vector\""));
    CHECK(layerContains(handle, "squares", "\"readError\":\"\""));
    CHECK(VantrelGlobe_LoadRaster(handle, request("{\"id\":\"rgb\",\"path\":\"%s\",\"bands\":[1,2,3]}", "rgb.tif"),
                                  &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "rgb", "\"bands\":3"));
    CHECK(VantrelGlobe_LoadDem(handle, request("{\"id\":\"dem\",\"path\":\"%s\"}", "dem.tif"), &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(VantrelGlobe_LoadModel(handle,
                                 request("{\"id\":\"model\",\"path\":\"%s\",\"longitude\":10.1,\"latitude\":45.1}",
                                         "model.gltf"),
                                 &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "model", "\"triangles\":1"));
    CHECK(layerContains(handle, NULL, "\"id\":\"dem\""));

    /* Job state by size query. */
    CHECK(VantrelGlobe_GetJobState(handle, job, NULL, 0, &required) == -4);
    CHECK(required > 1 && required < sizeof buffer);
    CHECK(VantrelGlobe_GetJobState(handle, job, buffer, sizeof buffer, &required) == 0);
    CHECK(strstr(buffer, "\"status\":\"completed\"") != NULL);
    CHECK(strstr(buffer, "\"jobId\":\"4\"") != NULL);

    /* Restyle, extrude, move the model. */
    CHECK(VantrelGlobe_SetVectorStyle(handle, "{\"id\":\"squares\",\"style\":{\"categoryField\":\"name\"}}", &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "squares", "\"categories\""));
    CHECK(VantrelGlobe_ConfigureBuildings(handle, "{\"id\":\"squares\",\"baseMode\":\"referenceSphere\",\"heightField\":\"h\"}",
                                          &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "squares", "\"extrudedPolygons\":2"));
    CHECK(VantrelGlobe_SetModelPlacement(handle, "{\"id\":\"model\",\"heading\":90}", &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "model", "\"heading\":90"));

    /* Table operations. */
    CHECK(VantrelGlobe_SetLayerOpacity(handle, "rgb", 0.5) == 0);
    CHECK(VantrelGlobe_SetLayerOpacity(handle, "rgb", 2.0) == -6);
    CHECK(strcmp(lastError(), "Opacity must be within 0..1.") == 0);
    CHECK(VantrelGlobe_SetLayerVisible(999, "rgb", 2) == -1);
    CHECK(strcmp(lastError(), "Boolean must be 0 or 1.") == 0);
    CHECK(VantrelGlobe_SetLayerVisible(handle, "rgb", 0) == 0);
    CHECK(layerContains(handle, "rgb", "\"visible\":false"));
    CHECK(VantrelGlobe_FocusLayer(handle, "model") == 0);
    CHECK(VantrelGlobe_GetFeatureInfo(handle, "rgb", "1", buffer, sizeof buffer, &required) == -6);
    CHECK(strcmp(lastError(), "Feature attributes require a vector layer.") == 0);
    CHECK(VantrelGlobe_RemoveLayer(handle, "rgb") == 0);
    CHECK(VantrelGlobe_RemoveLayer(handle, "rgb") == -6);
    CHECK(strcmp(lastError(), "Unknown layer ID.") == 0);
    CHECK(VantrelGlobe_GetLayerState(handle, "rgb", NULL, 0, &required) == -6);
    /* A read through the whole layer says GDAL's words and the records lost. */
    CHECK(VantrelGlobe_LoadVector(handle, request("{\"id\":\"cut\",\"path\":\"%s\"}", "cutblobs.gpkg"), &job) == 0);
    CHECK(waitForJob(handle, job, "completed", 1));
    CHECK(layerContains(handle, "cut",
                        "\"readError\":\"Unable to read geometry (100 of 1000 records could not be read)\""));
    CHECK(layerContains(handle, "cut", "\"features\":900"));
    CHECK(VantrelGlobe_RemoveLayer(handle, "cut") == 0);

    /* World-wide polygons: a job ends with the import's or the fill's own
     * message, and the same layer loads as outlines. */
    {
        static const struct {
            const char* file;
            const char* request; /* after "id" and "path" */
            const char* status;
            const char* error;   /* found in the job's error */
        } rows[] = {
            {"world.gpkg", "\"style\":{\"fill\":true}", "failed",
             "Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers."},
            {"world.gpkg", "\"style\":{\"fill\":false}", "completed", ""},
            {"world.gpkg", "\"sourceLayer\":-1", "failed", "Vector has several layers; choose sourceLayer."},
            {"world.topojson", "\"style\":{\"fill\":false}", "failed", "Vector has no coordinate system; set sourceCrs."},
            {"world.topojson", "\"sourceCrs\":\"EPSG:4326\",\"style\":{\"fill\":true}", "failed",
             "Layer fill exceeds the 2,000,000 vertex limit."},
            {"world.topojson", "\"sourceCrs\":\"EPSG:4326\",\"style\":{\"fill\":false}", "completed", ""},
            {"nowhere.gpkg", "\"style\":{\"fill\":false}", "failed", "File not found."},
        };
        size_t row;
        for (row = 0; row < sizeof rows / sizeof rows[0]; ++row) {
            char text[1024], expected[256];
            char* event;
            int sawChange = 0;
            snprintf(text, sizeof text, "{\"id\":\"world-%u\",\"path\":\"%s/%s\",%s}", (unsigned)row, folder,
                     rows[row].file, rows[row].request);
            CHECK(VantrelGlobe_LoadVector(handle, text, &job) == 0);
            event = finishedEvent(handle, job, &sawChange);
            snprintf(expected, sizeof expected, "\"status\":\"%s\"", rows[row].status);
            if (!strstr(event, expected) || !strstr(event, rows[row].error)
                || (!sawChange && strcmp(rows[row].status, "completed") == 0)) {
                fprintf(stderr, "row %u: %s\n", (unsigned)row, event);
                CHECK(0);
            }
            free(event);
        }
        CHECK(layerContains(handle, "world-1", "\"features\":180"));
        CHECK(layerContains(handle, "world-5", "\"features\":180"));
    }

    /* Refusals: the job output is zeroed first and no job id is used. */
    job = 77;
    CHECK(VantrelGlobe_LoadVector(999, "{\"id\":\"x\",\"path\":\"/x\"}", &job) == -2);
    CHECK(job == 0);
    CHECK(VantrelGlobe_LoadVector(handle, "{\"id\":\"x\",\"path\":\"/x\"}", NULL) == -1);
    CHECK(strcmp(lastError(), "Missing job output.") == 0);
    CHECK(VantrelGlobe_LoadVector(handle, "[1]", &job) == -1);
    CHECK(strcmp(lastError(), "Expected JSON object.") == 0);
    CHECK(VantrelGlobe_LoadVector(handle, "{\"id\":", &job) == -1);
    CHECK(VantrelGlobe_LoadRaster(handle, "{\"id\":\"x\",\"path\":\"/x\",\"bands\":[1,2]}", &job) == -6);
    CHECK(strcmp(lastError(), "bands requires three integers.") == 0);
    CHECK(VantrelGlobe_CancelJob(handle, 9999) == -6);
    CHECK(strcmp(lastError(), "Unknown job ID.") == 0);
    CHECK(VantrelGlobe_ForgetJob(999, 1) == -2);
    /* A leading byte-order mark is valid UTF-8 and skipped before the JSON. */
    CHECK(VantrelGlobe_LoadVector(handle, "\xEF\xBB\xBF{\"id\":\"bom\",\"path\":\"/nowhere.shp\"}", &job) == 0);
    CHECK(waitForJob(handle, job, "failed", 0));
    hostilePathsFail(handle, &options);
    CHECK(VantrelGlobe_GetLayers(999, NULL, 0, &required) == -2);

    /* Too many jobs: the 17th pending one is refused. */
    for (i = 0; i < 16; ++i) {
        char text[128];
        snprintf(text, sizeof text, "{\"id\":\"p%d\",\"path\":\"/nowhere.shp\"}", i);
        CHECK(VantrelGlobe_LoadVector(handle, text, &job) == 0);
        if (i == 0)
            first = job;
    }
    CHECK(VantrelGlobe_LoadVector(handle, "{\"id\":\"p16\",\"path\":\"/nowhere.shp\"}", &job) == -6);
    CHECK(strcmp(lastError(), "Pending job limit reached (16).") == 0);
    CHECK(VantrelGlobe_ForgetJob(handle, first) == -6);
    CHECK(strcmp(lastError(), "Cannot forget an active job.") == 0);
    CHECK(waitForJob(handle, first, "failed", 0));
    CHECK(VantrelGlobe_ForgetJob(handle, first) == 0);

    /* Destroying the globe while a preparation runs waits for it. */
    CHECK(VantrelGlobe_LoadVector(handle, request("{\"id\":\"late\",\"path\":\"%s\"}", "squares.shp"), &job) == 0);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    CHECK(VantrelGlobe_Destroy(handle) == 0);
    CHECK(VantrelGlobe_RemoveLayer(handle, "squares") == -2);
    snprintf(buffer, sizeof buffer, "rm -rf '%s'", folder);
    vantrelRunCommand(buffer);
    return vantrelCheckFailures() != 0;
}
