/* A host written in C: create a viewer, hear its events, load a GDAL file,
 * style it, read answers through caller buffers, and shut down. */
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

_Static_assert(sizeof(VantrelViewerEvent) == 72, "record size");
_Static_assert(offsetof(VantrelViewerEvent, eventType) == 0, "eventType");
_Static_assert(offsetof(VantrelViewerEvent, intValue) == 4, "intValue");
_Static_assert(offsetof(VantrelViewerEvent, intValue2) == 8, "intValue2");
_Static_assert(offsetof(VantrelViewerEvent, reserved) == 12, "reserved");
_Static_assert(offsetof(VantrelViewerEvent, doubleValue) == 16, "doubleValue");
_Static_assert(offsetof(VantrelViewerEvent, xMin) == 24, "xMin");
_Static_assert(offsetof(VantrelViewerEvent, yMin) == 32, "yMin");
_Static_assert(offsetof(VantrelViewerEvent, xMax) == 40, "xMax");
_Static_assert(offsetof(VantrelViewerEvent, yMax) == 48, "yMax");
_Static_assert(offsetof(VantrelViewerEvent, left) == 56, "left");
_Static_assert(offsetof(VantrelViewerEvent, top) == 60, "top");
_Static_assert(offsetof(VantrelViewerEvent, right) == 64, "right");
_Static_assert(offsetof(VantrelViewerEvent, bottom) == 68, "bottom");

enum { MaxEvents = 256 };

typedef struct Recorded {
    int count;
    int types[MaxEvents];
    int intValues[MaxEvents];
    wchar_t texts[MaxEvents][32];
    int emptyRecordChecked;
} Recorded;

static void record(const VantrelViewerEvent* event, const wchar_t* text, void* userData)
{
    Recorded* recorded = (Recorded*)userData;
    if (recorded->count >= MaxEvents)
        return;
    recorded->types[recorded->count] = event->eventType;
    recorded->intValues[recorded->count] = event->intValue;
    recorded->texts[recorded->count][0] = L'\0';
    if (text)
        wcsncpy(recorded->texts[recorded->count], text, 31);
    recorded->texts[recorded->count][31] = L'\0';
    if (event->eventType == VantrelViewerEvent_LayersChanged && !recorded->emptyRecordChecked) {
        /* No extent: four NaN bounds; no rectangle: 0, 0, -1, -1; no text. */
        CHECK(isnan(event->xMin) && isnan(event->yMin) && isnan(event->xMax) && isnan(event->yMax));
        CHECK(event->left == 0 && event->top == 0 && event->right == -1 && event->bottom == -1);
        CHECK(text == NULL);
        CHECK(event->reserved == 0);
        recorded->emptyRecordChecked = 1;
    }
    ++recorded->count;
}

static int indexOf(const Recorded* recorded, int type, int from)
{
    for (int i = from; i < recorded->count; ++i) {
        if (recorded->types[i] == type)
            return i;
    }
    return -1;
}

static int makeFixtures(const char* folder)
{
    char path[512];
    snprintf(path, sizeof path, "%s/roads.geojson", folder);
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fputs("{\"type\":\"FeatureCollection\",\"features\":["
          "{\"type\":\"Feature\",\"properties\":{\"kind\":\"a\",\"lanes\":1},"
          "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[10,10]]}},"
          "{\"type\":\"Feature\",\"properties\":{\"kind\":\"b\",\"lanes\":4},"
          "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,10],[10,0]]}}]}",
          file);
    fclose(file);
    char command[2048];
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/Roads.gpkg' '%s/roads.geojson' -nln Roads -a_srs EPSG:4326", folder, folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/empty.gpkg' '%s/roads.geojson' -nln Empty -where '1=0' -a_srs EPSG:4326",
             folder, folder);
    return vantrelRunCommand(command);
}

