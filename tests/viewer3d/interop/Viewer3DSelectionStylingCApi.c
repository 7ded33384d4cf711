/* A host written in C reads the feature selection and the road and building
 * styling as JSON and restyles the layers with JSON commands. */
#define _POSIX_C_SOURCE 200809L

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include "Viewer3DCTestPoll.h"
#include "Viewer3DCTestWindow.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A 64 x 64 DEM in UTM zone 31N, two roads and two buildings as Shapefiles
 * made from GeoJSON, with text fields, a null value and an Integer64 id. */
static int makeStylingFixtures(const char* folder)
{
    char command[4096];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize 64 64 -burn 210 -a_srs EPSG:32631 "
             "-a_ullr 400000 4600640 400640 4600000 '%s/dem.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    if (vantrelWriteTextFile(
            folder, "roads.geojson",
            "{\"type\":\"FeatureCollection\",\"features\":["
            "{\"type\":\"Feature\",\"properties\":{\"kind\":\"primary\",\"name\":\"Main\",\"osm_id\":"
            "9007199254740993},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[400040,4600500],"
            "[400300,4600420]]}},"
            "{\"type\":\"Feature\",\"properties\":{\"kind\":\"residential\",\"name\":null,\"osm_id\":7},"
            "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[400040,4600200],[400300,4600150]]}}]}")
            != 0
        || vantrelWriteTextFile(
               folder, "buildings.geojson",
               "{\"type\":\"FeatureCollection\",\"features\":["
               "{\"type\":\"Feature\",\"properties\":{\"kind\":\"house\",\"height\":15},\"geometry\":{\"type\":"
               "\"Polygon\",\"coordinates\":[[[400200,4600300],[400230,4600300],[400230,4600270],[400200,4600270],"
               "[400200,4600300]]]}},"
               "{\"type\":\"Feature\",\"properties\":{\"kind\":\"shed\",\"height\":6},\"geometry\":{\"type\":"
               "\"Polygon\",\"coordinates\":[[[400400,4600300],[400420,4600300],[400420,4600280],[400400,4600280],"
               "[400400,4600300]]]}}]}")
               != 0)
        return -1;
    const char* layers[] = {"roads", "buildings"};
    for (int i = 0; i < 2; ++i) {
        snprintf(command, sizeof command,
                 "ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:32631 '%s/%s.shp' '%s/%s.geojson'", folder, layers[i],
                 folder, layers[i]);
        if (vantrelRunCommand(command) != 0)
            return -1;
    }
    return 0;
}

/* The text after the `occurrence`-th (0-based) "id":" of `json`, up to the
 * closing quote, into `out`; 0 when there is none. */
static int stylingLayerId(const char* json, int occurrence, char* out, size_t capacity)
{
    const char* at = json;
    for (int i = 0; i <= occurrence; ++i) {
        at = strstr(at, "\"id\":\"");
        if (!at)
            return 0;
        at += 6;
    }
    const char* end = strchr(at, '"');
    if (!end || (size_t)(end - at) >= capacity)
        return 0;
    memcpy(out, at, (size_t)(end - at));
    out[end - at] = '\0';
    return 1;
}

static uint64_t selectionRevision(const char* json)
{
    const char* at = json ? strstr(json, "\"revision\":\"") : NULL;
    return at ? strtoull(at + 12, NULL, 10) : UINT64_MAX;
}

/* Runs one style command; returns its status. */
static int styleCommand(void* viewer, const char* format, const char* id)
{
    char command[1024];
    snprintf(command, sizeof command, format, id);
    return Vantrel3D_UpdateLayerStyling(viewer, command);
}

static const char* styling(void* viewer)
{
    const char* json = NULL;
    CHECK(Vantrel3D_GetLayerStyling(viewer, &json) == 1);
    return json ? json : "";
}

