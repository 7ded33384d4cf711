/* A host written in C drives the camera and the display of a 3D viewer,
 * reads its vertex counts, asks for the tile stream's state and restyles a
 * point cloud: the argument checks, their order against the handle check and
 * the JSON read-outs. */
#define _POSIX_C_SOURCE 200809L

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include "Viewer3DCApiSceneFiles.h"
#include "Viewer3DCTestPoll.h"
#include "Viewer3DCTestWindow.h"
#include "Viewer3DCameraDisplayCApiFixtures.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void cameraPath(char* out, size_t capacity, const char* folder, const char* name)
{
    snprintf(out, capacity, "%s/%s", folder, name);
}

static int cameraIs(void* viewer, const float* expected)
{
    float camera[6] = {0};
    if (Vantrel3D_GetCamera(viewer, camera) != 1)
        return 0;
    for (int i = 0; i < 6; ++i) {
        if (camera[i] != expected[i]) {
            fprintf(stderr, "camera value %d is %g, expected %g\n", i, camera[i], expected[i]);
            return 0;
        }
    }
    return 1;
}

static void checkCameraMoves(void* viewer)
{
    const char* usage = "Specify six camera values and duration 0..10000 ms.";
    const float target[6] = {30.0f, 20.0f, 3.0f, 0.125f, 0.25f, -0.5f};

    /* Duration 0 sets the camera at once. */
    CHECK(Vantrel3D_MoveCamera(viewer, target, 0) == 1);
    CHECK(cameraIs(viewer, target));

    CHECK(Vantrel3D_MoveCamera(NULL, target, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_MoveCamera(viewer, NULL, 0) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));
    CHECK(Vantrel3D_MoveCamera(viewer, target, 10001) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));
    CHECK(Vantrel3D_MoveCamera(viewer, target, -1) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));

    float bad[6];
    memcpy(bad, target, sizeof bad);
    bad[1] = 86.0f;
    CHECK(Vantrel3D_MoveCamera(viewer, bad, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid camera state."));
    bad[1] = 20.0f;
    bad[2] = 20.5f;
    CHECK(Vantrel3D_MoveCamera(viewer, bad, 100) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid camera state."));
    bad[2] = 3.0f;
    bad[4] = NAN;
    CHECK(Vantrel3D_MoveCamera(viewer, bad, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid or missing numeric project setting."));
    /* Refusals leave the camera alone. */
    CHECK(cameraIs(viewer, target));

    float camera[6] = {0};
    CHECK(Vantrel3D_GetCamera(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Camera output is required."));
    CHECK(Vantrel3D_GetCamera(NULL, camera) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));

    /* From yaw 170 to -170 the camera turns 20 degrees through 180. */
    float from[6];
    memcpy(from, target, sizeof from);
    from[0] = 170.0f;
    CHECK(Vantrel3D_MoveCamera(viewer, from, 0) == 1);
    float to[6];
    memcpy(to, from, sizeof to);
    to[0] = -170.0f;
    CHECK(Vantrel3D_MoveCamera(viewer, to, 1000) == 1);
    float lowest = 1000.0f, highest = -1000.0f, last = 0.0f;
    int samples = 0;
    const double end = viewer3dTestSeconds() + 60.0;
    while (viewer3dTestSeconds() < end) {
        VantrelViewer_ProcessEvents();
        CHECK(Vantrel3D_GetCamera(viewer, camera) == 1);
        lowest = fminf(lowest, camera[0]);
        highest = fmaxf(highest, camera[0]);
        last = camera[0];
        ++samples;
        if (camera[0] >= 190.0f - 1e-3f)
            break;
    }
    CHECK(samples > 2);
    CHECK(lowest >= 170.0f - 1e-3f);
    CHECK(highest > 180.0f);
    CHECK(fabsf(last - 190.0f) < 1e-3f);

    /* Stopping a long move leaves the camera where it is. */
    CHECK(Vantrel3D_MoveCamera(viewer, from, 10000) == 1);
    VantrelViewer_ProcessEvents();
    CHECK(Vantrel3D_StopCamera(viewer) == 1);
    float stopped[6];
    CHECK(Vantrel3D_GetCamera(viewer, stopped) == 1);
    const double settle = viewer3dTestSeconds() + 0.3;
    while (viewer3dTestSeconds() < settle)
        VantrelViewer_ProcessEvents();
    CHECK(cameraIs(viewer, stopped));
    CHECK(Vantrel3D_StopCamera(NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));

    /* A reset stops a move and restores the start view. */
    CHECK(Vantrel3D_MoveCamera(viewer, from, 10000) == 1);
    CHECK(Vantrel3D_ResetCamera(viewer) == 1);
    CHECK(Vantrel3D_GetCamera(viewer, stopped) == 1);
    VantrelViewer_ProcessEvents();
    CHECK(cameraIs(viewer, stopped));
}

static void checkDisplaySettings(void* viewer)
{
    const char* heightText = "Height scale must be between 0.25 and 10.";
    const char* roadText = "Invalid road opacity or RGB color.";
    const char* buildingText = "Invalid building opacity or RGB color.";
    float scale = 0.0f;
    int imagery = -1;

    CHECK(Vantrel3D_SetHeightScale(viewer, 0.25f) == 1);
    CHECK(Vantrel3D_GetProjectDisplay(viewer, &scale, &imagery) == 1);
    CHECK(scale == 0.25f);
    CHECK(imagery == 1);
    CHECK(Vantrel3D_SetHeightScale(viewer, 10.0f) == 1);
    CHECK(Vantrel3D_GetProjectDisplay(viewer, &scale, &imagery) == 1);
    CHECK(scale == 10.0f);
    /* The scale is checked before the handle. */
    CHECK(Vantrel3D_SetHeightScale(NULL, 0.2499f) == -1);
    CHECK(viewer3dTestLastErrorIs(heightText));
    CHECK(Vantrel3D_SetHeightScale(NULL, NAN) == -1);
    CHECK(viewer3dTestLastErrorIs(heightText));
    CHECK(Vantrel3D_SetHeightScale(NULL, 10.01f) == -1);
    CHECK(viewer3dTestLastErrorIs(heightText));
    CHECK(Vantrel3D_SetHeightScale(NULL, 1.0f) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_GetProjectDisplay(viewer, &scale, &imagery) == 1);
    CHECK(scale == 10.0f);

    CHECK(Vantrel3D_SetColorRamp(NULL, 6) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid terrain color ramp."));
    CHECK(Vantrel3D_SetColorRamp(NULL, -1) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid terrain color ramp."));
    CHECK(Vantrel3D_SetColorRamp(NULL, 5) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_SetColorRamp(viewer, 5) == 1);
    CHECK(Vantrel3D_SetColorRamp(viewer, 0) == 1);
    CHECK(Vantrel3D_SetTerrainDisplayMode(NULL, 3) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid terrain display mode."));
    CHECK(Vantrel3D_SetTerrainDisplayMode(NULL, -1) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid terrain display mode."));
    CHECK(Vantrel3D_SetTerrainDisplayMode(viewer, 2) == 1);
    CHECK(Vantrel3D_SetTerrainDisplayMode(viewer, 0) == 1);

    CHECK(Vantrel3D_SetImageryVisible(NULL, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_SetImageryVisible(viewer, 0) == 1);
    CHECK(Vantrel3D_GetProjectDisplay(viewer, &scale, &imagery) == 1);
    CHECK(imagery == 0);
    CHECK(Vantrel3D_SetImageryVisible(viewer, 7) == 1);
    CHECK(Vantrel3D_GetProjectDisplay(viewer, &scale, &imagery) == 1);
    CHECK(imagery == 1);

    /* Style values come before the handle; each channel 0..255, opacity
     * 0..1. */
    const struct {
        float opacity;
        int red, green, blue;
    } badStyles[] = {{0.5f, 256, 0, 0}, {0.5f, -1, 0, 0}, {0.5f, 0, 256, 0}, {0.5f, 0, 0, -1},
                     {1.01f, 0, 0, 0},  {-0.01f, 0, 0, 0}, {NAN, 0, 0, 0}};
    for (size_t i = 0; i < sizeof badStyles / sizeof badStyles[0]; ++i) {
        CHECK(Vantrel3D_SetRoadStyle(NULL, 1, badStyles[i].opacity, badStyles[i].red, badStyles[i].green,
                                     badStyles[i].blue)
              == -1);
        CHECK(viewer3dTestLastErrorIs(roadText));
        CHECK(Vantrel3D_SetBuildingStyle(NULL, 1, badStyles[i].opacity, badStyles[i].red, badStyles[i].green,
                                         badStyles[i].blue)
              == -1);
        CHECK(viewer3dTestLastErrorIs(buildingText));
    }
    CHECK(Vantrel3D_SetRoadStyle(NULL, 1, 1.0f, 255, 0, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_SetRoadStyle(viewer, 1, 1.0f, 255, 0, 0) == 1);
    CHECK(Vantrel3D_SetRoadStyle(viewer, 0, 0.0f, 0, 0, 0) == 1);
    CHECK(Vantrel3D_SetBuildingStyle(viewer, 1, 0.5f, 0, 128, 255) == 1);

    /* Outputs come before the handle. */
    CHECK(Vantrel3D_GetProjectDisplay(NULL, NULL, &imagery) == -1);
    CHECK(viewer3dTestLastErrorIs("Display outputs are required."));
    CHECK(Vantrel3D_GetProjectDisplay(NULL, &scale, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Display outputs are required."));
    CHECK(Vantrel3D_GetProjectDisplay(NULL, &scale, &imagery) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
}

static void checkVertexCounts(void* viewer, const char* folder)
{
    char dem[1024], ortho[1024], roads[1024], buildings[1024];
    cameraPath(dem, sizeof dem, folder, "dem.tif");
    cameraPath(ortho, sizeof ortho, folder, "ortho.tif");
    cameraPath(roads, sizeof roads, folder, "roads.shp");
    cameraPath(buildings, sizeof buildings, folder, "buildings.shp");
    uint64_t count = 99;

    CHECK(Vantrel3D_GetRoadVertexCount(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Output count is required."));
    CHECK(Vantrel3D_GetBuildingVertexCount(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Output count is required."));
    CHECK(Vantrel3D_GetModelVertexCount(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Count required."));
    CHECK(Vantrel3D_GetRoadVertexCount(NULL, &count) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(count == 99);

    /* No model: focusing does nothing and the model has no vertices. */
    CHECK(Vantrel3D_FocusModel(viewer) == 1);
    CHECK(Vantrel3D_GetModelVertexCount(viewer, &count) == 1);
    CHECK(count == 0);
    CHECK(Vantrel3D_SetModelVisible(viewer, 0) == 1);
    CHECK(Vantrel3D_SetModelVisible(viewer, 1) == 1);
    CHECK(Vantrel3D_FocusModel(NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));

    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, ortho, roads, buildings, 12.0f, 256) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    uint64_t roadCount = 0, buildingCount = 0, expectedRoads = 1, expectedBuildings = 1;
    CHECK(viewer3dTestControllerVertexCounts(viewer, &expectedRoads, &expectedBuildings) == 0);
    CHECK(Vantrel3D_GetRoadVertexCount(viewer, &roadCount) == 1);
    CHECK(Vantrel3D_GetBuildingVertexCount(viewer, &buildingCount) == 1);
    CHECK(roadCount == expectedRoads);
    CHECK(buildingCount == expectedBuildings);
    CHECK(roadCount > 0);
    CHECK(buildingCount > 0);
    CHECK(Vantrel3D_GetModelVertexCount(viewer, &count) == 1);
    CHECK(count == 0);
}

static void checkTilesRefusals(void* viewer, const char* folder)
{
    char tileset[1024];
    cameraPath(tileset, sizeof tileset, folder, "tileset.json");
    const char* usage = "Specify tileset and budget 64..128 MiB.";

    /* Source and budget come before the handle. */
    CHECK(Vantrel3D_StartTiles(NULL, tileset, 63) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));
    CHECK(Vantrel3D_StartTiles(NULL, tileset, 129) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));
    CHECK(Vantrel3D_StartTiles(NULL, NULL, 64) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));
    CHECK(Vantrel3D_StartTiles(NULL, "", 64) == -1);
    CHECK(viewer3dTestLastErrorIs(usage));
    CHECK(Vantrel3D_StartTiles(NULL, tileset, 64) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_StartTiles(NULL, tileset, 128) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));

    /* The height scale is reset even when the stream is refused. */
    CHECK(Vantrel3D_SetHeightScale(viewer, 2.0f) == 1);
    CHECK(Vantrel3D_StartTiles(viewer, tileset, 64) == -1);
    CHECK(viewer3dTestLastErrorIs("Open a georeferenced scene first"));
    float scale = 0.0f;
    int imagery = 0;
    CHECK(Vantrel3D_GetProjectDisplay(viewer, &scale, &imagery) == 1);
    CHECK(scale == 1.0f);

    /* The state output is nulled first and checked before the handle. */
    const char* json = "stale";
    CHECK(Vantrel3D_GetTilesState(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("State output required."));
    CHECK(Vantrel3D_GetTilesState(NULL, &json) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(json == NULL);
    CHECK(Vantrel3D_GetTilesState(viewer, &json) == 1);
    CHECK(json != NULL);
    if (json) {
        const char* expected = "{\"active\":false,\"attached\":false,\"cacheBytes\":\"0\",\"cacheHits\":\"0\","
                               "\"deferredTiles\":\"0\",\"drawnVertices\":\"0\",\"error\":\"\\n\\n\\n\","
                               "\"loading\":false,\"selectionLimited\":false,\"tiles\":\"0\","
                               "\"uploadPending\":false}";
        if (strcmp(json, expected) != 0)
            fprintf(stderr, "tiles state %s\n", json);
        CHECK(strcmp(json, expected) == 0);
    }

    /* Nothing shown: nothing to frame, and no error. */
    CHECK(Vantrel3D_FocusTiles(viewer) == 0);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(Vantrel3D_FocusTiles(NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_StopTiles(viewer, 0) == 1);
    CHECK(Vantrel3D_StopTiles(viewer, 1) == 1);
    CHECK(Vantrel3D_StopTiles(NULL, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
}

/* The number after "key": in `json`, NAN when absent. */
static double cameraJsonNumber(const char* json, const char* key)
{
    char pattern[64];
    snprintf(pattern, sizeof pattern, "\"%s\":", key);
    const char* at = strstr(json, pattern);
    return at ? strtod(at + strlen(pattern), NULL) : NAN;
}

/* A double of the LAS header at `offset`, little-endian. */
static double cameraLasHeaderDouble(const char* path, long offset)
{
    unsigned char bytes[8];
    double value = NAN;
    FILE* file = fopen(path, "rb");
    if (!file)
        return value;
    if (fseek(file, offset, SEEK_SET) == 0 && fread(bytes, 1, 8, file) == 8) {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | bytes[i];
        memcpy(&value, &bits, sizeof value);
    }
    fclose(file);
    return value;
}

static void checkPointClouds(void* viewer, void* points, const char* folder)
{
    char las[1024];
    cameraPath(las, sizeof las, folder, "points.las");
    const char* styleText = "Point style must be RGB (0) or height (1).";
    const char* json = NULL;

    CHECK(Vantrel3D_SetPointCloudStyle(viewer, 1) == -1);
    CHECK(viewer3dTestLastErrorIs(styleText));
    CHECK(Vantrel3D_SetPointCloudStyle(viewer, 0) == -1);
    CHECK(viewer3dTestLastErrorIs(styleText));
    CHECK(Vantrel3D_SetPointCloudStyle(NULL, 5) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_SetPointCloudStyle(points, 2) == -1);
    CHECK(viewer3dTestLastErrorIs(styleText));
    CHECK(Vantrel3D_SetPointCloudStyle(points, -1) == -1);
    CHECK(viewer3dTestLastErrorIs(styleText));

    /* The handle comes before the output. */
    CHECK(Vantrel3D_GetPointCloudState(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_GetPointCloudState(points, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Output JSON is required."));
    CHECK(Vantrel3D_GetPointCloudState(points, &json) == 1);
    CHECK(json && strcmp(json, "{\"error\":\" \",\"loaded\":false}") == 0);

    /* A style chosen before the load colours the first points. */
    CHECK(Vantrel3D_SetPointCloudStyle(points, 1) == 1);
    CHECK(Vantrel3D_LoadPointCloud(points, las, 1500) == 1);
    CHECK(viewer3dTestPollUntilDone(points, NULL) == 1);
    CHECK(viewer3dTestShowsPointStyle(points, 1) == 1);
    CHECK(Vantrel3D_SetPointCloudStyle(points, 0) == 1);
    CHECK(viewer3dTestShowsPointStyle(points, 0) == 1);

    json = NULL;
    CHECK(Vantrel3D_GetPointCloudState(points, &json) == 1);
    CHECK(json != NULL);
    if (json) {
        CHECK(strstr(json, "\"loaded\":true") != NULL);
        CHECK(strstr(json, "\"total\":\"2000\"") != NULL);
        CHECK(strstr(json, "\"sample\":\"1500\"") != NULL);
        CHECK(strstr(json, "\"hasRgb\":true") != NULL);
        /* Maximum z at byte 211 of the LAS header, minimum z at 219. */
        CHECK(cameraJsonNumber(json, "maximumZ") == cameraLasHeaderDouble(las, 211));
        CHECK(cameraJsonNumber(json, "minimumZ") == cameraLasHeaderDouble(las, 219));
        CHECK(cameraJsonNumber(json, "minimumZ") < cameraJsonNumber(json, "maximumZ"));
    }
}

int main(void)
{
    char folder[512];
    Viewer3DTestWindow host;
    if (viewer3dTestOpenWindow(&host) != 0)
        return 1;
    void* const parent = viewer3dTestParent(&host);

    if (vantrelMakeFixtureFolder("vantrel3d-camera", folder, sizeof folder, viewer3dWriteSceneFiles) != 0) {
        viewer3dTestCloseWindow(&host);
        return 1;
    }
    VantrelViewer_ProcessEvents();
    void* viewer = Vantrel3D_Create(parent);
    CHECK(viewer != NULL);
    if (viewer) {
        checkCameraMoves(viewer);
        checkDisplaySettings(viewer);
        checkTilesRefusals(viewer, folder);
        checkVertexCounts(viewer, folder);
        void* points = Vantrel3D_CreatePointCloud(parent);
        CHECK(points != NULL);
        if (points) {
            checkPointClouds(viewer, points, folder);
            CHECK(Vantrel3D_Destroy(points) == 1);
        }
        CHECK(Vantrel3D_Destroy(viewer) == 1);
    }

    viewer3dTestCloseWindow(&host);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