static void checkCallerBuffers(void* viewer)
{
    /* The colour ramp list has a known length L from a size query. */
    const int length = VantrelViewer_GetColorRampNamesJson(viewer, NULL, 0);
    CHECK(length > 2);
    if (length <= 2 || length > 4000)
        return;
    wchar_t* full = calloc((size_t)length + 8, sizeof(wchar_t));
    wchar_t* cut = calloc((size_t)length + 8, sizeof(wchar_t));
    if (!full || !cut)
        return;
    struct {
        int capacity;
        int copied;
    } rows[] = {{0, -1}, {-3, -1}, {1, 0}, {5, 4}, {length, length - 1}, {length + 1, length}};
    CHECK(VantrelViewer_GetColorRampNamesJson(viewer, full, length + 1) == length);
    CHECK((int)wcslen(full) == length);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        wmemset(cut, L'#', (size_t)length + 8);
        CHECK(VantrelViewer_GetColorRampNamesJson(viewer, cut, rows[i].capacity) == length);
        if (rows[i].copied < 0) {
            CHECK(cut[0] == L'#'); /* nothing written */
        } else {
            CHECK(wmemcmp(cut, full, (size_t)rows[i].copied) == 0);
            CHECK(cut[rows[i].copied] == L'\0');
            CHECK(cut[rows[i].copied + 1] == L'#'); /* nothing else touched */
        }
    }
    free(full);
    free(cut);
}

static void checkStyleRoundTrip(void* viewer)
{
    wchar_t buffer[4096];
    /* A non-BMP character counts as one wchar_t unit. */
    const wchar_t* style = L"{\"lineWidth\":2,\"labelField\":\"\U0001F600\",\"fillOpacity\":128.5}";
    CHECK(VantrelViewer_SetLayerStyleJson(viewer, 0, style));
    const int length = VantrelViewer_GetLayerStyleJson(viewer, 0, buffer, 4096);
    CHECK(length > 0 && length < 4096);
    CHECK(wcsstr(buffer, L"\"lineWidth\":2,") != NULL);
    CHECK(wcsstr(buffer, L"\"labelField\":\"\U0001F600\"") != NULL);
    CHECK(wcsstr(buffer, L"\"fillOpacity\":215") != NULL);
    CHECK(buffer[0] == L'{' && wcsstr(buffer, L"{\"fillColor\"") == buffer); /* keys sorted */
    CHECK(!VantrelViewer_SetLayerStyleJson(viewer, 0, L"   "));
    CHECK(!VantrelViewer_SetLayerStyleJson(viewer, 0, L"[1]"));
    CHECK(!VantrelViewer_SetLayerStyleJson(viewer, 0, NULL));
    CHECK(!VantrelViewer_SetLayerStyleJson(viewer, 7, L"{}"));
    CHECK(VantrelViewer_GetLayerStyleJson(viewer, 7, buffer, 4096) == 2 && wcscmp(buffer, L"{}") == 0);

    CHECK(VantrelViewer_GetLayerSymbolRendererJson(viewer, 0, buffer, 4096) == 0 && buffer[0] == L'\0');
    CHECK(VantrelViewer_SetLayerSymbolRendererJson(
        viewer, 0,
        L"{\"type\":\" Categorized \",\"field\":\"kind\",\"categories\":[{\"value\":\"a\"},{\"value\":3}]}"));
    CHECK(VantrelViewer_GetLayerSymbolRendererJson(viewer, 0, buffer, 4096) > 0);
    CHECK(wcsstr(buffer, L"\"type\":\"categorized\"") != NULL);
    CHECK(wcsstr(buffer, L"\"value\":3") != NULL);
    CHECK(!VantrelViewer_SetLayerSymbolRendererJson(viewer, 0, L"not json"));
    CHECK(VantrelViewer_ClearLayerSymbolRenderer(viewer, 0));
    CHECK(VantrelViewer_GetLayerSymbolRendererJson(viewer, 0, buffer, 4096) == 0);

    CHECK(VantrelViewer_ApplyLayerCategorizedRenderer(viewer, 0, L"kind", NULL, 10, false, 100, 0, 1.0, 4.0));
    CHECK(!VantrelViewer_ApplyLayerCategorizedRenderer(viewer, 0, L"kind", L"no such ramp", 10, false, 100, 0,
                                                       1.0, 4.0));
    CHECK(!VantrelViewer_ApplyLayerCategorizedRenderer(viewer, 0, NULL, NULL, 10, false, 100, 0, 1.0, 4.0));
    CHECK(VantrelViewer_ApplyLayerGraduatedRenderer(viewer, 0, L"lanes", 2, 2, L"  ", 0.0, NULL, 0, 0, false, 100,
                                                    7, NAN, NAN));
    CHECK(VantrelViewer_GetLayerSymbolRendererJson(viewer, 0, buffer, 4096) > 0);
    CHECK(wcsstr(buffer, L"\"classificationMode\":\"equalInterval\"") != NULL);

    VantrelViewer_SetMapBackgroundColor(viewer, 0x80FF0000u);
    CHECK(VantrelViewer_GetMapBackgroundColor(viewer) == 0xFFFF0000u);
    CHECK(!VantrelViewer_SetMapStyleName(viewer, L"no such theme", false));
    CHECK(!VantrelViewer_SetMapStyleName(viewer, NULL, false));
}

