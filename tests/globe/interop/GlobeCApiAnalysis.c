/* A plain C host of the terrain-analysis functions on a shown globe without
 * terrain: each mode is started, pumped and polled until its "analysisChanged"
 * event reports "completed", and its state is read by a size query; then
 * cancel, clear, the overlay switch and the refusals at the boundary. Last,
 * sight lines over a ridge DEM loaded as a layer job on a globe with terrain. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/globe/interop/GlobeCApiText.h"
#include "tests/viewer3d/interop/Viewer3DViewshedDem.h"

#include <ogr_srs_api.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Pumps until an "analysisChanged" event with the status arrives; 1 then. */
static int pumpUntilStatus(uint64_t handle, const char* status)
{
    char pattern[64];
    int i;
    strcpy(pattern, "\"status\":\"");
    strcat(pattern, status);
    strcat(pattern, "\"");
    for (i = 0; i < 500; ++i) {
        char* event;
        CHECK(VantrelGlobe_ProcessEvents() == 0);
        while ((event = pollEvent(handle)) != NULL) {
            const int found = strstr(event, "\"type\":\"analysisChanged\"") && strstr(event, pattern);
            free(event);
            if (found)
                return 1;
        }
    }
    return 0;
}

static int drain(uint64_t handle)
{
    return drainEvents(handle, "analysisChanged");
}

static void checkState(uint64_t handle, const char* first, const char* second)
{
    checkText(VantrelGlobe_GetTerrainAnalysis, handle, first, second);
}

/* Longitude and latitude of the centre of a ridge DEM cell (UTM 33N). */
static void ridgeCell(double column, double row, double* longitude, double* latitude)
{
    OGRSpatialReferenceH utm = OSRNewSpatialReference(NULL);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(NULL);
    OGRCoordinateTransformationH transform;
    double x = 500000.0 + 10.0 * column + 5.0;
    double y = 5001280.0 - 10.0 * row - 5.0;
    CHECK(OSRImportFromEPSG(utm, 32633) == OGRERR_NONE);
    CHECK(OSRImportFromEPSG(wgs84, 4326) == OGRERR_NONE);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    transform = OCTNewCoordinateTransformation(utm, wgs84);
    CHECK(transform != NULL && OCTTransform(transform, 1, &x, &y, NULL));
    *longitude = x;
    *latitude = y;
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs84);
}

/* 1 when the globe's terrain gives the DEM's height (within 2 m) at the cell. */
static int ridgeHeightArrived(uint64_t handle, double column, double row)
{
    char text[512];
    uint32_t required = 0;
    double longitude, latitude, height;
    const char* found;
    ridgeCell(column, row, &longitude, &latitude);
    if (VantrelGlobe_SampleElevation(handle, longitude, latitude, text, sizeof text, &required) != 0)
        return 0;
    found = strstr(text, "\"heightMetres\":");
    if (!found || !strstr(text, "\"available\":true"))
        return 0;
    height = strtod(found + strlen("\"heightMetres\":"), NULL);
    return fabs(height - viewer3dViewshedDemHeight((int)column)) <= 2.0;
}

/* A line of sight between two cells, 50 m above the first, sampled every
 * 10 m; 1 when it completed with the outcome. Terrain tiles that arrive
 * after it completed make it stale (and replace the pending "completed"
 * event), so it is read from the state and run again until it stays. */
