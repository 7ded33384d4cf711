/* A host written in C loads scenes straight from files: a DEM alone, with
 * imagery, roads and buildings, and the refusals of each load function. */
#define _POSIX_C_SOURCE 200809L

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include "Viewer3DCApiTestLoop.h"
#include "Viewer3DLoadsCApiFixtures.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <X11/Xlib.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A 64 x 64 DEM and orthophoto in UTM zone 31N near 1.8 E, 41.5 N, a road
 * and a building on it, as Shapefiles. */
static int makeLoadsFixtures(const char* folder)
{
    char command[4096];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize 64 64 -burn 210 -a_srs EPSG:32631 "
             "-a_ullr 400000 4600640 400640 4600000 '%s/dem.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Byte -outsize 64 64 -bands 3 -burn 80 -burn 130 -burn 70 "
             "-a_srs EPSG:32631 -a_ullr 400000 4600640 400640 4600000 '%s/ortho.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    if (vantrelWriteTextFile(folder, "roads.csv", "WKT,fclass\n\"LINESTRING (400040 4600500,400300 4600420,400600 4600100)\","
                                            "primary\n")
            != 0
        || vantrelWriteTextFile(folder, "buildings.csv",
                          "WKT,height\n\"POLYGON ((400200 4600300,400230 4600300,400230 4600270,400200 4600270,"
                          "400200 4600300))\",15\n")
            != 0)
        return -1;
    /* Any geoid text: the build accepts no file unless its digest is set. */
    if (vantrelWriteTextFile(folder, "geoid.txt", "EGM08D595\n\\DATA\n45.0 45.1\n\\END OF DATA\n") != 0)
        return -1;
    char las[1024];
    snprintf(las, sizeof las, "%s/points.las", folder);
    if (viewer3dTestWriteLas(las, 2000) != 0)
        return -1;
    const char* layers[] = {"roads", "buildings"};
    for (int i = 0; i < 2; ++i) {
        snprintf(command, sizeof command,
                 "ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:32631 -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO "
                 "'%s/%s.shp' '%s/%s.csv'",
                 folder, layers[i], folder, layers[i]);
        if (vantrelRunCommand(command) != 0)
            return -1;
    }
    return 0;
}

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
    CHECK(viewer3dCApiLastErrorIs("Building path is required."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(NULL, dem, ortho, "", 9.0f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Building path is required."));
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(NULL, dem, ortho, roads, NULL, 9.0f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Road and building paths are required."));
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, ortho, "", buildings, 9.0f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Road and building paths are required."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(NULL, dem, ortho, buildings, 9.0f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_LoadTerrain(NULL, dem, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Viewer3D handle is null."));

    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 255) == -1);
    CHECK(viewer3dCApiLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 2049) == -1);
    CHECK(viewer3dCApiLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, NULL, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, "", 512) == -1);
    CHECK(viewer3dCApiLastErrorIs(range));
    CHECK(Vantrel3D_LoadTerrain(viewer, missing, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("DEM file does not exist."));
    CHECK(Vantrel3D_LoadTerrainAndImagery(viewer, dem, missing, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Orthophoto file does not exist."));
    CHECK(Vantrel3D_LoadRoadsOnTerrain(viewer, dem, ortho, missing, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Road file does not exist."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, buildings, 0.5f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Building height must be between 1 and 300 metres."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, buildings, 300.5f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Building height must be between 1 and 300 metres."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, buildings, (float)NAN, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Building height must be between 1 and 300 metres."));
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, ortho, missing, 9.0f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Building file does not exist."));
    /* The imagery is checked before the buildings' height. */
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, missing, roads, buildings, 0.5f, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Orthophoto file does not exist."));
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
    CHECK(viewer3dCApiLastErrorIs("A terrain load is already running."));
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == 1);
    CHECK(viewer3dCApiLastErrorIs(""));
    CHECK(Vantrel3D_LoadTerrainAndImagery(viewer, dem, ortho, 2048) == 1);
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == 1);

    /* No height check without a buildings path. */
    CHECK(Vantrel3D_LoadRoadsOnTerrain(viewer, dem, ortho, roads, 256) == 1);
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == 1);
    CHECK(Vantrel3D_LoadBuildingsOnTerrain(viewer, dem, "", buildings, 12.0f, 256) == 1);
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == 1);
    CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, ortho, roads, buildings, 1.0f, 256) == 1);
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == 1);
    CHECK(viewer3dCApiLastErrorIs(""));
    /* A terrain scene loaded from files is savable. */
    CHECK(Vantrel3D_SaveProject(viewer, saved) == 1);

    /* A cancelled load ends with -2. */
    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 512) == 1);
    CHECK(Vantrel3D_CancelLoad(viewer) == 1);
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == -2);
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
    CHECK(viewer3dCApiLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, NULL, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Invalid placement or resolution."));
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 2049) == -1);
    CHECK(viewer3dCApiLastErrorIs("Invalid placement or resolution."));
    placement[2] = NAN;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Placement must be finite."));
    placement[2] = 0.0;
    placement[6] = 0.009;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs(invalid));
    placement[6] = 100.5;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs(invalid));
    placement[6] = 1.0;
    placement[1] = 90.5;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs(invalid));
    placement[1] = 41.5506;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, missing, geoid, placement, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Required model, geoid or raster file is missing."));
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, "", model, geoid, placement, 512) == -1);
    CHECK(viewer3dCApiLastErrorIs("Required model, geoid or raster file is missing."));

    /* Scale 0.01 is accepted; the job then refuses the geoid file. */
    placement[6] = 0.01;
    CHECK(Vantrel3D_LoadModelOnTerrain(viewer, dem, ortho, model, geoid, placement, 256) == 1);
    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, geoid, model, 256) == -1);
    CHECK(viewer3dCApiLastErrorIs("A load is already running."));
    CHECK(viewer3dCApiPollUntilDone(viewer, NULL) == -1);
    CHECK(viewer3dCApiLastErrorIs("Unexpected regional geoid version."));

    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, geoid, model, 255) == -1);
    CHECK(viewer3dCApiLastErrorIs("Invalid terrain resolution."));
    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, geoid, missing, 256) == -1);
    CHECK(viewer3dCApiLastErrorIs("Required sample file is missing."));
    CHECK(Vantrel3D_LoadTilesTerrain(viewer, dem, ortho, NULL, model, 256) == -1);
    CHECK(viewer3dCApiLastErrorIs("Required sample file is missing."));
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
    CHECK(viewer3dCApiLastErrorIs("A point cloud preview host is required."));
    CHECK(Vantrel3D_LoadPointCloud(NULL, las, 100) == -1);
    CHECK(viewer3dCApiLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_LoadPointCloud(points, las, 0) == -1);
    CHECK(viewer3dCApiLastErrorIs(limits));
    CHECK(Vantrel3D_LoadPointCloud(points, las, 250001) == -1);
    CHECK(viewer3dCApiLastErrorIs(limits));
    CHECK(Vantrel3D_LoadPointCloud(points, "", 100) == -1);
    CHECK(viewer3dCApiLastErrorIs(limits));
    CHECK(Vantrel3D_LoadPointCloud(points, missing, 100) == -1);
    CHECK(viewer3dCApiLastErrorIs("Point cloud file does not exist."));

    CHECK(Vantrel3D_LoadPointCloud(points, las, 250000) == 1);
    CHECK(Vantrel3D_LoadPointCloud(points, las, 1) == -1);
    CHECK(viewer3dCApiLastErrorIs("A load is already running."));
    CHECK(viewer3dCApiPollUntilDone(points, NULL) == 1);
    CHECK(viewer3dCApiLastErrorIs(""));
    CHECK(Vantrel3D_SaveProject(points, saved) == -1);
    CHECK(viewer3dCApiLastErrorIs("Load a local terrain scene before saving."));

    /* A file that is no LAS fails with the reader's text. */
    char notLas[1024];
    loadsPath(notLas, sizeof notLas, folder, "roads.csv");
    CHECK(Vantrel3D_LoadPointCloud(points, notLas, 10) == 1);
    CHECK(viewer3dCApiPollUntilDone(points, NULL) == -1);
    CHECK(strlen(Vantrel3D_LastError()) > 0);
}

int main(void)
{
    char folder[512];
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    void* const parent = (void*)(uintptr_t)window;

    if (vantrelMakeFixtureFolder("vantrel3d-loads", folder, sizeof folder, makeLoadsFixtures) != 0) {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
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

    XDestroyWindow(display, window);
    XCloseDisplay(display);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
