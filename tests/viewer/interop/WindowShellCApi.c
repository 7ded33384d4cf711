/* A host written in C builds a window with panes, panels, commands and
 * controls, and drives the map controls and point markers of a viewer. */
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/VantrelViewerMapControls.h"
#include "viewer/interop/VantrelWindow.h"

#include "tests/support/VantrelCTestCheck.h"

#include <math.h>
#include <stddef.h>
#include <wchar.h>

static void checkNullHandles(void)
{
    wchar_t buffer[8] = L"#######";
    VantrelWindow_Destroy(NULL);
    VantrelWindow_Show(NULL);
    CHECK(!VantrelWindow_IsVisible(NULL));
    CHECK(VantrelWindow_AddViewerPane(NULL, L"a") == NULL);
    CHECK(VantrelWindow_SetCentralViewer(NULL) == NULL);
    CHECK(!VantrelWindow_SetCentralTextPanel(NULL, L"a"));
    CHECK(!VantrelWindow_SetCentralText(NULL, L"a"));
    VantrelWindow_SetAttributionText(NULL, L"a");
    VantrelWindow_SetStatusText(NULL, L"a");
    VantrelWindow_AppendLog(NULL, L"a");
    VantrelWindow_ClearLog(NULL);
    CHECK(!VantrelWindow_SetLegendItemsJson(NULL, L"[]"));
    CHECK(!VantrelWindow_SetLegendTitle(NULL, L"a"));
    CHECK(!VantrelWindow_SetLegendWidth(NULL, 100));
    CHECK(VantrelWindow_GetSelectedLayerIndex(NULL) == -1);
    CHECK(!VantrelWindow_AddCommandToolbar(NULL, L"{}", NULL, NULL));
    CHECK(!VantrelWindow_SetCommandEnabled(NULL, 1, true));
    CHECK(!VantrelWindow_AddLogPanel(NULL, L"a"));
    CHECK(!VantrelWindow_AddLegendPanel(NULL, L"a"));
    CHECK(!VantrelWindow_AddLayerPanel(NULL, NULL, 0));
    CHECK(!VantrelWindow_AddLayerSelector(NULL, NULL, 0));
    VantrelWindow_AddNavigationToolbar(NULL, NULL);
    VantrelWindow_AddMeasureToolbar(NULL, NULL);
    CHECK(!VantrelWindow_AddControlPanel(NULL, L"{}", NULL, NULL));
    CHECK(!VantrelWindow_AddLayerManagementToolbar(NULL, NULL, L"{}"));
    CHECK(!VantrelWindow_AddLayerStyleToolbar(NULL, NULL, L"{}"));
    CHECK(!VantrelWindow_AddCancellableLayerLoadToolbar(NULL, NULL, L"{}"));
    CHECK(!VantrelWindow_AddSpatialIndexBenchmarkToolbar(NULL, NULL, L"{}"));
    CHECK(!VantrelWindow_SetControlEnabled(NULL, 1, true));
    CHECK(!VantrelWindow_SetControlOptionsJson(NULL, 1, L"[]"));
    CHECK(!VantrelWindow_SetControlValue(NULL, 1, 1.0, L"a"));

    VantrelViewer_StartMeasureDistance(NULL);
    VantrelViewer_StartMeasureArea(NULL);
    VantrelViewer_SetMeasureMode(NULL, 1);
    CHECK(VantrelViewer_GetMeasureMode(NULL) == 0);
    VantrelViewer_SetMeasureToolActive(NULL, true);
    CHECK(!VantrelViewer_GetMeasureToolActive(NULL));
    VantrelViewer_FinishMeasure(NULL);
    VantrelViewer_ClearMeasure(NULL);
    CHECK(VantrelViewer_GetMeasureTotalDistance(NULL) == 0.0);
    CHECK(VantrelViewer_GetMeasureArea(NULL) == 0.0);
    CHECK(VantrelViewer_GetMeasureResultText(NULL, buffer, 8) == 0);
    CHECK(buffer[0] == L'\0');
    VantrelViewer_SetMeasureColors(NULL, 0, 0, 0, 0);
    VantrelViewer_SetMiniMapVisible(NULL, true);
    CHECK(!VantrelViewer_GetMiniMapVisible(NULL));
    VantrelViewer_SetMiniMapAnchor(NULL, 1);
    VantrelViewer_SetMiniMapBackgroundColor(NULL, 0xff000000u);
    VantrelViewer_SetScaleBarVisible(NULL, true);
    CHECK(!VantrelViewer_GetScaleBarVisible(NULL));
    VantrelViewer_SetScaleBarAnchor(NULL, 1);
    VantrelViewer_SetScaleBarColors(NULL, 0, 0, 0);
    CHECK(!VantrelViewer_SetOverlayPoint(NULL, L"a", 1.0, 1.0, NULL));
    CHECK(!VantrelViewer_RemoveOverlayShape(NULL, L"a"));
    VantrelViewer_ClearOverlayShapes(NULL);
}

