/* A host written in C runs the viewshed functions' checks: settings, the
 * state made by the first configure or capture call, actions without an
 * observer and the snapshot before any calculation. Picking an observer by
 * clicking is covered by the C++ tests. */
#define _POSIX_C_SOURCE 200809L

#include "Viewer3DCTestPoll.h"
#include "Viewer3DCTestWindow.h"
#include "Viewer3DViewshedDem.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int makeViewshedFixtures(const char* folder)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/dem.tif", folder);
    return viewer3dWriteViewshedDem(path);
}

/* 1 when the snapshot text contains `part`. */
static int viewshedSnapshotHas(void* viewer, const char* part)
{
    const char* json = NULL;
    if (Vantrel3D_GetViewshed(viewer, &json) != 1 || !json) {
        fprintf(stderr, "no snapshot: %s\n", Vantrel3D_LastError());
        return 0;
    }
    if (strstr(json, part))
        return 1;
    fprintf(stderr, "snapshot %s lacks %s\n", json, part);
    return 0;
}

static void checkBeforeAnyState(void* viewer)
{
    const char* json = NULL;
    CHECK(Vantrel3D_ConfigureViewshed(NULL, 1.7, 1.7, 300.0, 5.0, 33) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_SetViewshedCapture(NULL, 1) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_GetViewshed(NULL, &json) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_ViewshedAction(viewer, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Configure viewshed first."));
    CHECK(Vantrel3D_SetViewshedOverlay(viewer, 1) == -1);
    CHECK(viewer3dTestLastErrorIs("Configure viewshed first."));
    CHECK(Vantrel3D_GetViewshed(viewer, &json) == -1);
    CHECK(viewer3dTestLastErrorIs("Configure viewshed and provide a snapshot output."));
    CHECK(json == NULL);
}

static void checkSettings(void* viewer)
{
    struct {
        double observer, target, radius, spacing;
        int grid;
    } refused[] = {
        {1.7, 1.7, 300.0, 5.0, 49}, {1.7, 1.7, 300.0, 5.0, 15},  {0.05, 1.7, 300.0, 5.0, 33},
        {1.7, -0.1, 300.0, 5.0, 33}, {1.7, 1.7, 9.0, 5.0, 33},   {1.7, 1.7, 2001.0, 5.0, 33},
        {1.7, 1.7, 300.0, 0.5, 33},  {1.7, 1.7, 300.0, 51.0, 33}, {NAN, 1.7, 300.0, 5.0, 33},
        {1.7, 1.7, INFINITY, 5.0, 33},
    };
    /* The first refusal already makes the state. */
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        CHECK(Vantrel3D_ConfigureViewshed(viewer, refused[i].observer, refused[i].target, refused[i].radius,
                                          refused[i].spacing, refused[i].grid)
              == -1);
        CHECK(viewer3dTestLastErrorIs("Invalid viewshed settings."));
    }
    const char* json = NULL;
    CHECK(Vantrel3D_GetViewshed(viewer, &json) == 1);
    CHECK(json != NULL);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(json && !strstr(json, "longitude"));
    CHECK(Vantrel3D_GetViewshed(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Configure viewshed and provide a snapshot output."));

    /* No calculation yet. */
    CHECK(viewshedSnapshotHas(viewer, "\"cells\":[]"));
    CHECK(viewshedSnapshotHas(viewer, "\"width\":0"));
    CHECK(viewshedSnapshotHas(viewer, "\"processed\":0"));
    CHECK(viewshedSnapshotHas(viewer, "\"running\":false"));
    CHECK(viewshedSnapshotHas(viewer, "\"complete\":false"));
    CHECK(viewshedSnapshotHas(viewer, "\"hasObserver\":false"));

    /* The ends of every range are accepted. */
    CHECK(Vantrel3D_ConfigureViewshed(viewer, 0.1, 0.0, 10.0, 1.0, 17) == 1);
    CHECK(Vantrel3D_ConfigureViewshed(viewer, 100.0, 100.0, 2000.0, 50.0, 65) == 1);
    CHECK(Vantrel3D_ConfigureViewshed(viewer, 1.7, 1.7, 300.0, 5.0, 33) == 1);
    CHECK(viewer3dTestLastErrorIs(""));
}

static void checkActionsWithoutObserver(void* viewer)
{
    CHECK(Vantrel3D_ViewshedAction(viewer, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Select an observer first."));
    CHECK(Vantrel3D_ViewshedAction(viewer, 3) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid viewshed action."));
    CHECK(Vantrel3D_ViewshedAction(viewer, -1) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid viewshed action."));
    /* Pause and clear work in any state. */
    CHECK(Vantrel3D_ViewshedAction(viewer, 1) == 1);
    CHECK(viewshedSnapshotHas(viewer, "\"message\":\"Paused \xe2\x80\x94 partial result.\""));
    CHECK(viewshedSnapshotHas(viewer, "\"overlayMessage\":\"\""));
    CHECK(Vantrel3D_ViewshedAction(viewer, 2) == 1);
    CHECK(viewshedSnapshotHas(viewer, "\"message\":\"Select an observer on the terrain.\""));
    CHECK(Vantrel3D_SetViewshedOverlay(viewer, 0) == 1);
    CHECK(Vantrel3D_SetViewshedOverlay(viewer, 1) == 1);
}

int main(void)
{
    char folder[512];
    char dem[1024];
    Viewer3DTestWindow host;
    if (viewer3dTestOpenWindow(&host) != 0)
        return 1;

    if (vantrelMakeFixtureFolder("vantrel3d-viewshed", folder, sizeof folder, makeViewshedFixtures) != 0) {
        viewer3dTestCloseWindow(&host);
        return 1;
    }
    snprintf(dem, sizeof dem, "%s/dem.tif", folder);
    VantrelViewer_ProcessEvents();

    void* viewer = Vantrel3D_Create(viewer3dTestParent(&host));
    CHECK(viewer != NULL);
    if (viewer) {
        checkBeforeAnyState(viewer);
        checkSettings(viewer);
        checkActionsWithoutObserver(viewer);
        Vantrel3D_Destroy(viewer);
    }

    /* Capture before any scene: the state is made and capture shows, and
     * loading a scene keeps it armed but with nothing picked. */
    viewer = Vantrel3D_Create(viewer3dTestParent(&host));
    CHECK(viewer != NULL);
    if (viewer) {
        CHECK(Vantrel3D_SetViewshedCapture(viewer, 1) == 1);
        CHECK(viewshedSnapshotHas(viewer, "\"capture\":true"));
        CHECK(Vantrel3D_LoadTerrain(viewer, dem, 256) == 1);
        CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
        CHECK(viewshedSnapshotHas(viewer, "\"capture\":true"));
        CHECK(viewshedSnapshotHas(viewer, "\"message\":\"Select an observer on the terrain.\""));
        CHECK(Vantrel3D_SetViewshedCapture(viewer, 0) == 1);
        CHECK(viewshedSnapshotHas(viewer, "\"capture\":false"));
        CHECK(Vantrel3D_ViewshedAction(viewer, 0) == -1);
        CHECK(viewer3dTestLastErrorIs("Select an observer first."));
        viewer3dTestPump(0.1);
        CHECK(Vantrel3D_Destroy(viewer) == 1);
    }

    viewer3dTestCloseWindow(&host);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
