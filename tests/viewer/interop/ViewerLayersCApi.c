/* A host written in C lists, changes and removes layers, moves the view,
 * keeps a project and tunes the viewer's settings. */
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

_Static_assert(sizeof(VantrelViewerExtent) == 32, "extent record size");
_Static_assert(offsetof(VantrelViewerExtent, xMin) == 0, "xMin");
_Static_assert(offsetof(VantrelViewerExtent, yMin) == 8, "yMin");
_Static_assert(offsetof(VantrelViewerExtent, xMax) == 16, "xMax");
_Static_assert(offsetof(VantrelViewerExtent, yMax) == 24, "yMax");

enum { TextSize = 8192 };

static wchar_t text[TextSize];

static int makeFixtures(const char* folder)
{
    char path[512];
    snprintf(path, sizeof path, "%s/lines.geojson", folder);
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fputs("{\"type\":\"FeatureCollection\",\"features\":["
          "{\"type\":\"Feature\",\"properties\":{\"kind\":\"a\"},"
          "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[10,10]]}},"
          "{\"type\":\"Feature\",\"properties\":{\"kind\":\"b\"},"
          "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,10],[10,0]]}},"
          "{\"type\":\"Feature\",\"properties\":{\"kind\":\"c\"},"
          "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[2,2],[4,8]]}}]}",
          file);
    fclose(file);
    char command[2048];
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/Roads.gpkg' '%s/lines.geojson' -nln Roads -a_srs EPSG:4326 && "
             "ogr2ogr -q -update '%s/Roads.gpkg' '%s/lines.geojson' -nln Rivers -where \"kind='a'\" "
             "-a_srs EPSG:4326",
             folder, folder, folder, folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -outsize 20 10 -bands 1 -burn 7 -a_srs EPSG:4326 "
             "-a_ullr 0 10 20 0 '%s/grid.tif'",
             folder);
    return vantrelRunCommand(command);
}

static void loadLayer(void* viewer, const char* folder, const char* file, const wchar_t* options)
{
    char path[512];
    wchar_t widePath[512];
    snprintf(path, sizeof path, "%s/%s", folder, file);
    vantrelWiden(path, widePath, 512);
    CHECK(VantrelViewer_AddLayerFileWithOptionsJson(viewer, widePath, options));
}

static int nameAt(void* viewer, int index, const wchar_t* expected)
{
    wchar_t name[64];
    VantrelViewer_GetLayerDisplayText(viewer, index, name, 64);
    return wcscmp(name, expected) == 0;
}

static int infoHas(void* viewer, int index, const wchar_t* fragment)
{
    VantrelViewer_GetLayerInfoJson(viewer, index, text, TextSize);
    if (wcsstr(text, fragment) != NULL)
        return 1;
    fprintf(stderr, "layer %d info %ls lacks %ls\n", index, text, fragment);
    return 0;
}

typedef struct ToolEvents {
    int count;
    int lastTool;
} ToolEvents;

static void recordToolEvent(const VantrelViewerEvent* event, const wchar_t* eventText, void* userData)
{
    (void)eventText;
    if (event->eventType != VantrelViewerEvent_ActiveToolChanged)
        return;
    ToolEvents* events = (ToolEvents*)userData;
    ++events->count;
    events->lastTool = event->intValue;
}

static void checkTools(void* viewer)
{
    ToolEvents events = {0, -100};
    VantrelViewer_SetEventCallback(viewer, recordToolEvent, &events);
    CHECK(VantrelViewer_GetTool(viewer) == 0); /* a viewer starts panning */
    /* Tool values pass unchanged, also outside the list; only a change is an event. */
    const struct {
        int tool;
        int events;
    } rows[] = {{1, 1}, {1, 1}, {9, 2}, {42, 3}, {-3, 4}, {0, 5}, {0, 5}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        VantrelViewer_SetTool(viewer, rows[i].tool);
        CHECK(VantrelViewer_GetTool(viewer) == rows[i].tool);
        CHECK(events.count == rows[i].events);
        CHECK(events.lastTool == rows[i].tool);
    }
    VantrelViewer_SetEventCallback(viewer, NULL, NULL);
}

