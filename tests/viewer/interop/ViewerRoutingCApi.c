/* A host written in C builds a road graph from a GeoPackage, reads it back as
 * JSON and adds shortest routes as layers with a summary record. */
#define _POSIX_C_SOURCE 200809L

#include "viewer/interop/VantrelViewer.h"

#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

_Static_assert(sizeof(VantrelViewerRouteSummary) == 56, "record size");
_Static_assert(offsetof(VantrelViewerRouteSummary, succeeded) == 0, "succeeded");
_Static_assert(offsetof(VantrelViewerRouteSummary, reserved) == 1, "reserved");
_Static_assert(offsetof(VantrelViewerRouteSummary, distance) == 8, "distance");
_Static_assert(offsetof(VantrelViewerRouteSummary, travelTimeSeconds) == 16, "travelTimeSeconds");
_Static_assert(offsetof(VantrelViewerRouteSummary, cost) == 24, "cost");
_Static_assert(offsetof(VantrelViewerRouteSummary, startSnapDistance) == 32, "startSnapDistance");
_Static_assert(offsetof(VantrelViewerRouteSummary, endSnapDistance) == 40, "endSnapDistance");
_Static_assert(offsetof(VantrelViewerRouteSummary, routeLayerIndex) == 48, "routeLayerIndex");
_Static_assert(offsetof(VantrelViewerRouteSummary, reserved2) == 52, "reserved2");

/* A 3 x 3 grid of 100 m streets in UTM (12 pieces, SPEED 36 km/h = 10 m/s).
 * The bottom-left piece runs one way east; two ends meeting at the centre lie
 * 0.005 apart. */
enum { GridPieces = 12, GridNodes = 9, GridEdges = 2 * GridPieces - 1 };
static const double X0 = 500000.0;
static const double Y0 = 5000000.0;
static const double Step = 100.0;

/* The grid scaled by `scale` around (x0, y0); `gap` is the distance between
 * the two ends that meet at the centre. */
static int writeGrid(const char* path, double x0, double y0, double step, double gap)
{
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fputs("{\"type\":\"FeatureCollection\",\"features\":[", file);
    int written = 0;
    for (int horizontal = 0; horizontal < 2; ++horizontal) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column) {
                double ax = horizontal ? x0 + column * step : x0 + row * step;
                double ay = horizontal ? y0 + row * step : y0 + column * step;
                double bx = horizontal ? ax + step : ax;
                double by = horizontal ? ay : ay + step;
                const char* oneWay = horizontal && row == 0 && column == 0 ? "F" : "B";
                /* The piece from the left ending at the centre, the piece upwards leaving it. */
                if (horizontal && row == 1 && column == 0)
                    bx -= gap / 2;
                if (!horizontal && row == 1 && column == 1)
                    ax += gap / 2;
                fprintf(file,
                        "%s{\"type\":\"Feature\",\"properties\":{\"SPEED\":36,\"KMH\":72,\"ONEWAY\":\"%s\"},"
                        "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[%.10f,%.10f],[%.10f,%.10f]]}}",
                        written ? "," : "", oneWay, ax, ay, bx, by);
                ++written;
            }
        }
    }
    fputs("]}", file);
    fclose(file);
    return written == GridPieces ? 0 : -1;
}

static int makeFixtures(const char* folder)
{
    char path[512];
    char command[2048];
    snprintf(path, sizeof path, "%s/roads.geojson", folder);
    if (writeGrid(path, X0, Y0, Step, 0.005) != 0)
        return -1;
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/roads.gpkg' '%s/roads.geojson' -nln roads -a_srs EPSG:32632", folder, folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    /* Longitude and latitude: 0.001 degree streets whose centre ends lie 1e-4 degree apart. */
    snprintf(path, sizeof path, "%s/roads4326.geojson", folder);
    if (writeGrid(path, 9.0, 45.0, 0.001, 1e-4) != 0)
        return -1;
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/roads4326.gpkg' '%s/roads4326.geojson' -nln roads4326 -a_srs EPSG:4326",
             folder, folder);
    return vantrelRunCommand(command);
}