static void checkBeforeScene(void* viewer)
{
    const char* json = NULL;
    CHECK(Vantrel3D_GetLayerStyling(viewer, &json) == 1);
    CHECK(json && strcmp(json, "[]") == 0);
    /* The output check comes before the handle check. */
    CHECK(Vantrel3D_GetLayerStyling(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("JSON output is required."));
    CHECK(Vantrel3D_GetLayerStyling(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("JSON output is required."));

    json = "stale";
    CHECK(Vantrel3D_GetFeatureSelection(NULL, &json) == -1);
    CHECK(json == NULL);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_GetFeatureSelection(viewer, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Selection output is required."));

    /* Parse checks come before the handle. */
    CHECK(Vantrel3D_UpdateLayerStyling(NULL, NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Style command is required."));
    CHECK(Vantrel3D_UpdateLayerStyling(NULL, "{\"action\":") == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid style command."));
    CHECK(Vantrel3D_UpdateLayerStyling(viewer, "[\"reset\"]") == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid style command."));
    CHECK(Vantrel3D_UpdateLayerStyling(NULL, "{\"action\":\"reset\"}") == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
    CHECK(Vantrel3D_UpdateLayerStyling(viewer, "{\"action\":\"reset\"}") == -1);
    CHECK(viewer3dTestLastErrorIs("No scene loaded."));
}

static void checkSelection(void* viewer)
{
    const char* first = NULL;
    const char* second = NULL;
    CHECK(Vantrel3D_GetFeatureSelection(viewer, &first) == 1);
    CHECK(Vantrel3D_GetFeatureSelection(viewer, &second) == 1);
    CHECK(first != NULL && first == second);
    CHECK(first && strstr(first, "\"entries\":[]") != NULL);
    const uint64_t revision = selectionRevision(first);
    CHECK(revision != UINT64_MAX && revision > 0);

    /* An older revision is refused without an error; so is an index outside
     * the selection. */
    CHECK(Vantrel3D_ActivateSelection(viewer, revision - 1, 0) == 0);
    CHECK(strcmp(Vantrel3D_LastError(), "") == 0);
    CHECK(Vantrel3D_ActivateSelection(viewer, revision, 0) == 0);
    CHECK(strcmp(Vantrel3D_LastError(), "") == 0);

    CHECK(Vantrel3D_SetMultipleSelection(viewer, 1) == 1);
    CHECK(Vantrel3D_FocusSelection(viewer) == 1);
    CHECK(Vantrel3D_ClearSelection(viewer) == 1);
    const char* cleared = NULL;
    CHECK(Vantrel3D_GetFeatureSelection(viewer, &cleared) == 1);
    CHECK(selectionRevision(cleared) > revision);
    CHECK(Vantrel3D_ActivateSelection(viewer, revision, 0) == 0);
    CHECK(Vantrel3D_ClearSelection(NULL) == -1);
    CHECK(viewer3dTestLastErrorIs("Viewer3D handle is null."));
}

static void checkStyling(void* viewer)
{
    char roads[256];
    char buildings[256];
    const char* json = styling(viewer);
    CHECK(json[0] == '[' && strstr(json, "\"records\":2") != NULL);
    CHECK(stylingLayerId(json, 0, roads, sizeof roads));
    CHECK(stylingLayerId(json, 1, buildings, sizeof buildings));
    CHECK(strstr(json, "\"kind\":[\"primary\",\"residential\"]") != NULL);
    /* The Integer64 id is listed as its exact text. */
    CHECK(strstr(json, "\"9007199254740993\"") != NULL);

    CHECK(Vantrel3D_UpdateLayerStyling(viewer, "{\"action\":\"Reset\"}") == -1);
    CHECK(viewer3dTestLastErrorIs("Unknown vector layer."));
    CHECK(styleCommand(viewer, "{\"action\":\"filter\",\"id\":\"%s\"}", "no such layer") == -1);
    CHECK(viewer3dTestLastErrorIs("Unknown vector layer."));
    CHECK(styleCommand(viewer, "{\"action\":\"blink\",\"id\":\"%s\"}", roads) == -1);
    CHECK(viewer3dTestLastErrorIs("Unknown style action."));
    CHECK(styleCommand(viewer, "{\"action\":\"appearance\",\"id\":\"%s\",\"opacity\":0.5}", roads) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid appearance."));
    CHECK(styleCommand(viewer, "{\"action\":\"appearance\",\"id\":\"%s\",\"opacity\":0.5,\"visible\":1}", roads)
          == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid appearance."));
    CHECK(styleCommand(viewer, "{\"action\":\"appearance\",\"id\":\"%s\",\"opacity\":1.5,\"visible\":true}", roads)
          == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid appearance."));
    CHECK(styleCommand(viewer, "{\"action\":\"color\",\"id\":\"%s\",\"color\":\"notacolor\"}", roads) == -1);
    CHECK(viewer3dTestLastErrorIs("Invalid color."));
    /* A translucent colour is the controller's refusal. */
    CHECK(styleCommand(viewer, "{\"action\":\"color\",\"id\":\"%s\",\"color\":\"#80ff0000\"}", roads) == -1);
    CHECK(viewer3dTestLastErrorIs("Expected opaque vector color"));

    CHECK(styleCommand(viewer, "{\"action\":\"color\",\"id\":\"%s\",\"color\":\"#ff0000\"}", roads) == 1);
    CHECK(strstr(styling(viewer), "\"color\":\"#ff0000\"") != NULL);
    CHECK(styleCommand(viewer, "{\"action\":\"color\",\"id\":\"%s\",\"color\":\"\"}", roads) == 1);
    CHECK(strstr(styling(viewer), "\"color\":\"#ff0000\"") == NULL);
    CHECK(strstr(styling(viewer), "\"color\":\"\"") != NULL);
    CHECK(styleCommand(viewer, "{\"action\":\"color\",\"id\":\"%s\",\"color\":\"red\"}", buildings) == 1);
    CHECK(strstr(styling(viewer), "\"color\":\"#ff0000\"") != NULL);

    CHECK(styleCommand(viewer, "{\"action\":\"filter\",\"id\":\"%s\",\"field\":\"kind\",\"text\":\"primary\"}",
                       roads)
          == 1);
    json = styling(viewer);
    CHECK(strstr(json, "\"field\":\"kind\"") != NULL);
    CHECK(strstr(json, "\"matchingRecords\":1") != NULL);
    CHECK(strstr(json, "\"text\":\"primary\"") != NULL);
    CHECK(styleCommand(viewer, "{\"action\":\"theme\",\"id\":\"%s\",\"field\":\"kind\"}", buildings) == 1);
    CHECK(strstr(styling(viewer), "\"theme\":\"kind\"") != NULL);
    CHECK(styleCommand(viewer, "{\"action\":\"appearance\",\"id\":\"%s\",\"opacity\":0.5,\"visible\":false}",
                       buildings)
          == 1);
    json = styling(viewer);
    CHECK(strstr(json, "\"opacity\":0.5") != NULL && strstr(json, "\"visible\":false") != NULL);
    CHECK(styleCommand(viewer, "{\"action\":\"focus\",\"id\":\"%s\"}", roads) == 1);

    /* Reset sets no theme, but its return to source colours drops the
     * theme of the first layer of each kind. */
    CHECK(Vantrel3D_UpdateLayerStyling(viewer, "{\"action\":\"reset\"}") == 1);
    json = styling(viewer);
    CHECK(strstr(json, "\"field\":\"kind\"") == NULL);
    CHECK(strstr(json, "\"visible\":false") == NULL);
    CHECK(strstr(json, "\"color\":\"#ff0000\"") == NULL);
    CHECK(strstr(json, "\"theme\":\"kind\"") == NULL);
}

int main(void)
{
    char folder[512];
    Viewer3DTestWindow host;
    if (viewer3dTestOpenWindow(&host) != 0)
        return 1;

    if (vantrelMakeFixtureFolder("vantrel3d-styling", folder, sizeof folder, makeStylingFixtures) != 0) {
        viewer3dTestCloseWindow(&host);
        return 1;
    }
    VantrelViewer_ProcessEvents();
    void* viewer = Vantrel3D_Create(viewer3dTestParent(&host));
    CHECK(viewer != NULL);
    if (viewer) {
        checkBeforeScene(viewer);
        char dem[1024], roads[1024], buildings[1024];
        snprintf(dem, sizeof dem, "%s/dem.tif", folder);
        snprintf(roads, sizeof roads, "%s/roads.shp", folder);
        snprintf(buildings, sizeof buildings, "%s/buildings.shp", folder);
        CHECK(Vantrel3D_LoadFeaturesOnTerrain(viewer, dem, NULL, roads, buildings, 9.0f, 512) == 1);
        CHECK(viewer3dTestPollUntilDone(viewer, NULL) == 1);
        checkSelection(viewer);
        checkStyling(viewer);
        CHECK(Vantrel3D_Destroy(viewer) == 1);
    }

    viewer3dTestCloseWindow(&host);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