static void checkNullHandles(void)
{
    VantrelViewerExtent extent = {1, 2, 3, 4};
    wmemset(text, L'#', 8);
    CHECK(VantrelViewer_GetLayerCount(NULL) == 0);
    CHECK(VantrelViewer_GetLayerDisplayText(NULL, 0, text, 8) == 0 && text[0] == L'\0');
    CHECK(VantrelViewer_GetLayerFeatureCount(NULL, 0) == 0);
    CHECK(VantrelViewer_GetLayerInfoJson(NULL, 3, text, TextSize) > 2);
    CHECK(wcsstr(text, L"\"index\":3") && wcsstr(text, L"\"isValid\":false"));
    CHECK(VantrelViewer_GetLayerInfoByNameJson(NULL, L"Roads", text, TextSize) > 2);
    CHECK(wcsstr(text, L"\"index\":-1") != NULL);
    CHECK(VantrelViewer_GetLayersInfoJson(NULL, text, TextSize) == 2 && wcscmp(text, L"[]") == 0);
    CHECK(!VantrelViewer_GetLayerProjectedExtent(NULL, 0, &extent));
    CHECK(!VantrelViewer_SetLayerName(NULL, 0, L"x"));
    CHECK(!VantrelViewer_SetLayerOpacity(NULL, 0, 0.5));
    CHECK(!VantrelViewer_SetLayerVisible(NULL, 0, true));
    CHECK(!VantrelViewer_SetLayerVisibleScaleRange(NULL, 0, 1, 2));
    CHECK(!VantrelViewer_ClearLayerVisibleScaleRange(NULL, 0));
    CHECK(!VantrelViewer_MoveLayer(NULL, 0, 0));
    CHECK(!VantrelViewer_RemoveLayer(NULL, 0));
    CHECK(!VantrelViewer_RemoveLayerByName(NULL, L"Roads"));
    CHECK(!VantrelViewer_ZoomToLayer(NULL, 0));
    VantrelViewer_RefreshLayers(NULL);
    VantrelViewer_ClearLayers(NULL);
    VantrelViewer_ClearAll(NULL);

    CHECK(!VantrelViewer_GetViewExtent(NULL, &extent));
    CHECK(extent.xMin == 1 && extent.yMax == 4);
    VantrelViewer_SetViewExtent(NULL, &extent);
    VantrelViewer_FullExtent(NULL);
    VantrelViewer_ZoomIn(NULL, 2);
    VantrelViewer_ZoomOut(NULL, 2);
    VantrelViewer_ZoomAtPoint(NULL, 1, 1, 2);
    VantrelViewer_ZoomToScreenRect(NULL, 0, 0, 50, 50);
    CHECK(VantrelViewer_GetMapScale(NULL) == 0.0);
    VantrelViewer_SetTool(NULL, 3);
    CHECK(VantrelViewer_GetTool(NULL) == 0);
    CHECK(!VantrelViewer_OpenProject(NULL, L"/tmp/x.vproj"));
    CHECK(!VantrelViewer_OpenProjectWithProgress(NULL, L"/tmp/x.vproj", NULL, NULL));
    CHECK(!VantrelViewer_SaveProject(NULL, L"/tmp/x.vproj"));
    VantrelViewer_CloseProject(NULL);

    VantrelViewer_SetRenderBackendPreference(NULL, 1);
    CHECK(VantrelViewer_GetRenderBackendPreference(NULL) == 0);
    VantrelViewer_SetRenderBackendPreferenceName(NULL, L"gpu");
    CHECK(VantrelViewer_GetRenderBackendPreferenceName(NULL, text, 8) == 0 && text[0] == L'\0');
    CHECK(VantrelViewer_GetCurrentRenderBackendName(NULL, text, 8) == 0);
    CHECK(VantrelViewer_GetRenderBackendDiagnostics(NULL, text, 8) == 0);
    VantrelViewer_SetUseHardwareAcceleration(NULL, true);
    CHECK(!VantrelViewer_GetUseHardwareAcceleration(NULL));
    VantrelViewer_SetSpatialIndexType(NULL, 3);
    CHECK(VantrelViewer_GetSpatialIndexType(NULL) == 1);
    VantrelViewer_InvalidateRenderCache(NULL, true, true);
    VantrelViewer_SetLoggingModeName(NULL, L"verbose");
    CHECK(VantrelViewer_GetLoggingModeName(NULL, text, 8) == 0);
    VantrelViewer_SetVerboseMode(NULL, true);
    CHECK(!VantrelViewer_GetVerboseMode(NULL));
    VantrelViewer_SetRenderDebugFile(NULL, true);
    CHECK(!VantrelViewer_GetRenderDebugFile(NULL));
    VantrelViewer_SetRenderStepLog(NULL, true);
    CHECK(!VantrelViewer_GetRenderStepLog(NULL));
    VantrelViewer_SetRenderStepLogPath(NULL, L"/tmp/never.tsv");
    CHECK(VantrelViewer_GetRenderStepLogPath(NULL, text, 8) == 0);
    VantrelViewer_SetRenderMetricsLogPath(NULL, L"/tmp/never.tsv");
    CHECK(VantrelViewer_GetRenderMetricsLogPath(NULL, text, 8) == 0);
    VantrelViewer_SetRenderMetricsVisible(NULL, true);
    VantrelViewer_SetRenderDebugWindow(NULL, true);
    CHECK(!VantrelViewer_GetRenderMetricsVisible(NULL));
    CHECK(!VantrelViewer_GetRenderDebugWindow(NULL));
    VantrelViewer_SetShowFPS(NULL, true);
    CHECK(!VantrelViewer_GetShowFPS(NULL));
    CHECK(VantrelViewer_GetFPS(NULL) == 0.0);
    VantrelViewer_SetShowExtraInfo(NULL, true);
    CHECK(!VantrelViewer_GetShowExtraInfo(NULL));
    VantrelViewer_SetExtraInfoText(NULL, L"x");
    CHECK(VantrelViewer_GetExtraInfoText(NULL, text, 8) == 0);

    CHECK(VantrelViewer_GetRasterOverviewDiagnosticsJson(NULL, 0, true, text, 8) == 2 && wcscmp(text, L"{}") == 0);
    CHECK(VantrelViewer_GetRasterTileCacheDiagnosticsJson(NULL, 0, true, true, text, 8) == 2);
    CHECK(VantrelViewer_GetRasterWorldTransformJson(NULL, 0, 1, 1, text, 8) == 2);
    CHECK(VantrelViewer_GetXyzLayerDiagnosticsJson(NULL, 0, text, 8) == 2 && wcscmp(text, L"{}") == 0);
}