static void addLayer(void* viewer, const char* folder, const char* name)
{
    char path[512];
    wchar_t wide[512];
    snprintf(path, sizeof path, "%s/%s.gpkg", folder, name);
    vantrelWiden(path, wide, 512);
    CHECK(VantrelViewer_AddLayerFile(viewer, wide));
}

static void checkNullHandle(void)
{
    VantrelViewerRouteSummary summary;
    wchar_t buffer[8];
    memset(&summary, 0x5A, sizeof summary);
    CHECK(!VantrelViewer_BuildRoutingGraphForLayer(NULL, 0, 0, true, NULL, NULL, NULL, 50));
    VantrelViewer_ClearRoutingGraph(NULL);
    CHECK(!VantrelViewer_HasRoutingGraph(NULL));
    CHECK(VantrelViewer_GetRoutingGraphNodeCount(NULL) == 0);
    CHECK(VantrelViewer_GetRoutingGraphEdgeCount(NULL) == 0);
    CHECK(VantrelViewer_GetRoutingGraphLayerIndex(NULL) == -1);
    wmemset(buffer, L'#', 8);
    CHECK(VantrelViewer_GetRoutingGraphJson(NULL, buffer, 8) == 0 && buffer[0] == L'\0');
    CHECK(!VantrelViewer_AddShortestRouteLayerBetweenPoints(NULL, 0, 0, 1, 1, 0, 10, 50, NULL, false, &summary));
    {
        VantrelViewerRouteSummary untouched;
        memset(&untouched, 0x5A, sizeof untouched);
        CHECK(memcmp(&summary, &untouched, sizeof summary) == 0);
    }
}

static void checkGraphJson(void* viewer)
{
    const int length = VantrelViewer_GetRoutingGraphJson(viewer, NULL, 0);
    CHECK(length > 100);
    if (length <= 100 || length > 1000000)
        return;
    wchar_t* full = calloc((size_t)length + 4, sizeof(wchar_t));
    wchar_t* cut = calloc((size_t)length + 4, sizeof(wchar_t));
    if (!full || !cut)
        return;
    /* Too small: the length still, a cut text and its NUL. */
    wmemset(cut, L'#', (size_t)length + 4);
    CHECK(VantrelViewer_GetRoutingGraphJson(viewer, cut, 10) == length);
    CHECK(wcslen(cut) == 9 && cut[10] == L'#');
    /* Exactly length + 1: the whole text. */
    CHECK(VantrelViewer_GetRoutingGraphJson(viewer, full, length + 1) == length);
    CHECK((int)wcslen(full) == length);
    CHECK(wmemcmp(cut, full, 9) == 0);
    CHECK(wcsncmp(full, L"{\"edges\":[{\"attributes\":{", 25) == 0); /* keys in order */
    CHECK(wcsstr(full, L"\"nodes\":[{\"id\":") != NULL);
    CHECK(wcsstr(full, L"\"speedKmh\":36") != NULL);
    CHECK(wcsstr(full, L"\"oneWay\":true") != NULL);
    CHECK(wcsstr(full, L"\"oneWay\":false") != NULL);
    CHECK(wcsstr(full, L"\"ONEWAY\":\"F\"") != NULL);
    CHECK(wcsstr(full, L"\"geometry\":[[500000,5000000],[500100,5000000]]") != NULL);
    /* One "from" per edge. */
    int edges = 0;
    for (const wchar_t* at = wcsstr(full, L"\"from\":"); at; at = wcsstr(at + 1, L"\"from\":"))
        ++edges;
    CHECK(edges == GridEdges);
    free(full);
    free(cut);
}

