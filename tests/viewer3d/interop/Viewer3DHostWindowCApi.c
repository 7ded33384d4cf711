/* A host written in C embeds the 3D viewer in its own X11 window: it creates
 * the viewer, sizes it, opens terrain projects in the background, polls,
 * cancels and saves them, and destroys the viewer during a load. */
#define _POSIX_C_SOURCE 200809L

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include "Viewer3DCApiTestProjects.h"
#include "Viewer3DCTestPoll.h"
#include "Viewer3DCTestWindow.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <X11/Xlib.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char* const hostWindowUnsupported
    = "This example supports local DEM/imagery/roads/buildings projects without geoid conversion or advanced "
      "layers.";

/* Pumps the host's event loop for about `seconds`. */
static int makeHostWindowFixtures(const char* folder)
{
    char command[4096];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize 64 64 -burn 120 -a_srs EPSG:32633 "
             "-a_ullr 500000 5000000 500640 4999360 '%s/dem.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Byte -outsize 64 64 -bands 3 -burn 90 -burn 140 -burn 60 "
             "-a_srs EPSG:32633 -a_ullr 500000 5000000 500640 4999360 '%s/ortho.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    if (vantrelWriteTextFile(folder, "roads.geojson",
                            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                            "\"properties\":{\"fclass\":\"primary\"},\"geometry\":{\"type\":\"LineString\","
                            "\"coordinates\":[[500030,4999900],[500250,4999880],[500500,4999700]]}}]}")
            != 0
        || vantrelWriteTextFile(folder, "buildings.geojson",
                               "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                               "\"properties\":{\"height\":12.0},\"geometry\":{\"type\":\"Polygon\","
                               "\"coordinates\":[[[500100,4999950],[500120,4999950],[500120,4999930],"
                               "[500100,4999930],[500100,4999950]]]}}]}")
            != 0)
        return -1;
    if (vantrelWriteTextFile(folder, "broken.tif", "not a raster\n") != 0)
        return -1;
    const char* layers[] = {"roads", "buildings"};
    for (int i = 0; i < 2; ++i) {
        snprintf(command, sizeof command,
                 "ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:32633 '%s/%s.shp' '%s/%s.geojson'", folder, layers[i],
                 folder, layers[i]);
        if (vantrelRunCommand(command) != 0)
            return -1;
    }
    return 0;
}