static void checkLayerInformation(void* viewer)
{
    /* Rivers entered last, so it is on top. */
    CHECK(VantrelViewer_GetLayerCount(viewer) == 2);
    CHECK(nameAt(viewer, 0, L"Rivers") && nameAt(viewer, 1, L"Roads"));

    /* A position without a layer: the complete missing-layer object. */
    const wchar_t* missing =
        L"{\"canEdit\":false,\"contentRevision\":0,\"coordinateSystem\":{\"epsgCode\":0,\"isGeographic\":false,"
        L"\"isProjected\":false,\"name\":\"\"},\"displayText\":\"\",\"featureCount\":0,"
        L"\"hasVisibleScaleRange\":false,\"index\":5,\"isDirty\":false,\"isEditing\":false,\"isOpen\":false,"
        L"\"isValid\":false,\"maxVisibleScale\":0,\"minVisibleScale\":0,\"name\":\"\",\"path\":\"\","
        L"\"projectedExtent\":{},\"readError\":\"\",\"recordsWithoutGeometry\":0,\"shapeType\":0,\"visible\":false}";
    CHECK(VantrelViewer_GetLayerInfoJson(viewer, 5, text, TextSize) == (int)wcslen(missing));
    CHECK(wcscmp(text, missing) == 0);
    CHECK(infoHas(viewer, -1, L"\"index\":-1,"));

    CHECK(infoHas(viewer, 1, L"\"isValid\":true"));
    CHECK(infoHas(viewer, 1, L"\"name\":\"Roads\""));
    CHECK(infoHas(viewer, 1, L"\"shapeType\":3"));
    CHECK(infoHas(viewer, 1, L"\"epsgCode\":4326"));
    CHECK(infoHas(viewer, 1, L"\"isGeographic\":true"));
    CHECK(infoHas(viewer, 1, L"\"projectedExtent\":{\"xMax\":10,\"xMin\":0,\"yMax\":10,\"yMin\":0}"));
    CHECK(infoHas(viewer, 1, L"\"visible\":true"));
    CHECK(infoHas(viewer, 0, L"\"projectedExtent\":{\"xMax\":10,\"xMin\":0,\"yMax\":10,\"yMin\":0}"));
    /* The data source counts every feature, whatever the layer holds in memory. */
    CHECK(VantrelViewer_GetLayerFeatureCount(viewer, 1) == 3);
    CHECK(VantrelViewer_GetLayerFeatureCount(viewer, 0) == 1);
    CHECK(VantrelViewer_GetLayerFeatureCount(viewer, 2) == 0);

    /* The layers array holds one object per position. */
    const int length = VantrelViewer_GetLayersInfoJson(viewer, text, TextSize);
    CHECK(length > 0 && length < TextSize && text[0] == L'[');
    CHECK(wcsstr(text, L"\"index\":0,") && wcsstr(text, L"\"index\":1,") && !wcsstr(text, L"\"index\":2,"));

    /* The extent record: written for a layer, left alone otherwise. */
    VantrelViewerExtent extent = {-1, -1, -1, -1};
    CHECK(VantrelViewer_GetLayerProjectedExtent(viewer, 1, &extent));
    CHECK(extent.xMin == 0 && extent.yMin == 0 && extent.xMax == 10 && extent.yMax == 10);
    extent.xMin = 42;
    CHECK(!VantrelViewer_GetLayerProjectedExtent(viewer, 2, &extent));
    CHECK(!VantrelViewer_GetLayerProjectedExtent(viewer, -1, &extent));
    CHECK(extent.xMin == 42);
    CHECK(!VantrelViewer_GetLayerProjectedExtent(viewer, 0, NULL));

    /* Names: trimmed, then matched exactly. */
    CHECK(VantrelViewer_SetLayerName(viewer, 0, L"  roads  "));
    CHECK(nameAt(viewer, 0, L"roads"));
    VantrelViewer_GetLayerInfoByNameJson(viewer, L" Roads ", text, TextSize);
    CHECK(wcsstr(text, L"\"index\":1,") && wcsstr(text, L"\"name\":\"Roads\""));
    VantrelViewer_GetLayerInfoByNameJson(viewer, L"roads", text, TextSize);
    CHECK(wcsstr(text, L"\"index\":0,") != NULL);
    VantrelViewer_GetLayerInfoByNameJson(viewer, L"ROADS", text, TextSize);
    CHECK(wcsstr(text, L"\"index\":-1,") && wcsstr(text, L"\"isValid\":false"));
    VantrelViewer_GetLayerInfoByNameJson(viewer, L"   ", text, TextSize);
    CHECK(wcsstr(text, L"\"index\":-1,") != NULL);
    VantrelViewer_GetLayerInfoByNameJson(viewer, NULL, text, TextSize);
    CHECK(wcsstr(text, L"\"index\":-1,") != NULL);
    CHECK(VantrelViewer_SetLayerName(viewer, 0, L"Rivers"));
    CHECK(!VantrelViewer_SetLayerName(viewer, 2, L"x"));

    /* Opacity: clamped, but not a number is refused. */
    const struct {
        double opacity;
        bool accepted;
    } opacities[] = {{1.7, true}, {-3.0, true}, {0.25, true}, {NAN, false}, {INFINITY, false}, {-INFINITY, false}};
    for (size_t i = 0; i < sizeof opacities / sizeof opacities[0]; ++i)
        CHECK(VantrelViewer_SetLayerOpacity(viewer, 0, opacities[i].opacity) == opacities[i].accepted);
    CHECK(!VantrelViewer_SetLayerOpacity(viewer, 7, 0.5));

    /* Scale range: a negative bound stores 0. */
    CHECK(VantrelViewer_SetLayerVisibleScaleRange(viewer, 1, -5, 20000));
    CHECK(infoHas(viewer, 1, L"\"maxVisibleScale\":20000,\"minVisibleScale\":0,"));
    CHECK(infoHas(viewer, 1, L"\"hasVisibleScaleRange\":true"));
    CHECK(VantrelViewer_SetLayerVisibleScaleRange(viewer, 1, NAN, 500));
    CHECK(infoHas(viewer, 1, L"\"maxVisibleScale\":500,\"minVisibleScale\":0,"));
    CHECK(VantrelViewer_ClearLayerVisibleScaleRange(viewer, 1));
    CHECK(infoHas(viewer, 1, L"\"hasVisibleScaleRange\":false"));
    CHECK(infoHas(viewer, 1, L"\"maxVisibleScale\":0,\"minVisibleScale\":0,"));
    CHECK(!VantrelViewer_SetLayerVisibleScaleRange(viewer, 2, 1, 2));
    CHECK(!VantrelViewer_ClearLayerVisibleScaleRange(viewer, -1));

    /* Visibility answers true also when nothing changes. */
    CHECK(VantrelViewer_SetLayerVisible(viewer, 1, false));
    CHECK(infoHas(viewer, 1, L"\"visible\":false"));
    CHECK(VantrelViewer_SetLayerVisible(viewer, 1, false));
    CHECK(VantrelViewer_SetLayerVisible(viewer, 1, true));
    CHECK(!VantrelViewer_SetLayerVisible(viewer, 2, true));

    /* Moves: equal positions are a no-op success, a position past the list fails. */
    CHECK(VantrelViewer_MoveLayer(viewer, 1, 1));
    CHECK(nameAt(viewer, 0, L"Rivers") && nameAt(viewer, 1, L"Roads"));
    CHECK(!VantrelViewer_MoveLayer(viewer, 0, VantrelViewer_GetLayerCount(viewer)));
    CHECK(!VantrelViewer_MoveLayer(viewer, -1, 0));
    CHECK(VantrelViewer_MoveLayer(viewer, 0, 1));
    CHECK(nameAt(viewer, 0, L"Roads") && nameAt(viewer, 1, L"Rivers"));
    CHECK(VantrelViewer_MoveLayer(viewer, 1, 0));

    CHECK(VantrelViewer_ZoomToLayer(viewer, 1));
    CHECK(!VantrelViewer_ZoomToLayer(viewer, 2));
    VantrelViewer_RefreshLayers(viewer);
}