static void checkNullArguments(void)
{
    wchar_t buffer[16];
    double breaks[2] = {NAN, INFINITY};
    VantrelViewer_Destroy(NULL);
    VantrelViewer_Show(NULL);
    VantrelViewer_Resize(NULL, 5, 5);
    VantrelViewer_SetEventCallback(NULL, record, NULL);
    CHECK(VantrelViewer_GetNativeHandle(NULL) == 0);
    CHECK(!VantrelViewer_AddLayerFile(NULL, L"x"));
    CHECK(!VantrelViewer_AddLayerFileWithOptionsJson(NULL, L"x", L"{}"));
    CHECK(!VantrelViewer_AddLayerFileWithCallbacks(NULL, L"x", NULL, NULL, NULL, NULL, NULL));
    CHECK(VantrelViewer_AddXyzLayer(NULL, NULL, L"http://127.0.0.1:1/{z}/{x}/{y}.png", 0, 19, 256, NULL, false,
                                    NULL) == -1);
    CHECK(VantrelViewer_AddWmsLayer(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, false, 0, 0, 0, NULL, false,
                                    NULL) == -1);
    CHECK(VantrelViewer_AddWmtsLayer(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, NULL, false, NULL)
          == -1);
    CHECK(VantrelViewer_AddWfsLayer(NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0) == -1);
    CHECK(VantrelViewer_AddOpenStreetMapLayer(NULL, false) == -1);
    CHECK(!VantrelViewer_AddExternalLayer(NULL, NULL));
    CHECK(!VantrelViewer_RemoveExternalLayer(NULL, NULL));
    CHECK(VantrelViewer_GetPmTilesSourceLayersJson(NULL, buffer, 3) == 2 && wcscmp(buffer, L"[]") == 0);
    CHECK(VantrelViewer_GetPmTilesSourceLayersJson(L"/no/such/file.pmtiles", buffer, 16) == 2);
    CHECK(VantrelViewer_GetLayerStyleJson(NULL, 0, buffer, 16) == 2 && wcscmp(buffer, L"{}") == 0);
    CHECK(!VantrelViewer_SetLayerStyleJson(NULL, 0, L"{}"));
    CHECK(VantrelViewer_GetLayerSymbolRendererJson(NULL, 0, buffer, 16) == 0);
    CHECK(!VantrelViewer_SetLayerSymbolRendererJson(NULL, 0, L"{}"));
    CHECK(!VantrelViewer_ClearLayerSymbolRenderer(NULL, 0));
    CHECK(!VantrelViewer_ApplyLayerCategorizedRenderer(NULL, 0, L"f", NULL, 1, false, 1, 0, NAN, NAN));
    CHECK(!VantrelViewer_ApplyLayerGraduatedRenderer(NULL, 0, L"f", 0, 2, NULL, NAN, breaks, 2, 0, false, 1, 0, NAN,
                                                     NAN));
    CHECK(!VantrelViewer_ContainsColorRamp(NULL, NULL));
    CHECK(VantrelViewer_GetColorRampNamesJson(NULL, NULL, 0) > 2);
    CHECK(!VantrelViewer_SetMapStyleName(NULL, L"x", true));
    CHECK(VantrelViewer_GetMapBackgroundColor(NULL) == 0);
    VantrelViewer_SetMapBackgroundColor(NULL, 0);
}