static void checkMapControls(void* viewer)
{
    wchar_t buffer[16];
    /* Nothing measured and nothing created before the first call. */
    CHECK(VantrelViewer_GetMeasureTotalDistance(viewer) == 0.0);
    CHECK(VantrelViewer_GetMeasureArea(viewer) == 0.0);
    CHECK(VantrelViewer_GetMeasureMode(viewer) == 0);
    CHECK(!VantrelViewer_GetMeasureToolActive(viewer));
    CHECK(!VantrelViewer_GetMiniMapVisible(viewer));
    CHECK(!VantrelViewer_GetScaleBarVisible(viewer));
    VantrelViewer_FinishMeasure(viewer);
    VantrelViewer_ClearMeasure(viewer);
    CHECK(!VantrelViewer_GetMeasureToolActive(viewer));

    VantrelViewer_StartMeasureArea(viewer);
    CHECK(VantrelViewer_GetMeasureMode(viewer) == 1);
    CHECK(VantrelViewer_GetMeasureToolActive(viewer));
    VantrelViewer_SetMeasureMode(viewer, 7);
    CHECK(VantrelViewer_GetMeasureMode(viewer) == 0);
    VantrelViewer_SetMeasureToolActive(viewer, false);
    CHECK(!VantrelViewer_GetMeasureToolActive(viewer));
    VantrelViewer_SetMeasureColors(viewer, 0xff0e7490u, 0x260e7490u, 0xff253238u, 0xe6fafbfau);

    /* The result text is empty without points: the caller-buffer cases. */
    wmemset(buffer, L'#', 16);
    CHECK(VantrelViewer_GetMeasureResultText(viewer, buffer, 0) == 0);
    CHECK(buffer[0] == L'#');
    CHECK(VantrelViewer_GetMeasureResultText(viewer, buffer, -5) == 0);
    CHECK(buffer[0] == L'#');
    CHECK(VantrelViewer_GetMeasureResultText(viewer, NULL, 16) == 0);
    CHECK(VantrelViewer_GetMeasureResultText(viewer, buffer, 16) == 0);
    CHECK(buffer[0] == L'\0' && buffer[1] == L'#');

    VantrelViewer_SetMiniMapVisible(viewer, true);
    VantrelViewer_SetMiniMapAnchor(viewer, 7);
    VantrelViewer_SetMiniMapBackgroundColor(viewer, 0xeefafbfau);
    VantrelViewer_SetScaleBarVisible(viewer, false);
    VantrelViewer_SetScaleBarAnchor(viewer, 3);
    VantrelViewer_SetScaleBarColors(viewer, 0xd2fafbfau, 0xff253238u, 0xff253238u);
    CHECK(!VantrelViewer_GetScaleBarVisible(viewer));
    VantrelViewer_SetScaleBarVisible(viewer, true);

    /* Markers: " a " and "a" are one marker; bad coordinates create nothing. */
    CHECK(VantrelViewer_SetOverlayPoint(viewer, L" a ", 1.0, 2.0, L"{\"pointColor\":\"#ff0000\"}"));
    CHECK(VantrelViewer_SetOverlayPoint(viewer, L"a", 3.0, 4.0, NULL));
    CHECK(!VantrelViewer_SetOverlayPoint(viewer, L"b", NAN, 4.0, NULL));
    CHECK(!VantrelViewer_SetOverlayPoint(viewer, L"b", 1.0, INFINITY, NULL));
    CHECK(!VantrelViewer_SetOverlayPoint(viewer, L"  ", 1.0, 1.0, NULL));
    CHECK(!VantrelViewer_SetOverlayPoint(viewer, NULL, 1.0, 1.0, NULL));
    CHECK(VantrelViewer_SetOverlayPoint(viewer, L"big", 1.0, 1.0,
                                        L"{\"pointSize\":1e300,\"lineWidth\":-4}"));
    CHECK(!VantrelViewer_RemoveOverlayShape(viewer, L"b"));
    CHECK(!VantrelViewer_RemoveOverlayShape(viewer, L"unknown"));
    CHECK(VantrelViewer_RemoveOverlayShape(viewer, L"a "));
    CHECK(!VantrelViewer_RemoveOverlayShape(viewer, L"a"));
    VantrelViewer_ClearOverlayShapes(viewer);
    CHECK(!VantrelViewer_RemoveOverlayShape(viewer, L"big"));
    /* The other controls stay. */
    CHECK(VantrelViewer_GetScaleBarVisible(viewer));
}