static double width(const VantrelViewerExtent* e)
{
    return e->xMax - e->xMin;
}

static int finiteExtent(const VantrelViewerExtent* e)
{
    return isfinite(e->xMin) && isfinite(e->yMin) && isfinite(e->xMax) && isfinite(e->yMax);
}

static void setView(void* viewer)
{
    const VantrelViewerExtent start = {0, 0, 10, 10};
    VantrelViewer_SetViewExtent(viewer, &start);
}

static void checkNavigation(void* viewer)
{
    VantrelViewerExtent extent;
    /* Swapped corners; the square widget widens the 10 by 15 area to a square. */
    const VantrelViewerExtent swapped = {10, 20, 0, 5};
    VantrelViewer_SetViewExtent(viewer, &swapped);
    CHECK(VantrelViewer_GetViewExtent(viewer, &extent));
    CHECK(fabs(extent.yMin - 5) < 1e-9 && fabs(extent.yMax - 20) < 1e-9);
    CHECK(fabs(extent.xMin + 2.5) < 1e-9 && fabs(extent.xMax - 12.5) < 1e-9);
    CHECK(!VantrelViewer_GetViewExtent(viewer, NULL));

    /* A null record or a value that is not finite changes nothing. */
    const VantrelViewerExtent bad[] = {
        {NAN, 0, 1, 1}, {0, INFINITY, 1, 1}, {0, 0, -INFINITY, 1}, {0, 0, 1, NAN}, {NAN, NAN, NAN, NAN}};
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        VantrelViewer_SetViewExtent(viewer, &bad[i]);
        VantrelViewerExtent after;
        VantrelViewer_GetViewExtent(viewer, &after);
        CHECK(memcmp(&after, &extent, sizeof after) == 0);
    }
    VantrelViewer_SetViewExtent(viewer, NULL);

    /* Zoom factors: 1 or less and not finite act as 2 for In and Out. */
    const struct {
        int out;
        double factor;
        double widthRatio;
    } zooms[] = {{0, 0.5, 0.5},       {0, NAN, 0.5},  {0, INFINITY, 0.5}, {0, -INFINITY, 0.5}, {0, 4, 0.25},
                 {0, 1, 0.5},         {1, 4, 4},      {1, NAN, 2},        {1, 0, 2},          {1, INFINITY, 2},
                 {1, -1, 2},          {1, 1.5, 1.5}};
    for (size_t i = 0; i < sizeof zooms / sizeof zooms[0]; ++i) {
        VantrelViewerExtent before;
        VantrelViewerExtent after;
        setView(viewer);
        VantrelViewer_GetViewExtent(viewer, &before);
        if (zooms[i].out)
            VantrelViewer_ZoomOut(viewer, zooms[i].factor);
        else
            VantrelViewer_ZoomIn(viewer, zooms[i].factor);
        VantrelViewer_GetViewExtent(viewer, &after);
        CHECK(finiteExtent(&after));
        if (fabs(width(&after) / width(&before) - zooms[i].widthRatio) > 1e-6)
            fprintf(stderr, "zoom %d by %g: ratio %g\n", zooms[i].out, zooms[i].factor,
                    width(&after) / width(&before));
        CHECK(fabs(width(&after) / width(&before) - zooms[i].widthRatio) < 1e-6);
    }

    /* Zoom at a point: 0 or less and not finite leave the view alone. */
    const struct {
        double factor;
        double widthRatio;
    } pointZooms[] = {{0, 1}, {-1, 1}, {NAN, 1}, {INFINITY, 1}, {-INFINITY, 1}, {2, 0.5}, {0.5, 2}};
    for (size_t i = 0; i < sizeof pointZooms / sizeof pointZooms[0]; ++i) {
        VantrelViewerExtent before;
        VantrelViewerExtent after;
        setView(viewer);
        VantrelViewer_GetViewExtent(viewer, &before);
        VantrelViewer_ZoomAtPoint(viewer, 50, 150, pointZooms[i].factor);
        VantrelViewer_GetViewExtent(viewer, &after);
        CHECK(finiteExtent(&after));
        CHECK(fabs(width(&after) / width(&before) - pointZooms[i].widthRatio) < 1e-6);
    }

    /* Screen rectangles: either corner order; 4 pixels or less does nothing. */
    VantrelViewerExtent forward;
    VantrelViewerExtent backward;
    VantrelViewerExtent unchanged;
    setView(viewer);
    VantrelViewer_ZoomToScreenRect(viewer, 10, 10, 100, 100);
    VantrelViewer_GetViewExtent(viewer, &forward);
    setView(viewer);
    VantrelViewer_ZoomToScreenRect(viewer, 100, 100, 10, 10);
    VantrelViewer_GetViewExtent(viewer, &backward);
    CHECK(memcmp(&forward, &backward, sizeof forward) == 0);
    CHECK(width(&forward) < 10);
    setView(viewer);
    VantrelViewer_GetViewExtent(viewer, &extent);
    VantrelViewer_ZoomToScreenRect(viewer, 10, 10, 14, 40);
    VantrelViewer_GetViewExtent(viewer, &unchanged);
    CHECK(memcmp(&unchanged, &extent, sizeof extent) == 0);
    VantrelViewer_ZoomToScreenRect(viewer, -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647);
    VantrelViewer_GetViewExtent(viewer, &extent);
    CHECK(finiteExtent(&extent));

    VantrelViewer_FullExtent(viewer);
    VantrelViewer_GetViewExtent(viewer, &extent);
    CHECK(extent.xMin <= 0 && extent.xMax >= 10 && extent.yMin <= 0 && extent.yMax >= 10);
    const double scale = VantrelViewer_GetMapScale(viewer);
    CHECK(isfinite(scale) && scale > 0);
}

