/* A host written in C loads scenes straight from files: a DEM alone, with
 * imagery, roads and buildings, and the refusals of each load function. */
#define _POSIX_C_SOURCE 200809L

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include "Viewer3DCApiSceneFiles.h"
#include "Viewer3DCTestPoll.h"
#include "Viewer3DCTestWindow.h"
#include "Viewer3DLoadsCApiFixtures.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void loadsPath(char* out, size_t capacity, const char* folder, const char* name)
{
    snprintf(out, capacity, "%s/%s", folder, name);
}

static void checkTerrainRefusals(void* viewer, const char* folder)
{
    char dem[1024], ortho[1024], roads[1024], buildings[1024], missing[1024];
    loadsPath(dem, sizeof dem, folder, "dem.tif");
    loadsPath(ortho, sizeof ortho, folder, "ortho.tif");
    loadsPath(roads, sizeof roads, folder, "roads.shp");
    loadsPath(buildings, sizeof buildings, folder, "buildings.shp");
    loadsPath(missing, sizeof missing, folder, "missing.tif");
    const char* range = "Specify a DEM path and resolution from 256 to 2048.";

    /* The path checks of the buildings front ends come before the handle. */
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(NULL, dem, ortho, NULL, 9.0f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Building path is required."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(NULL, dem, ortho, "", 9.0f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Building path is required."));
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(NULL, dem, ortho, roads, NULL, 9.0f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Road and building paths are required."));
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, ortho, "", buildings, 9.0f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Road and building paths are required."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(NULL, dem, ortho, buildings, 9.0f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_LoadTerrain(NULL, dem, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));

    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 255) == -1);
    CHECK(viewer3dTestLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 2049) == -1);
    CHECK(viewer3dTestLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, NULL, 512) == -1);
    CHECK(viewer3dTestLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, "", 512) == -1);
    CHECK(viewer3dTestLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, missing, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("DEM file does not exist."));
    CHECK(Vantrel3D_LoadTerrainAndImagery(viewer, dem, missing, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Orthophoto file does not exist."));
    CHECK(Vantrel3D_LoadRoadsOnTerrain(viewer, dem, ortho, missing, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Road file does not exist."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, buildings, 0.5f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Building height must be between 1 and 300 metres."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, buildings, 300.5f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Building height must be between 1 and 300 metres."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, buildings, (float)NAN, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Building height must be between 1 and 300 metres."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, missing, 9.0f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Building file does not exist."));
    /* The imagery is checked before the buildings' height. */
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, missing, roads, buildings, 0.5f, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Orthophoto file does not exist."));
    CHECK(Vantrel3D_PollLoad(viewer) == 2);
}

static void checkTerrainLoads(void* viewer, const char* folder)
{
    char dem[1024], ortho[1024], roads[1024], buildings[1024], saved[1024];
    loadsPath(dem, sizeof dem, folder, "dem.tif");
    loadsPath(ortho, sizeof ortho, folder, "ortho.tif");
    loadsPath(roads, sizeof roads, folder, "roads.shp");
    loadsPath(buildings, sizeof buildings, folder, "buildings.shp");
    loadsPath(saved, sizeof saved, folder, "saved.vr3d");

    /* Both ends of the resolution range; a second load waits for the poll. */
    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 256) == 1);
    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 256) == -1);
    CHECK(viewer3dTestLastErrorIs("A terrain load is already running."));
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    /* A bare terrain has no road, building or model vertices. */
    uint64_t roadCount = 1, buildingCount = 1, modelCount = 1;
    CHECK(Vantrel3D_GetRoadVertexCount(viewer, &roadCount) == 1);
    CHECK(Vantrel3D_GetBuildingVertexCount(viewer, &buildingCount) == 1);
    CHECK(Vantrel3D_GetModelVertexCount(viewer, &modelCount) == 1);
    CHECK(roadCount == 0 && buildingCount == 0 && modelCount == 0);
    CHECK(Vantrel3D_LoadTerrainAndImagery(viewer, dem, ortho, 2048) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);

    /* No height check without a buildings path. */
    CHECK(Vantrel3D_LoadRoadsOnTerrain(viewer, dem, ortho, roads, 256) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, "", buildings, 12.0f, 256) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, ortho, roads, buildings, 1.0f, 256) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    /* The scene is shown, without a placed model. */
    unsigned long long terrainVertices = 0, modelVertices = 1;
    CHECK(viewer3dTestShownVertices(0, &terrainVertices, &modelVertices) == 1);
    CHECK(terrainVertices > 0);
    CHECK(modelVertices == 0);
    CHECK(Vantrel3D_GetRoadVertexCount(viewer, &roadCount) == 1);
    CHECK(Vantrel3D_GetBuildingVertexCount(viewer, &buildingCount) == 1);
    CHECK(roadCount > 0 && buildingCount > 0);
    /* A terrain scene loaded from files is savable. */
    CHECK(Vantrel3D_SaveProject(viewer, saved) == 1);

    /* A cancelled load ends with -2. */
    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 512) == 1);
    CHECK(Vantrel3D_CancelLoad(viewer) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == -2);
}