static int commandsSeen = 0;
static void onCommand(int commandId, void* userData)
{
    (void)userData;
    commandsSeen += commandId;
}

typedef struct ControlSeen {
    int calls;
    int id;
    double value;
} ControlSeen;

static void onControl(int controlId, double value, const wchar_t* text, void* userData)
{
    ControlSeen* seen = (ControlSeen*)userData;
    (void)text;
    ++seen->calls;
    seen->id = controlId;
    seen->value = value;
}

static void checkPanelsAndControls(void)
{
    void* window = VantrelWindow_Create(640, 480, L"Panels");
    void* viewer = VantrelWindow_SetCentralViewer(window);
    CHECK(viewer != NULL);
    CHECK(VantrelWindow_AddLogPanel(window, L"Log"));
    CHECK(VantrelWindow_AddLogPanel(window, L"Log"));
    VantrelWindow_AppendLog(window, L"<b>plain</b>");
    VantrelWindow_ClearLog(window);
    CHECK(VantrelWindow_AddLegendPanel(window, L"Legend"));
    CHECK(VantrelWindow_SetLegendItemsJson(window, L"[]"));
    CHECK(!VantrelWindow_SetLegendItemsJson(window, L"{}"));
    CHECK(VantrelWindow_SetLegendItemsJson(window, L"[{\"label\":\"Wells\",\"shape\":\"point\"}]"));
    CHECK(!VantrelWindow_SetLegendWidth(window, 0));
    CHECK(VantrelWindow_SetLegendWidth(window, 200));
    CHECK(VantrelWindow_SetLegendTitle(window, L"Key"));
    CHECK(VantrelWindow_AddLayerPanel(window, viewer, 3));
    CHECK(!VantrelWindow_AddLayerPanel(window, NULL, 3));
    CHECK(VantrelWindow_GetSelectedLayerIndex(window) == -1);
    CHECK(VantrelWindow_AddLayerSelector(window, viewer, 1));
    VantrelWindow_AddNavigationToolbar(window, viewer);
    VantrelWindow_AddMeasureToolbar(window, viewer);
    VantrelWindow_SetAttributionText(window, L"(c) contributors");

    ControlSeen seen = {0, 0, 0.0};
    CHECK(!VantrelWindow_AddControlPanel(window, L"{\"controls\":[]}", onControl, &seen));
    CHECK(!VantrelWindow_AddControlPanel(window, L"{\"controls\":[{\"id\":1,\"type\":\"slider\"}]}", NULL, &seen));
    CHECK(VantrelWindow_AddControlPanel(
        window,
        L"{\"controls\":[{\"id\":1,\"type\":\"slider\",\"label\":\"Level\"},"
        L"{\"id\":2,\"type\":\"progress\"},{\"id\":3,\"type\":\"combo\",\"options\":[\"a\",\"b\"]}]}",
        onControl, &seen));
    CHECK(seen.calls == 0);
    CHECK(VantrelWindow_SetControlValue(window, 1, 7.9, NULL));
    CHECK(seen.calls == 1 && seen.id == 1 && seen.value == 7.0);
    CHECK(!VantrelWindow_SetControlValue(window, 1, INFINITY, NULL));
    CHECK(seen.calls == 1);
    CHECK(VantrelWindow_SetControlValue(window, 2, 250.0, L"%p%"));
    CHECK(!VantrelWindow_SetControlOptionsJson(window, 3, L"[\"a\", 1]"));
    CHECK(VantrelWindow_SetControlOptionsJson(window, 3, L"[\"c\"]"));
    CHECK(VantrelWindow_SetControlEnabled(window, 2, false));
    VantrelWindow_Destroy(window);

    /* A viewer in a pane is refused by the layer panel. */
    window = VantrelWindow_Create(640, 480, L"Panes");
    void* pane = VantrelWindow_AddViewerPane(window, L"Pane");
    CHECK(pane != NULL);
    CHECK(!VantrelWindow_AddLayerPanel(window, pane, 1));
    VantrelWindow_Destroy(window);
}