typedef struct Progress {
    int calls;
    int lastPercent;
    int sawText;
} Progress;

static void recordProgress(int percent, const wchar_t* message, void* userData)
{
    Progress* progress = (Progress*)userData;
    ++progress->calls;
    progress->lastPercent = percent;
    if (message) {
        CHECK(message[0] != L'\0'); /* empty text arrives as null */
        progress->sawText = 1;
    }
}

static void checkProject(void* viewer, const char* folder)
{
    char path[512];
    wchar_t projectPath[512];
    snprintf(path, sizeof path, "%s/map.vproj", folder);
    vantrelWiden(path, projectPath, 512);
    CHECK(VantrelViewer_SetLayerName(viewer, 1, L"Renamed rivers"));
    CHECK(VantrelViewer_SaveProject(viewer, projectPath));
    CHECK(!VantrelViewer_SaveProject(viewer, NULL));
    snprintf(path, sizeof path, "%s/grid.tif/map.vproj", folder); /* below a file: cannot be written */
    vantrelWiden(path, projectPath, 512);
    CHECK(!VantrelViewer_SaveProject(viewer, projectPath));
    snprintf(path, sizeof path, "%s/map.vproj", folder);
    vantrelWiden(path, projectPath, 512);

    VantrelViewer_CloseProject(viewer);
    CHECK(VantrelViewer_GetLayerCount(viewer) == 0);

    CHECK(!VantrelViewer_OpenProject(viewer, NULL));
    CHECK(!VantrelViewer_OpenProjectWithProgress(viewer, NULL, recordProgress, NULL));
    CHECK(!VantrelViewer_OpenProject(viewer, L"/no/such/map.vproj"));
    CHECK(VantrelViewer_GetLayerCount(viewer) == 0);

    Progress progress = {0, -1, 0};
    CHECK(VantrelViewer_OpenProjectWithProgress(viewer, projectPath, recordProgress, &progress));
    CHECK(progress.calls > 0);
    CHECK(VantrelViewer_GetLayerCount(viewer) == 3);
    CHECK(nameAt(viewer, 1, L"Renamed rivers") && nameAt(viewer, 2, L"Roads"));
    CHECK(VantrelViewer_GetLayerFeatureCount(viewer, 1) == 1);
    CHECK(VantrelViewer_GetLayerFeatureCount(viewer, 2) == 3);

    /* A null callback is allowed; the project replaces what is shown. */
    CHECK(VantrelViewer_OpenProjectWithProgress(viewer, projectPath, NULL, NULL));
    CHECK(VantrelViewer_OpenProject(viewer, projectPath));
    CHECK(VantrelViewer_GetLayerCount(viewer) == 3);
}