int main(void)
{
    char folder[256];
    if (vantrelMakeFixtureFolder("vantrel-capi", folder, sizeof folder, makeFixtures) != 0)
        return 1;
    char path[512];
    wchar_t widePath[512];

    checkNullArguments();

    void* viewer = VantrelViewer_Create(0, -5);
    CHECK(viewer != NULL);
    CHECK(VantrelViewer_GetNativeHandle(viewer) != 0);
    VantrelViewer_Resize(viewer, -1, 300);

    Recorded* recorded = calloc(1, sizeof(Recorded));
    VantrelViewer_SetEventCallback(viewer, record, recorded);

    snprintf(path, sizeof path, "%s/Roads.gpkg", folder);
    vantrelWiden(path, widePath, 512);
    CHECK(VantrelViewer_AddLayerFile(viewer, widePath));
    const int adding = indexOf(recorded, VantrelViewerEvent_LayerAdding, 0);
    CHECK(adding == 0);
    if (adding >= 0) {
        CHECK(recorded->intValues[adding] == -1);
        CHECK(wcscmp(recorded->texts[adding], L"Roads") == 0);
        const int changed = indexOf(recorded, VantrelViewerEvent_LayersChanged, adding);
        const int added = indexOf(recorded, VantrelViewerEvent_LayerAdded, adding);
        CHECK(changed > adding && added > changed);
        if (added >= 0) {
            CHECK(recorded->intValues[added] == 0);
            CHECK(wcscmp(recorded->texts[added], L"Roads") == 0);
        }
    }
    CHECK(recorded->emptyRecordChecked);

    /* Bad paths and a layer without content add nothing. */
    CHECK(!VantrelViewer_AddLayerFile(viewer, NULL));
    CHECK(!VantrelViewer_AddLayerFile(viewer, L"/no/such/file.gpkg"));
    snprintf(path, sizeof path, "%s/empty.gpkg", folder);
    vantrelWiden(path, widePath, 512);
    CHECK(!VantrelViewer_AddLayerFile(viewer, widePath));
    CHECK(!VantrelViewer_AddLayerFileWithOptionsJson(viewer, widePath, L"[1,2]"));

    /* Required web-layer texts missing or blank: -1 before any request. */
    CHECK(VantrelViewer_AddXyzLayer(viewer, NULL, L"   ", 0, 19, 256, NULL, false, NULL) == -1);
    CHECK(VantrelViewer_AddWmsLayer(viewer, NULL, L"http://127.0.0.1:1/wms", L" ", NULL, NULL, NULL, NULL, true, 0,
                                    19, 256, NULL, false, NULL) == -1);
    CHECK(VantrelViewer_AddWfsLayer(viewer, NULL, NULL, L"roads", NULL, NULL, NULL, 10) == -1);
    CHECK(!VantrelViewer_AddExternalLayer(viewer, NULL));
    CHECK(!VantrelViewer_RemoveExternalLayer(viewer, NULL));

    checkCallerBuffers(viewer);
    checkStyleRoundTrip(viewer);
    CHECK(VantrelViewer_ContainsColorRamp(viewer, NULL) == VantrelViewer_ContainsColorRamp(NULL, L""));

    /* Silenced: later changes call nothing. */
    VantrelViewer_SetEventCallback(viewer, NULL, NULL);
    const int before = recorded->count;
    VantrelViewer_SetLayerStyleJson(viewer, 0, L"{}");
    VantrelViewer_ProcessEvents();
    CHECK(recorded->count == before);

    /* Not shown: the offscreen platform has no OpenGL for the widget to paint with. */
    CHECK(!VantrelViewer_ShutdownApplication()); /* a top-level widget remains, hidden or not */
    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();
    CHECK(VantrelViewer_ShutdownApplication());
    CHECK(VantrelViewer_ShutdownApplication()); /* nothing left to shut down */

    free(recorded);
    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