static void checkGeoidLoads(void* viewer, const char* folder)
{
    char dem[1024], ortho[1024], geoid[1024], model[1024], missing[1024];
    loadsPath(dem, sizeof dem, folder, "dem.tif");
    loadsPath(ortho, sizeof ortho, folder, "ortho.tif");
    loadsPath(geoid, sizeof geoid, folder, "geoid.txt");
    /* Never read: the geoid check ends the job first. */
    loadsPath(model, sizeof model, folder, "roads.shp");
    loadsPath(missing, sizeof missing, folder, "missing.glb");
    double placement[7] = {1.8078, 41.5506, 0.0, 0.0, 0.0, 0.0, 1.0};
    const char* invalid = "Invalid coordinates or scale.";

    CHECK(Vantrel3D_LoadModelOnTerrain(NULL, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, NULL, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid placement or resolution."));
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 2049) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid placement or resolution."));
    placement[2] = NAN;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Placement must be finite."));
    placement[2] = 0.0;
    placement[6] = 0.009;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs(invalid));
    placement[6] = 100.5;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs(invalid));
    placement[6] = 1.0;
    placement[1] = 90.5;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs(invalid));
    placement[1] = 41.5506;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, missing, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Required model, geoid or raster file is missing."));
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, "", model, geoid, placement, 512) == -1);
    CHECK(viewer3dTestLastErrorIs("Required model, geoid or raster file is missing."));

    /* Scale 0.01 is accepted; the job then refuses the geoid file. */
    placement[6] = 0.01;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 256) == 1);
    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, geoid, model, 256) == -1);
    CHECK(viewer3dTestLastErrorIs("A load is already running."));
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Unexpected regional geoid version."));

    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, geoid, model, 255) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid terrain resolution."));
    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, geoid, missing, 256) == -1);
    CHECK(viewer3dTestLastErrorIs("Required sample file is missing."));
    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, NULL, model, 256) == -1);
    CHECK(viewer3dTestLastErrorIs("Required sample file is missing."));
    CHECK(Vantrel3D_PollLoad(viewer) == 2);
}