static void checkTextGetter(void* viewer)
{
    /* The caller-buffer rule on a settings text. */
    VantrelViewer_SetExtraInfoText(viewer, L"Tiles \U0001F5FA ready");
    const int length = VantrelViewer_GetExtraInfoText(viewer, NULL, 0);
    CHECK(length == 13);
    const struct {
        int capacity;
        int copied;
    } rows[] = {{0, -1}, {-1, -1}, {1, 0}, {4, 3}, {13, 12}, {14, 13}, {40, 13}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        wchar_t buffer[48];
        wmemset(buffer, L'#', 48);
        CHECK(VantrelViewer_GetExtraInfoText(viewer, buffer, rows[i].capacity) == length);
        if (rows[i].copied < 0) {
            CHECK(buffer[0] == L'#');
        } else {
            CHECK(wcsncmp(buffer, L"Tiles \U0001F5FA ready", (size_t)rows[i].copied) == 0);
            CHECK(buffer[rows[i].copied] == L'\0' && buffer[rows[i].copied + 1] == L'#');
        }
    }
    VantrelViewer_SetExtraInfoText(viewer, NULL);
    CHECK(VantrelViewer_GetExtraInfoText(viewer, text, TextSize) == 0 && text[0] == L'\0');

    /* Display text: a null buffer asks for the length. */
    CHECK(VantrelViewer_GetLayerDisplayText(viewer, 2, NULL, 0) == 5);
    CHECK(VantrelViewer_GetLayerDisplayText(viewer, 9, text, TextSize) == 0 && text[0] == L'\0');
}

static int textIs(int length, const wchar_t* expected)
{
    return length == (int)wcslen(expected) && wcscmp(text, expected) == 0;
}

