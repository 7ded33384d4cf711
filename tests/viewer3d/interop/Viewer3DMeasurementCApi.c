/* A host written in C measures on a loaded terrain: the refusals of the
 * measurement and profile functions, their first JSON texts, switching the
 * tools on before a scene exists, and a profile that is not restarted by an
 * unchanged spacing. */
#define _POSIX_C_SOURCE 200809L

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include "Viewer3DCApiTestClicks.h"
#include "Viewer3DCTestPoll.h"
#include "Viewer3DCTestWindow.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A flat 64 x 64 DEM of 10 m pixels in UTM zone 31N. */
static int makeMeasurementFixtures(const char* folder)
{
    char command[2048];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize 64 64 -burn 210 -a_srs EPSG:32631 "
             "-a_ullr 400000 4600640 400640 4600000 '%s/dem.tif'",
             folder);
    return vantrelRunCommand(command) == 0 ? 0 : -1;
}

/* The integer after "key": in a JSON text; -1 when missing. */
static long measurementMember(const char* json, const char* key)
{
    char pattern[64];
    snprintf(pattern, sizeof pattern, "\"%s\":", key);
    const char* at = json ? strstr(json, pattern) : NULL;
    return at ? strtol(at + strlen(pattern), NULL, 10) : -1;
}

static const char* measurementText(void* viewer)
{
    const char* json = NULL;
    CHECK(Vantrel3D_GetMeasurement(viewer, &json) == 1);
    return json ? json : "";
}

static const char* profileText(void* viewer)
{
    const char* json = NULL;
    CHECK(Vantrel3D_GetProfile(viewer, &json) == 1);
    return json ? json : "";
}

/* Clicks and lets the deferred tool work run. */
static void measurementClick(double fx, double fy)
{
    CHECK(viewer3dTestClickViewer(fx, fy) == 1);
    viewer3dTestPump(0.1);
}