static int sightLine(uint64_t handle, double fromColumn, double fromRow, double toColumn, double toRow,
                     const char* outcome)
{
    char request[512];
    char expected[64];
    double lon0, lat0, lon1, lat1;
    uint64_t id = 0;
    const time_t start = time(NULL);
    ridgeCell(fromColumn, fromRow, &lon0, &lat0);
    ridgeCell(toColumn, toRow, &lon1, &lat1);
    snprintf(request, sizeof request,
             "{\"mode\":\"lineOfSight\",\"observerHeightMetres\":50,\"spacingMetres\":10,\"points\":["
             "{\"longitude\":%.10f,\"latitude\":%.10f},{\"longitude\":%.10f,\"latitude\":%.10f}]}",
             lon0, lat0, lon1, lat1);
    snprintf(expected, sizeof expected, "\"outcome\":\"%s\"", outcome);
    while (difftime(time(NULL), start) < 120.0) {
        int i;
        CHECK(VantrelGlobe_StartTerrainAnalysis(handle, request, &id) == 0);
        for (i = 0; i < 200; ++i) {
            char* text;
            int completed, matches, running;
            CHECK(VantrelGlobe_ProcessEvents() == 0);
            drain(handle);
            text = readText(VantrelGlobe_GetTerrainAnalysis, handle);
            if (!text)
                return 0;
            completed = strstr(text, "\"status\":\"completed\"") != NULL;
            matches = strstr(text, expected) != NULL;
            running = strstr(text, "\"status\":\"calculating\"") != NULL;
            if (completed && !matches)
                fprintf(stderr, "line of sight ended otherwise: %s\n", text);
            free(text);
            if (completed)
                return matches;
            if (!running)
                break; /* stale: run it again */
        }
    }
    fprintf(stderr, "line of sight never completed\n");
    return 0;
}

/* The ridge DEM through VantrelGlobe_LoadDem: across the ridge the sight is
 * blocked, along the flat western valley it is clear. */
static void sightLinesOverTheRidge(void)
{
    VantrelGlobeOptions options;
    char folder[256];
    char path[512];
    char request[640];
    uint64_t handle = 0;
    uint64_t job = 0;
    int arrived = 0;
    time_t start;
    if (vantrelMakeScratchFolder("vantrel-c-ridge", folder, sizeof folder) != 0) {
        CHECK(0);
        return;
    }
    snprintf(path, sizeof path, "%s/ridge.tif", folder);
    CHECK(viewer3dWriteViewshedDem(path) == 0);
    offlineOptions(&options);
    options.terrainEnabled = 1;
    options.basemap = -1;
    options.terrainMaxZoom = 15;
    handle = showGlobe(&options);
    drainEvents(handle, "");
    snprintf(request, sizeof request, "{\"id\":\"ridge\",\"path\":\"%s\"}", path);
    CHECK(VantrelGlobe_LoadDem(handle, request, &job) == 0);
    /* The job installs the layer; framing it lets the terrain tiles of the
     * DEM arrive. Bounded by the clock: the machine may be loaded. */
    start = time(NULL);
    while (!arrived && difftime(time(NULL), start) < 120.0) {
        char* event;
        CHECK(VantrelGlobe_ProcessEvents() == 0);
        while ((event = pollEvent(handle)) != NULL) {
            if (strstr(event, "\"type\":\"jobFinished\"")) {
                CHECK(strstr(event, "\"status\":\"completed\"") != NULL);
                CHECK(VantrelGlobe_FocusLayer(handle, "ridge") == 0);
            }
            free(event);
        }
        arrived = ridgeHeightArrived(handle, 40, 64) && ridgeHeightArrived(handle, 120, 64)
            && ridgeHeightArrived(handle, 80, 64) && ridgeHeightArrived(handle, 20, 20)
            && ridgeHeightArrived(handle, 20, 100);
    }
    CHECK(arrived);
    if (arrived) {
        CHECK(sightLine(handle, 40, 64, 120, 64, "blocked"));
        CHECK(sightLine(handle, 20, 20, 20, 100, "clear"));
        checkState(handle, "\"obstructionDistanceMetres\":null", "\"missingSamples\":0");
    }
    CHECK(VantrelGlobe_Destroy(handle) == 0);
    CHECK(vantrelRemoveFolder(folder) == 0);
}