static void checkSettings(void* viewer, const char* folder)
{
    /* Render back end: values and names. */
    const struct {
        int value;
        int stored;
        const wchar_t* name;
    } values[] = {{7, 0, L"Auto"}, {1, 1, L"QtPainter"}, {-1, 0, L"Auto"}, {2, 2, L"SkiaCpu"}, {3, 3, L"SkiaGpu"}};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        VantrelViewer_SetRenderBackendPreference(viewer, values[i].value);
        CHECK(VantrelViewer_GetRenderBackendPreference(viewer) == values[i].stored);
        CHECK(textIs(VantrelViewer_GetRenderBackendPreferenceName(viewer, text, TextSize), values[i].name));
    }
    const struct {
        const wchar_t* name;
        int stored;
    } names[] = {{L" Skia-GPU ", 3}, {L"vulkan", 3}, {L"QT_PAINTER", 1}, {NULL, 1},   {L"cpu", 2},
                 {L"  ", 2},         {L"Painter", 1}, {L"AUTO", 0},       {L"s k i a g p u", 3}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        VantrelViewer_SetRenderBackendPreferenceName(viewer, names[i].name);
        CHECK(VantrelViewer_GetRenderBackendPreference(viewer) == names[i].stored);
    }
    VantrelViewer_SetRenderBackendPreference(viewer, 0);
    VantrelViewer_SetUseHardwareAcceleration(viewer, false);
    CHECK(!VantrelViewer_GetUseHardwareAcceleration(viewer));
    VantrelViewer_SetUseHardwareAcceleration(viewer, true);
    CHECK(VantrelViewer_GetUseHardwareAcceleration(viewer));
    const int diagnostics = VantrelViewer_GetRenderBackendDiagnostics(viewer, text, TextSize);
    CHECK(diagnostics > 0 && diagnostics < TextSize);
    CHECK(wcschr(text, L'\n') != NULL && text[diagnostics - 1] != L'\n');
    CHECK(VantrelViewer_GetCurrentRenderBackendName(viewer, NULL, 0) >= 0);

    /* Spatial index kinds. */
    const int indexes[][2] = {{-1, 1}, {0, 0}, {2, 2}, {3, 3}, {4, 1}, {1, 1}};
    for (size_t i = 0; i < sizeof indexes / sizeof indexes[0]; ++i) {
        VantrelViewer_SetSpatialIndexType(viewer, indexes[i][0]);
        CHECK(VantrelViewer_GetSpatialIndexType(viewer) == indexes[i][1]);
    }
    VantrelViewer_InvalidateRenderCache(viewer, true, true);
    VantrelViewer_InvalidateRenderCache(viewer, false, false);

    /* Logging mode names. */
    const struct {
        const wchar_t* name;
        const wchar_t* answer;
    } modes[] = {{L"TRUE", L"Verbose"}, {L"on", L"None"}, {L" 1 ", L"Verbose"}, {NULL, L"None"},
                 {L"\tVerbose\n", L"Verbose"}, {L"yes", L"None"}};
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        VantrelViewer_SetLoggingModeName(viewer, modes[i].name);
        CHECK(textIs(VantrelViewer_GetLoggingModeName(viewer, text, TextSize), modes[i].answer));
        CHECK(VantrelViewer_GetVerboseMode(viewer) == (modes[i].answer[0] == L'V'));
    }

    /* Verbose switches the debug file and the step log only when it changes. */
    VantrelViewer_SetVerboseMode(viewer, false);
    CHECK(!VantrelViewer_GetRenderDebugFile(viewer) && !VantrelViewer_GetRenderStepLog(viewer));
    VantrelViewer_SetVerboseMode(viewer, true);
    CHECK(VantrelViewer_GetRenderDebugFile(viewer) && VantrelViewer_GetRenderStepLog(viewer));
    VantrelViewer_SetRenderStepLog(viewer, false);
    VantrelViewer_SetVerboseMode(viewer, true);
    CHECK(!VantrelViewer_GetRenderStepLog(viewer) && VantrelViewer_GetRenderDebugFile(viewer));
    VantrelViewer_SetRenderDebugFile(viewer, false);
    CHECK(!VantrelViewer_GetRenderDebugFile(viewer));
    VantrelViewer_SetVerboseMode(viewer, false);

    /* Log paths, kept as given. */
    char path[512];
    wchar_t widePath[512];
    snprintf(path, sizeof path, "%s/steps.tsv", folder);
    vantrelWiden(path, widePath, 512);
    VantrelViewer_SetRenderStepLogPath(viewer, widePath);
    CHECK(textIs(VantrelViewer_GetRenderStepLogPath(viewer, text, TextSize), widePath));
    snprintf(path, sizeof path, "%s/metrics.tsv", folder);
    vantrelWiden(path, widePath, 512);
    VantrelViewer_SetRenderMetricsLogPath(viewer, widePath);
    CHECK(textIs(VantrelViewer_GetRenderMetricsLogPath(viewer, text, TextSize), widePath));
    VantrelViewer_SetRenderMetricsLogPath(viewer, NULL);
    CHECK(VantrelViewer_GetRenderMetricsLogPath(viewer, text, TextSize) == 0);
    VantrelViewer_SetRenderMetricsLogPath(viewer, widePath);

    /* One overlay switch under two names. */
    const bool switches[] = {true, false, true};
    for (size_t i = 0; i < sizeof switches / sizeof switches[0]; ++i) {
        if (i % 2)
            VantrelViewer_SetRenderDebugWindow(viewer, switches[i]);
        else
            VantrelViewer_SetRenderMetricsVisible(viewer, switches[i]);
        CHECK(VantrelViewer_GetRenderMetricsVisible(viewer) == switches[i]);
        CHECK(VantrelViewer_GetRenderDebugWindow(viewer) == switches[i]);
    }
    VantrelViewer_SetRenderMetricsVisible(viewer, false);

    VantrelViewer_SetShowFPS(viewer, true);
    CHECK(VantrelViewer_GetShowFPS(viewer));
    VantrelViewer_SetShowFPS(viewer, false);
    CHECK(!VantrelViewer_GetShowFPS(viewer));
    CHECK(VantrelViewer_GetFPS(viewer) >= 0.0);
    VantrelViewer_SetShowExtraInfo(viewer, true);
    CHECK(VantrelViewer_GetShowExtraInfo(viewer));
    VantrelViewer_SetShowExtraInfo(viewer, false);
    CHECK(!VantrelViewer_GetShowExtraInfo(viewer));
}