static void checkPointCloudLoads(void* viewer, void* points, const char* folder)
{
    char las[1024], missing[1024], saved[1024];
    loadsPath(las, sizeof las, folder, "points.las");
    loadsPath(missing, sizeof missing, folder, "missing.las");
    loadsPath(saved, sizeof saved, folder, "points.vr3d");
    const char* limits = "Specify a LAS/LAZ path and sample limit from 1 to 250000.";

    /* The kind of handle is checked before the arguments. */
    CHECK(Vantrel3D_LoadPointCloud(viewer, NULL, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("A point cloud preview host is required."));
    CHECK(Vantrel3D_LoadPointCloud(NULL, las, 100) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_LoadPointCloud(points, las, 0) == -1);
    CHECK(viewer3dTestLastErrorIs(limits));
    CHECK(Vantrel3D_LoadPointCloud(points, las, 250001) == -1);
    CHECK(viewer3dTestLastErrorIs(limits));
    CHECK(Vantrel3D_LoadPointCloud(points, "", 100) == -1);
    CHECK(viewer3dTestLastErrorIs(limits));
    CHECK(Vantrel3D_LoadPointCloud(points, missing, 100) == -1);
    CHECK(viewer3dTestLastErrorIs("Point cloud file does not exist."));

    CHECK(Vantrel3D_LoadPointCloud(points, las, 250000) == 1);
    CHECK(Vantrel3D_LoadPointCloud(points, las, 1) == -1);
    CHECK(viewer3dTestLastErrorIs("A load is already running."));
    CHECK(viewer3dTestPollUntilDone(points, NULL) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    /* The poll shows every sampled point over the placeholder terrain. */
    unsigned long long terrainVertices = 0, pointVertices = 0;
    CHECK(viewer3dTestShownVertices(1, &terrainVertices, &pointVertices) == 1);
    CHECK(terrainVertices == 3);
    CHECK(pointVertices == 2000);
    /* The points are no scene and no placed model of the handle. */
    uint64_t roadCount = 1, buildingCount = 1, modelCount = 1;
    CHECK(Vantrel3D_GetRoadVertexCount(points, &roadCount) == 1);
    CHECK(Vantrel3D_GetBuildingVertexCount(points, &buildingCount) == 1);
    CHECK(Vantrel3D_GetModelVertexCount(points, &modelCount) == 1);
    CHECK(roadCount == 0 && buildingCount == 0 && modelCount == 0);
    /* A smaller sample replaces the shown points. */
    CHECK(Vantrel3D_LoadPointCloud(points, las, 500) == 1);
    CHECK(viewer3dTestPollUntilDone(points, NULL) == 1);
    CHECK(viewer3dTestShownVertices(1, &terrainVertices, &pointVertices) == 1);
    CHECK(pointVertices == 500);
    CHECK(Vantrel3D_SaveProject(points, saved) == -1);
    CHECK(viewer3dTestLastErrorIs("Load a local terrain scene before saving."));

    /* A file that is no LAS fails with the reader's text. */
    char notLas[1024];
    loadsPath(notLas, sizeof notLas, folder, "roads.csv");
    CHECK(Vantrel3D_LoadPointCloud(points, notLas, 10) == 1);
    CHECK(viewer3dTestPollUntilDone(points, NULL) == -1);
    CHECK(strlen(Vantrel3D_LastError()) > 0);

    /* A damaged chunk is refused naming the file and the chunk; the points
     * shown before stay. */
    static const int formats[] = {1, 3, 6, 7, 8};
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
        char damaged[1024], name[64], expected[1200];
        snprintf(name, sizeof name, "damaged%d.laz", formats[i]);
        loadsPath(damaged, sizeof damaged, folder, name);
        CHECK(viewer3dTestWriteDamagedLaz(damaged, formats[i], 35) == 0);
        CHECK(Vantrel3D_LoadPointCloud(points, damaged, 1000) == 1);
        CHECK(viewer3dTestPollUntilDone(points, NULL) == -1);
        snprintf(expected, sizeof expected, "Damaged LAZ chunk 0 in %s: ", damaged);
        CHECK(strncmp(Vantrel3D_LastError(), expected, strlen(expected)) == 0);
        CHECK(viewer3dTestShownVertices(1, &terrainVertices, &pointVertices) == 1);
        CHECK(pointVertices == 500);
    }
}

int main(void)
{
    char folder[512];
    Viewer3DTestWindow host;
    if (viewer3dTestOpenWindow(&host) != 0)
        return 1;
    void* const parent = viewer3dTestParent(&host);

    if (vantrelMakeFixtureFolder("vantrel3d-loads", folder, sizeof folder, viewer3dWriteSceneFiles) != 0) {
        viewer3dTestCloseWindow(&host);
        return 1;
    }
    VantrelViewer_ProcessEvents();
    void* viewer = Vantrel3D_Create(parent);
    CHECK(viewer != NULL);
    if (viewer) {
        checkTerrainRefusals(viewer, folder);
        checkTerrainLoads(viewer, folder);
        checkGeoidLoads(viewer, folder);
        void* points = Vantrel3D_CreatePointCloud(parent);
        CHECK(points != NULL);
        if (points) {
            checkPointCloudLoads(viewer, points, folder);
            CHECK(Vantrel3D_Destroy(points) == 1);
        }
        CHECK(Vantrel3D_Destroy(viewer) == 1);
    }

    viewer3dTestCloseWindow(&host);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