static void checkRefusals(void* viewer)
{
    const char* spacing = "Profile spacing must be 1..100 metres.";
    const char* output = (const char*)"untouched";

    /* The spacing is checked before the handle. */
    CHECK(Vantrel3D_SetProfileMode(NULL, 1, 0.5) == -1);
    CHECK(viewer3dTestLastErrorIs(spacing));
    CHECK(Vantrel3D_SetProfileMode(viewer, 1, 100.5) == -1);
    CHECK(viewer3dTestLastErrorIs(spacing));
    CHECK(Vantrel3D_SetProfileMode(viewer, 0, NAN) == -1);
    CHECK(viewer3dTestLastErrorIs(spacing));
    CHECK(Vantrel3D_SetProfileMode(NULL, 1, 10.0) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));

    /* A failed measurement read leaves a null behind. */
    CHECK(Vantrel3D_GetMeasurement(NULL, &output) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(output == NULL);
    CHECK(Vantrel3D_GetMeasurement(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Measurement output is required."));
    /* The profile output is checked before the handle and left alone. */
    CHECK(Vantrel3D_GetProfile(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Profile output is required."));
    output = "untouched";
    CHECK(Vantrel3D_GetProfile(NULL, &output) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(output != NULL && strcmp(output, "untouched") == 0);

    CHECK(Vantrel3D_SetMeasurementMode(NULL, 0, 1) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_EditMeasurement(NULL, 0) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_EditProfile(NULL, 1) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
}

static void checkFreshTexts(void* viewer)
{
    const char* json = measurementText(viewer);
    CHECK(strcmp(json, "{\"areaMode\":false,\"capture\":false,\"deltaUp\":0,\"horizontal\":0,\"length3D\":0,"
                       "\"message\":\"\",\"planArea\":0,\"points\":[],\"validArea\":false}")
          == 0);
    /* Unchanged: the same text again. */
    CHECK(measurementText(viewer) == json);
    CHECK(viewer3dTestLastErrorIs(""));
    CHECK(strcmp(profileText(viewer), "{\"ascent\":0,\"capture\":false,\"descent\":0,\"horizontal\":0,"
                                      "\"maxInterval\":0,\"message\":\"\",\"missing\":0,\"pointCount\":0,"
                                      "\"processed\":0,\"samples\":[]}")
          == 0);
}

/* Switched on before any scene: the capture flag is set but no click reaches
 * the tool until the mode is set again with a scene. */
static void checkModesBeforeScene(void* viewer, const char* folder)
{
    char dem[1024];
    snprintf(dem, sizeof dem, "%s/dem.tif", folder);

    CHECK(Vantrel3D_SetProfileMode(viewer, 1, 10.0) == 1);
    CHECK(viewer3dTestTerrainQueryEnabled() == 0);
    CHECK(strstr(profileText(viewer), "\"capture\":true") != NULL);
    CHECK(Vantrel3D_SetMeasurementMode(viewer, 0, 1) == 1);
    CHECK(viewer3dTestTerrainQueryEnabled() == 0);
    CHECK(strstr(measurementText(viewer), "\"capture\":true") != NULL);
    CHECK(strstr(profileText(viewer), "\"capture\":false") != NULL);

    CHECK(Vantrel3D_LoadTerrain(viewer, dem, 256) == 1);
    CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
    CHECK(viewer3dTestTerrainQueryEnabled() == 0);
    measurementClick(0.5, 0.5);
    CHECK(strstr(measurementText(viewer), "\"points\":[]") != NULL);

    CHECK(Vantrel3D_SetMeasurementMode(viewer, 0, 1) == 1);
    CHECK(viewer3dTestTerrainQueryEnabled() == 1);
    measurementClick(0.5, 0.5);
    CHECK(strstr(measurementText(viewer), "\"points\":[{") != NULL);
    CHECK(strstr(measurementText(viewer), "\"message\":\"\"") != NULL);
    CHECK(Vantrel3D_EditMeasurement(viewer, 0) == 1);
    CHECK(strstr(measurementText(viewer), "\"points\":[]") != NULL);
}

static void checkProfileSpacing(void* viewer)
{
    CHECK(Vantrel3D_SetProfileMode(viewer, 1, 1.0) == 1);
    CHECK(viewer3dTestTerrainQueryEnabled() == 1);
    CHECK(strstr(measurementText(viewer), "\"capture\":false") != NULL);
    measurementClick(0.3, 0.5);
    measurementClick(0.7, 0.5);
    const char* json = profileText(viewer);
    CHECK(measurementMember(json, "pointCount") == 2);
    /* Let the sampling begin (bounded wait). */
    const double begun = viewer3dTestSeconds() + 30.0;
    while (measurementMember(profileText(viewer), "processed") == 0 && viewer3dTestSeconds() < begun)
        VantrelViewer_ProcessEvents();
    const long processed = measurementMember(profileText(viewer), "processed");
    CHECK(processed > 0);

    /* The same spacing keeps the sampling where it is; another restarts it. */
    CHECK(Vantrel3D_SetProfileMode(viewer, 1, 1.0) == 1);
    CHECK(measurementMember(profileText(viewer), "processed") == processed);
    CHECK(Vantrel3D_SetProfileMode(viewer, 1, 2.0) == 1);
    CHECK(measurementMember(profileText(viewer), "processed") == 0);

    /* Sampling ends with every sample processed (bounded wait). */
    const double end = viewer3dTestSeconds() + 60.0;
    while (strstr(profileText(viewer), "null") != NULL && viewer3dTestSeconds() < end)
        VantrelViewer_ProcessEvents();
    json = profileText(viewer);
    CHECK(strstr(json, "null") == NULL);
    CHECK(measurementMember(json, "processed") > 2);
    CHECK(measurementMember(json, "missing") == 0);

    /* Clearing empties the profile. */
    CHECK(Vantrel3D_EditProfile(viewer, 0) == 1);
    json = profileText(viewer);
    CHECK(measurementMember(json, "pointCount") == 0);
    CHECK(strstr(json, "\"samples\":[]") != NULL);
}

int main(void)
{
    char folder[512];
    Viewer3DTestWindow host;
    if (viewer3dTestOpenWindow(&host) != 0)
        return 1;
    if (vantrelMakeFixtureFolder("vantrel3d-measure", folder, sizeof folder, makeMeasurementFixtures) != 0) {
        viewer3dTestCloseWindow(&host);
        return 1;
    }
    VantrelViewer_ProcessEvents();
    void* viewer = Vantrel3D_Create(viewer3dTestParent(&host));
    CHECK(viewer != NULL);
    if (viewer) {
        CHECK(Vantrel3D_Resize(viewer, 640, 480) == 1);
        viewer3dTestPump(0.2);
        checkRefusals(viewer);
        checkFreshTexts(viewer);
        checkModesBeforeScene(viewer, folder);
        checkProfileSpacing(viewer);
        CHECK(Vantrel3D_Destroy(viewer) == 1);
    }
    viewer3dTestCloseWindow(&host);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