static void checkRoutes(void* viewer, int roads)
{
    VantrelViewerRouteSummary summary;

    /* East along the bottom street: two 100 m pieces at 10 m/s. The reserved bytes stay. */
    memset(&summary, 0xAB, sizeof summary);
    CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0, Y0, X0 + 2 * Step, Y0, 0, 10, 0, NULL,
                                                           false, &summary));
    CHECK(summary.succeeded == 1);
    CHECK(fabs(summary.distance - 2 * Step) < 1e-6);
    CHECK(fabs(summary.travelTimeSeconds - 20.0) < 1e-6);
    CHECK(fabs(summary.cost - summary.distance) < 1e-9);
    CHECK(summary.startSnapDistance < 1e-6 && summary.endSnapDistance < 1e-6);
    CHECK(summary.routeLayerIndex == 0);
    for (int i = 0; i < 7; ++i)
        CHECK(summary.reserved[i] == 0xAB);
    for (int i = 0; i < 4; ++i)
        CHECK(summary.reserved2[i] == 0xAB);
    /* The road layer moved down one place under the route layer. */
    ++roads;
    CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == roads);
    CHECK(VantrelViewer_HasRoutingGraph(viewer));

    /* Back west the one-way piece is closed: round the block, 200 m more. */
    CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0 + 2 * Step, Y0, X0, Y0, 1, 10, 0, L"  ",
                                                           false, &summary));
    ++roads;
    CHECK(summary.succeeded == 1);
    CHECK(fabs(summary.distance - 4 * Step) < 0.01);
    CHECK(fabs(summary.cost - summary.travelTimeSeconds) < 1e-9 && fabs(summary.cost - 40.0) < 0.01);

    /* Metric 2 routes by distance as 0 does. */
    {
        VantrelViewerRouteSummary byZero;
        VantrelViewerRouteSummary byTwo;
        CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0 + 2 * Step, Y0 + Step, X0, Y0, 0, 10, 0,
                                                               NULL, false, &byZero));
        CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0 + 2 * Step, Y0 + Step, X0, Y0, 2, 10, 0,
                                                               NULL, true, &byTwo));
        roads += 2;
        CHECK(byZero.cost == byTwo.cost && byZero.distance == byTwo.distance && byTwo.cost == byTwo.distance);
    }

    /* No summary asked for: the layer is added all the same. */
    CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0, Y0 + Step, X0 + Step, Y0 + 2 * Step, 0, 10, 0,
                                                           L"Named", false, NULL));
    ++roads;
    CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == roads);

    /* A start far from every street: no search, no layer. */
    memset(&summary, 0, sizeof summary);
    summary.routeLayerIndex = 77;
    CHECK(!VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0 - 5000, Y0 - 5000, X0, Y0, 0, 10, 0, NULL,
                                                            false, &summary));
    CHECK(summary.succeeded == 0);
    CHECK(isinf(summary.startSnapDistance) && summary.startSnapDistance > 0);
    CHECK(isinf(summary.endSnapDistance) && summary.endSnapDistance > 0);
    CHECK(summary.cost == 0.0 && summary.distance == 0.0 && summary.travelTimeSeconds == 0.0);
    CHECK(summary.routeLayerIndex == -1);
    CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == roads);
}