static void checkRemoval(void* viewer)
{
    CHECK(VantrelViewer_GetLayerCount(viewer) == 3);
    CHECK(!VantrelViewer_RemoveLayer(viewer, 3));
    CHECK(!VantrelViewer_RemoveLayer(viewer, -1));
    CHECK(!VantrelViewer_RemoveLayerByName(viewer, L"roads"));
    CHECK(!VantrelViewer_RemoveLayerByName(viewer, L"   "));
    CHECK(!VantrelViewer_RemoveLayerByName(viewer, NULL));
    CHECK(VantrelViewer_RemoveLayerByName(viewer, L" Roads "));
    CHECK(VantrelViewer_GetLayerCount(viewer) == 2);
    CHECK(VantrelViewer_RemoveLayer(viewer, 0));
    CHECK(VantrelViewer_GetLayerCount(viewer) == 1);
    VantrelViewer_ClearLayers(viewer);
    CHECK(VantrelViewer_GetLayerCount(viewer) == 0);
    CHECK(VantrelViewer_GetLayersInfoJson(viewer, text, TextSize) == 2 && wcscmp(text, L"[]") == 0);
    VantrelViewer_ClearAll(viewer);
    CHECK(VantrelViewer_GetLayerCount(viewer) == 0);

    /* The view of an empty map is empty: four NaN, and still true. */
    VantrelViewerExtent extent = {0, 0, 0, 0};
    CHECK(VantrelViewer_GetViewExtent(viewer, &extent));
    CHECK(isnan(extent.xMin) && isnan(extent.yMin) && isnan(extent.xMax) && isnan(extent.yMax));
    VantrelViewer_FullExtent(viewer);
    VantrelViewer_ZoomIn(viewer, 2);
    VantrelViewer_ZoomAtPoint(viewer, 5, 5, 2);
    VantrelViewer_ZoomToScreenRect(viewer, 0, 0, 100, 100);
    CHECK(isnan(VantrelViewer_GetMapScale(viewer)));
    CHECK(!VantrelViewer_ZoomToLayer(viewer, 0));
}

int main(void)
{
    char folder[256];
    if (vantrelMakeFixtureFolder("vantrel-capi-layers", folder, sizeof folder, makeFixtures) != 0)
        return 1;
    checkNullHandles();

    void* viewer = VantrelViewer_Create(200, 200);
    CHECK(viewer != NULL);
    CHECK(VantrelViewer_GetLayersInfoJson(viewer, text, TextSize) == 2 && wcscmp(text, L"[]") == 0);
    loadLayer(viewer, folder, "Roads.gpkg", L"{\"sourceLayerIndex\":0}");
    loadLayer(viewer, folder, "Roads.gpkg", L"{\"sourceLayerIndex\":1}");
    /* Layers take the file's name: the first of two equal names wins. */
    VantrelViewer_GetLayerInfoByNameJson(viewer, L"Roads", text, TextSize);
    CHECK(wcsstr(text, L"\"index\":0,") != NULL);
    CHECK(VantrelViewer_SetLayerName(viewer, 0, L" Rivers\t"));
    checkLayerInformation(viewer);
    checkNavigation(viewer);
    checkTools(viewer);

    /* A raster: no shapes, no features, no vector path. */
    loadLayer(viewer, folder, "grid.tif", NULL);
    CHECK(VantrelViewer_GetLayerCount(viewer) == 3);
    CHECK(infoHas(viewer, 0, L"\"featureCount\":0,"));
    CHECK(infoHas(viewer, 0, L"\"path\":\"\","));
    CHECK(infoHas(viewer, 0, L"\"shapeType\":0,"));
    CHECK(infoHas(viewer, 0, L"\"projectedExtent\":{\"xMax\":20,\"xMin\":0,\"yMax\":10,\"yMin\":0}"));
    CHECK(VantrelViewer_GetLayerFeatureCount(viewer, 0) == 0);
    CHECK(VantrelViewer_GetRasterOverviewDiagnosticsJson(viewer, 1, false, text, TextSize) == 2);
    CHECK(VantrelViewer_GetRasterOverviewDiagnosticsJson(viewer, 0, false, text, TextSize) > 2);
    CHECK(wcsstr(text, L"\"width\":20") && !wcsstr(text, L"\"benchmark\""));
    CHECK(VantrelViewer_GetRasterWorldTransformJson(viewer, 0, 0, 0, text, TextSize) > 2);
    CHECK(wcsstr(text, L"\"upperLeftCenterX\":0.5,") != NULL);
    checkNavigation(viewer);

    checkProject(viewer, folder);
    checkTextGetter(viewer);
    checkSettings(viewer, folder);
    checkRemoval(viewer);

    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();
    CHECK(VantrelViewer_ShutdownApplication());

    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