int main(void)
{
    VantrelGlobeOptions options;
    uint64_t handle = 0;
    uint64_t id = 0;
    uint32_t required = 0;
    const char* lineOfSight = "{\"mode\":\"lineOfSight\",\"points\":[{\"longitude\":15.0,\"latitude\":45.0},"
                              "{\"longitude\":15.01,\"latitude\":45.0}]}";
    const char* viewshed = "{\"mode\":\"viewshed\",\"points\":[{\"longitude\":15.0,\"latitude\":45.0}],"
                           "\"radiusMetres\":500}";
    const char* slope = "{\"mode\":\"slope\",\"points\":[{\"longitude\":15.0,\"latitude\":45.0}]}";

    offlineOptions(&options);
    handle = showGlobe(&options);
    drain(handle);

    /* Before the first start. */
    checkState(handle, "\"status\":\"idle\"", "\"analysisId\":\"0\"");

    /* Each mode, without terrain: it ends at once. */
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, lineOfSight, &id) == 0);
    CHECK(id == 1);
    CHECK(strcmp(lastError(), "") == 0);
    CHECK(pumpUntilStatus(handle, "completed"));
    checkState(handle, "\"outcome\":\"unknown\"",
               "\"error\":\"Observer elevation is unavailable. Load terrain and click Recalculate.\"");
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, viewshed, &id) == 0);
    CHECK(id == 2);
    CHECK(pumpUntilStatus(handle, "completed"));
    checkState(handle, "\"viewshed\":{\"available\":false}", "\"mode\":\"viewshed\"");
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, slope, &id) == 0);
    CHECK(id == 3);
    CHECK(pumpUntilStatus(handle, "completed"));
    checkState(handle, "\"available\":false", "\"degrees\":null");

    /* Cancel when completed does nothing; clear empties the request once. */
    CHECK(VantrelGlobe_CancelTerrainAnalysis(handle) == 0);
    CHECK(drain(handle) == 0);
    checkState(handle, "\"status\":\"completed\"", NULL);
    CHECK(VantrelGlobe_ClearTerrainAnalysis(handle) == 0);
    CHECK(drain(handle) == 1);
    checkState(handle, "\"status\":\"idle\"", "\"analysisId\":\"3\"");
    checkState(handle, "\"request\":{}", "\"mode\":\"\"");
    CHECK(VantrelGlobe_ClearTerrainAnalysis(handle) == 0);
    CHECK(drain(handle) == 0);

    /* The overlay switch: the boolean is checked before the handle. */
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(handle, 0) == 0);
    CHECK(drain(handle) == 1);
    checkState(handle, "\"overlayRequested\":false", NULL);
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(999, 2) == -1);
    CHECK(strcmp(lastError(), "Boolean must be 0 or 1.") == 0);
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(999, 1) == -2);
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(handle, 1) == 0);

    /* Refusals: the identifier output is zeroed first and no identifier is used. */
    id = 77;
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, slope, NULL) == -1);
    CHECK(strcmp(lastError(), "Missing analysis ID output.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(999, slope, NULL) == -2);
    CHECK(VantrelGlobe_StartTerrainAnalysis(999, slope, &id) == -2);
    CHECK(id == 0);
    CHECK(strcmp(lastError(), "Invalid or destroyed Globe handle.") == 0);
    id = 77;
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "[1]", &id) == -1);
    CHECK(id == 0);
    CHECK(strcmp(lastError(), "Expected JSON object.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "{\"mode\":", &id) == -1);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, NULL, &id) == -1);
    CHECK(strcmp(lastError(), "Missing UTF-8 input.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "{\"mode\":\"Slope\",\"points\":[{\"longitude\":1,\"latitude\":2}]}",
                                            &id) == -1);
    CHECK(strcmp(lastError(), "Unknown analysis mode.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "{\"mode\":\"slope\",\"points\":[{\"longitude\":1,\"latitude\":85.5}]}",
                                            &id) == -1);
    CHECK(strcmp(lastError(), "Invalid geographic coordinate.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, slope, &id) == 0);
    CHECK(id == 4);

    /* Bad handles and output buffers. */
    CHECK(VantrelGlobe_CancelTerrainAnalysis(999) == -2);
    CHECK(VantrelGlobe_ClearTerrainAnalysis(0) == -2);
    CHECK(VantrelGlobe_GetTerrainAnalysis(999, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_GetTerrainAnalysis(handle, NULL, 0, NULL) == -1);
    CHECK(VantrelGlobe_GetTerrainAnalysis(handle, NULL, 16, &required) == -1);

    CHECK(VantrelGlobe_Destroy(handle) == 0);
    CHECK(VantrelGlobe_CancelTerrainAnalysis(handle) == -2);
    CHECK(VantrelGlobe_ProcessEvents() == 0);

    sightLinesOverTheRidge();
    return vantrelCheckFailures() != 0;
}