static void checkNullHandles(const char* project)
{
    CHECK(Vantrel3D_Resize(NULL, 10, 10) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_OpenProject(NULL, project) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_PollLoad(NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_CancelLoad(NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_SaveProject(NULL, project) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    /* The handle is checked before the path. */
    CHECK(Vantrel3D_OpenProject(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_Destroy(NULL) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
}

static void checkResize(void* viewer)
{
    int width = 0;
    int height = 0;
    CHECK(Vantrel3D_Resize(viewer, 0, 0) == 1);
    CHECK(viewer3dTestViewerWindowSize(&width, &height) == 1);
    CHECK(width == 1 && height == 1);
    CHECK(Vantrel3D_Resize(viewer, -5, -7) == 1);
    CHECK(viewer3dTestViewerWindowSize(&width, &height) == 1);
    CHECK(width == 1 && height == 1);
    /* At a device pixel ratio of 1.5. */
    CHECK(Vantrel3D_Resize(viewer, 301, 200) == 1);
    CHECK(viewer3dTestViewerWindowSize(&width, &height) == 1);
    CHECK(width == 201 && height == 133);
    if (width != 201 || height != 133)
        fprintf(stderr, "viewer window %d x %d\n", width, height);
}

static void checkRefusedProjects(void* viewer, const char* folder)
{
    char path[1024];
    char expected[1200];
    snprintf(path, sizeof path, "%s/points.vr3d", folder);
    CHECK(viewer3dTestWriteProject(folder, path, Viewer3DTestProject_PointCloud, 4.0f) == 0);
    CHECK(Vantrel3D_OpenProject(viewer, path) == -1);
    CHECK(viewer3dTestLastErrorIs(hostWindowUnsupported));

    snprintf(path, sizeof path, "%s/missing.vr3d", folder);
    CHECK(viewer3dTestWriteProject(folder, path, Viewer3DTestProject_MissingImagery, 4.0f) == 0);
    CHECK(Vantrel3D_OpenProject(viewer, path) == -1);
    snprintf(expected, sizeof expected, "Project source is missing: %s/missing.tif", folder);
    CHECK(viewer3dTestLastErrorIs(expected));

    snprintf(path, sizeof path, "%s/orthometric.vr3d", folder);
    CHECK(viewer3dTestWriteProject(folder, path, Viewer3DTestProject_Orthometric, 4.0f) == 0);
    CHECK(Vantrel3D_OpenProject(viewer, path) == -1);
    CHECK(viewer3dTestLastErrorIs(hostWindowUnsupported));

    CHECK(Vantrel3D_OpenProject(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Project path is required."));
    CHECK(Vantrel3D_OpenProject(viewer, "") == -1);
    CHECK(viewer3dTestLastErrorIs("Project path is required."));
    snprintf(path, sizeof path, "%s/absent.vr3d", folder);
    CHECK(Vantrel3D_OpenProject(viewer, path) == -1);
    CHECK(Vantrel3D_LastError()[0] != '\0');
    /* None of them started a load. */
    CHECK(Vantrel3D_PollLoad(viewer) == 2);
}

static void checkOpenAndSave(void* viewer, const char* folder, const char* project)
{
    char saved[1024];
    snprintf(saved, sizeof saved, "%s/saved.vr3d", folder);
    CHECK(Vantrel3D_SaveProject(viewer, saved) == -1);
    CHECK(viewer3dTestLastErrorIs("Load a local terrain scene before saving."));
    CHECK(Vantrel3D_SaveProject(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Project path is required."));

    CHECK(Vantrel3D_OpenProject(viewer, project) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(Vantrel3D_OpenProject(viewer, project) == -1);
    CHECK(viewer3dTestLastErrorIs("A scene load is already running."));
    CHECK(Vantrel3D_SaveProject(viewer, saved) == -1);
    CHECK(viewer3dTestLastErrorIs("Load a local terrain scene before saving."));
    /* Long enough for the small load to finish: it stays pending until
     * polled. */
    viewer3dTestPump(3.0);
    CHECK(Vantrel3D_OpenProject(viewer, project) == -1);
    CHECK(viewer3dTestLastErrorIs("A scene load is already running."));
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(Vantrel3D_PollLoad(viewer) == 2);
    CHECK(viewer3dTestLastErrorIs(""));

    CHECK(Vantrel3D_SaveProject(viewer, saved) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    /* The project's height scale and camera were applied, the camera after
     * the reset. */
    CHECK(viewer3dTestProjectIsSavedScene(saved, 3.5f) == 1);
    /* So were its layer display settings, which the save writes back. */
    CHECK(viewer3dTestProjectKeepsDisplaySettings(saved) == 1);

    /* A load that fails in the job reports the loader's message and keeps
     * the installed scene, which still saves. */
    char broken[1024];
    snprintf(broken, sizeof broken, "%s/broken.vr3d", folder);
    CHECK(viewer3dTestWriteProject(folder, broken, Viewer3DTestProject_BrokenDem, 4.0f) == 0);
    CHECK(Vantrel3D_OpenProject(viewer, broken) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == -1);
    CHECK(Vantrel3D_LastError()[0] != '\0');
    CHECK(Vantrel3D_PollLoad(viewer) == 2);
    CHECK(Vantrel3D_SaveProject(viewer, saved) == 1);
    CHECK(viewer3dTestProjectIsSavedScene(saved, 3.5f) == 1);
}

static void checkCancel(void* viewer, const char* project)
{
    int sawRunning = 0;
    CHECK(Vantrel3D_OpenProject(viewer, project) == 1);
    CHECK(Vantrel3D_CancelLoad(viewer) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(viewer3dTestPollUntilDone(viewer, &sawRunning) == -2);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(Vantrel3D_PollLoad(viewer) == 2);
    /* Cancelling with nothing pending only raises the flag; the next load
     * clears it. */
    CHECK(Vantrel3D_CancelLoad(viewer) == 1);
    CHECK(Vantrel3D_OpenProject(viewer, project) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
}

int main(void)
{
    char folder[512];
    char project[1024];
    const char* first = Vantrel3D_LastError();
    CHECK(first != NULL && first[0] == '\0');

    /* The device pixel ratio of the resize checks. */
    setenv("QT_SCALE_FACTOR", "1.5", 1);

    Viewer3DTestWindow host;
    if (viewer3dTestOpenWindow(&host) != 0)
        return 1;
    void* const parent = viewer3dTestParent(&host);

    /* No Qt application yet: refused before the parent is looked at. */
    CHECK(Vantrel3D_Create(NULL) == NULL);
    CHECK(viewer3dTestLastErrorIs("Initialize Qt on the host GUI thread first."));
    CHECK(Vantrel3D_Create(parent) == NULL);
    CHECK(viewer3dTestLastErrorIs("Initialize Qt on the host GUI thread first."));
    CHECK(Vantrel3D_CreatePointCloud(parent) == NULL);
    CHECK(viewer3dTestLastErrorIs("Initialize Qt on the host GUI thread first."));

    if (vantrelMakeFixtureFolder("vantrel3d-host", folder, sizeof folder, makeHostWindowFixtures) != 0) {
        viewer3dTestCloseWindow(&host);
        return 1;
    }
    snprintf(project, sizeof project, "%s/scene.vr3d", folder);
    CHECK(viewer3dTestWriteProject(folder, project, Viewer3DTestProject_Valid, 3.5f) == 0);

    VantrelViewer_ProcessEvents();
    CHECK(Vantrel3D_Create(NULL) == NULL);
    CHECK(viewer3dTestLastErrorIs("Parent window is required."));
    /* An id that names no window is refused, not wrapped. */
    CHECK(Vantrel3D_Create((void*)(uintptr_t)12345) == NULL);
    CHECK(viewer3dTestLastErrorIs("Cannot wrap the host window."));
    void* viewer = Vantrel3D_Create(parent);
    CHECK(viewer != NULL);
    CHECK(viewer3dTestLastErrorIs(""));
    if (viewer) {
        viewer3dTestPump(0.2);
        checkResize(viewer);
        checkNullHandles(project);
        CHECK(Vantrel3D_PollLoad(viewer) == 2);
        CHECK(viewer3dTestLastErrorIs(""));
        checkRefusedProjects(viewer, folder);
        checkOpenAndSave(viewer, folder, project);
        checkCancel(viewer, project);

        /* Destroying during a load waits for the job. */
        CHECK(Vantrel3D_OpenProject(viewer, project) == 1);
        CHECK(Vantrel3D_Destroy(viewer) == 1);
        CHECK(viewer3dTestLastErrorIs(""));
    }

    void* points = Vantrel3D_CreatePointCloud(parent);
    CHECK(points != NULL);
    CHECK(Vantrel3D_PollLoad(points) == 2);
    CHECK(Vantrel3D_Destroy(points) == 1);
    viewer3dTestPump(0.2);

    /* The host's window outlived both viewers. */
    XWindowAttributes attributes;
    CHECK(XGetWindowAttributes(host.display, host.window, &attributes) != 0);
    viewer3dTestCloseWindow(&host);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