static void checkWindow(void)
{
    void* window = VantrelWindow_Create(0, 1, NULL);
    CHECK(window != NULL);
    if (!window)
        return;
    CHECK(!VantrelWindow_IsVisible(window));

    void* left = VantrelWindow_AddViewerPane(window, L"<b>Left</b>");
    void* right = VantrelWindow_AddViewerPane(window, L"Right");
    CHECK(left != NULL && right != NULL && left != right);
    CHECK(VantrelViewer_GetNativeHandle(left) != 0);
    checkMapControls(left);

    VantrelWindow_SetAttributionText(window, L"not on panes");
    CHECK(VantrelWindow_SetCentralTextPanel(window, L"<i>plain</i>"));
    CHECK(VantrelWindow_SetCentralText(window, L"again"));
    VantrelWindow_SetStatusText(window, L"Ready");
    VantrelWindow_AppendLog(window, L"no log panel yet");
    VantrelWindow_ClearLog(window);
    CHECK(!VantrelWindow_SetLegendItemsJson(window, L"[]"));
    CHECK(!VantrelWindow_SetLegendTitle(window, L"Legend"));
    CHECK(!VantrelWindow_SetLegendWidth(window, 100));
    CHECK(VantrelWindow_GetSelectedLayerIndex(window) == -1);

    CHECK(VantrelWindow_AddCommandToolbar(window, L"{}", onCommand, NULL));
    CHECK(!VantrelWindow_AddCommandToolbar(window, L"[]", onCommand, NULL));
    CHECK(!VantrelWindow_AddCommandToolbar(window, L"{\"commands\":[]}", NULL, NULL));
    CHECK(VantrelWindow_AddCommandToolbar(
        window, L"{\"commands\":[{\"id\":4,\"text\":\"Run\"},{\"id\":5,\"text\":\"Stop\",\"enabled\":false,"
                L"\"separatorBefore\":true}]}",
        onCommand, NULL));
    CHECK(VantrelWindow_SetCommandEnabled(window, 5, true));
    CHECK(!VantrelWindow_SetCommandEnabled(window, 6, true));
    CHECK(!VantrelWindow_SetControlEnabled(window, 1, true));
    CHECK(!VantrelWindow_SetControlOptionsJson(window, 1, L"[\"a\"]"));
    CHECK(!VantrelWindow_SetControlValue(window, 1, 1.0, L"a"));
    CHECK(commandsSeen == 0);

    VantrelWindow_Destroy(window);
}

static void checkWindowWithViewer(void)
{
    void* viewer = VantrelViewer_CreateWindow(320, 240, L"One call", true);
    CHECK(viewer != NULL);
    if (!viewer)
        return;
    /* Not shown: an OpenGL widget cannot be painted offscreen (the Xvfb test shows it). */
    VantrelViewer_ProcessEvents();
    VantrelViewer_SetScaleBarVisible(viewer, true);
    CHECK(VantrelViewer_GetScaleBarVisible(viewer));
    /* Destroying the viewer takes its window along. */
    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();
}

static void checkViewerThenWindowDestroyed(void)
{
    void* window = VantrelWindow_Create(320, 240, L"Panes");
    CHECK(window != NULL);
    if (!window)
        return;
    void* pane = VantrelWindow_AddViewerPane(window, L"Left");
    CHECK(pane != NULL);
    /* The pane's viewer releases its window; the window handle is then stale. */
    VantrelViewer_Destroy(pane);
    VantrelWindow_Destroy(window);
    CHECK(!VantrelWindow_IsVisible(window));
    CHECK(VantrelWindow_AddViewerPane(window, L"Again") == NULL);
    VantrelViewer_ProcessEvents();
}

int main(void)
{
    checkNullHandles();
    checkWindow();
    checkPanelsAndControls();
    checkWindowWithViewer();
    checkViewerThenWindowDestroyed();
    VantrelViewer_ProcessEvents();
    CHECK(VantrelViewer_ShutdownApplication());
    return vantrelCheckFailures() != 0;
}