int main(void)
{
    char folder[256];
    if (vantrelMakeFixtureFolder("vantrel-capi-route", folder, sizeof folder, makeFixtures) != 0)
        return 1;
    checkNullHandle();

    void* viewer = VantrelViewer_Create(400, 300);
    CHECK(viewer != NULL);
    addLayer(viewer, folder, "roads");

    /* No graph yet. */
    {
        wchar_t buffer[8];
        wmemset(buffer, L'#', 8);
        CHECK(!VantrelViewer_HasRoutingGraph(viewer));
        CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == -1);
        CHECK(VantrelViewer_GetRoutingGraphJson(viewer, buffer, 8) == 0 && buffer[0] == L'\0');
        CHECK(!VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0, Y0, X0 + Step, Y0, 0, 10, 0, NULL, false,
                                                                NULL));
    }

    /* Snap tolerance 0 on a projected layer: 0.01, so the two centre ends meet. */
    CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 0, 0.0, true, L"SPEED", L"AD", L"ONEWAY", 50));
    CHECK(VantrelViewer_HasRoutingGraph(viewer));
    CHECK(VantrelViewer_GetRoutingGraphNodeCount(viewer) == GridNodes);
    CHECK(VantrelViewer_GetRoutingGraphEdgeCount(viewer) == GridEdges);
    CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == 0);
    checkGraphJson(viewer);

    /* A bad index keeps the graph built before. */
    CHECK(!VantrelViewer_BuildRoutingGraphForLayer(viewer, -1, 0.0, true, NULL, NULL, NULL, 50));
    CHECK(!VantrelViewer_BuildRoutingGraphForLayer(viewer, 5, 0.0, true, NULL, NULL, NULL, 50));
    CHECK(VantrelViewer_HasRoutingGraph(viewer));
    CHECK(VantrelViewer_GetRoutingGraphNodeCount(viewer) == GridNodes);
    CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == 0);

    /* Speeds from another field, and a null field name, which names no field (the file's own
     * "SPEED" values are still read under their own name). */
    {
        VantrelViewerRouteSummary summary;
        CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 0, 0.0, true, L"KMH", NULL, NULL, 50));
        CHECK(VantrelViewer_GetRoutingGraphEdgeCount(viewer) == GridEdges);
        CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0, Y0, X0 + 2 * Step, Y0, 1, 10, 0, NULL,
                                                               false, &summary));
        CHECK(fabs(summary.travelTimeSeconds - 10.0) < 1e-6);
        CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 1, 0.0, true, NULL, NULL, NULL, 50));
        {
            VantrelViewerRouteSummary again;
            CHECK(VantrelViewer_AddShortestRouteLayerBetweenPoints(viewer, X0, Y0, X0 + 2 * Step, Y0, 1, 10, 0,
                                                                   NULL, false, &again));
            CHECK(fabs(again.travelTimeSeconds - 20.0) < 1e-6);
        }
        VantrelViewer_ClearRoutingGraph(viewer);
        CHECK(!VantrelViewer_HasRoutingGraph(viewer));
        CHECK(VantrelViewer_GetRoutingGraphLayerIndex(viewer) == -1);
        CHECK(VantrelViewer_GetRoutingGraphNodeCount(viewer) == 0);
        CHECK(VantrelViewer_GetRoutingGraphJson(viewer, NULL, 0) == 0);
        /* The route layers stay; the road layer is below the two routes. */
        CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 2, 0.0, true, L"SPEED", L"AD", L"ONEWAY", 50));
        CHECK(VantrelViewer_GetRoutingGraphEdgeCount(viewer) == GridEdges);
        checkRoutes(viewer, 2);
    }

    /* Longitude and latitude: snap tolerance 0 is 1e-6 degree, so ends 1e-4 apart stay apart from the centre;
     * a tolerance of 0.001 joins them. Route layers are no GDAL layers. */
    addLayer(viewer, folder, "roads4326");
    CHECK(!VantrelViewer_BuildRoutingGraphForLayer(viewer, 1, 0.0, true, L"SPEED", L"AD", L"ONEWAY", 50));
    CHECK(VantrelViewer_HasRoutingGraph(viewer)); /* the UTM graph stays */
    CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 0, 0.0, true, L"SPEED", L"AD", L"ONEWAY", 50));
    CHECK(VantrelViewer_GetRoutingGraphNodeCount(viewer) == GridNodes + 2);
    CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 0, 0.0002, true, L"SPEED", L"AD", L"ONEWAY", 50));
    CHECK(VantrelViewer_GetRoutingGraphNodeCount(viewer) == GridNodes);
    CHECK(VantrelViewer_BuildRoutingGraphForLayer(viewer, 0, NAN, true, L"SPEED", L"AD", L"ONEWAY", 50));
    CHECK(VantrelViewer_GetRoutingGraphNodeCount(viewer) == GridNodes + 2);

    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();
    CHECK(VantrelViewer_ShutdownApplication());

    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
