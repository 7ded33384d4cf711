#ifndef VANTREL_WINDOW_H
#define VANTREL_WINDOW_H

/*
 * C interface of the window shell: a main window around one or more map
 * viewers, with panels, toolbars, host commands and host controls. Plain C11,
 * GUI thread only; texts and buffers follow the rules of VantrelViewer.h.
 *
 * A window handle is the address returned by VantrelWindow_Create; the
 * viewers it makes are ordinary viewer handles. Widgets are found again by
 * fixed object names ("VantrelLogPanel", "VantrelControl_7", ...) inside the
 * window. Null handles, and handles of windows already destroyed, give null,
 * false or -1 and change nothing.
 *
 * VantrelViewer_Destroy on a viewer of a window (a pane or the central
 * viewer) releases that whole window with all its viewers, as
 * VantrelWindow_Destroy does; a later VantrelWindow_Destroy of it is a no-op.
 *
 * Host callbacks run on the GUI thread; after VantrelWindow_Destroy returns
 * none of the window's callbacks runs again. Destroying the window from
 * inside one of its callbacks is allowed: it is hidden at once and deleted
 * when the callback has returned.
 */

#include "viewer/interop/VantrelWindowCallbacks.h"
#include "vantrel.viewer_export.h"

#include <stdbool.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Main window and central area --------------------------------------- */

/* A hidden main window with a status bar; sizes below 2 become 1, a null
 * title reads "Vantrel". */
VANTREL_VIEWER_EXPORT void* VantrelWindow_Create(int width, int height, const wchar_t* title);
VANTREL_VIEWER_EXPORT void VantrelWindow_Destroy(void* window);
VANTREL_VIEWER_EXPORT void VantrelWindow_Show(void* window);
/* False once the user closed it: closing only hides the window. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_IsVisible(void* window);
/* A titled viewer pane right of the existing ones, all of equal width. */
VANTREL_VIEWER_EXPORT void* VantrelWindow_AddViewerPane(void* window, const wchar_t* title);
VANTREL_VIEWER_EXPORT void* VantrelWindow_SetCentralViewer(void* window);
/* A window with a central viewer (and a navigation toolbar on request) in one
 * call; answers the viewer, shown with VantrelViewer_Show. Null when it fails,
 * and then no window is left behind. */
VANTREL_VIEWER_EXPORT void* VantrelViewer_CreateWindow(int width, int height, const wchar_t* title,
                                                       bool navigationToolbar);
/* Replaces the central area by a read-only plain-text panel; the previous
 * central widget is kept hidden. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetCentralTextPanel(void* window, const wchar_t* text);
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetCentralText(void* window, const wchar_t* text);
/* A label at the bottom right of the central viewer; blank text hides it. */
VANTREL_VIEWER_EXPORT void VantrelWindow_SetAttributionText(void* window, const wchar_t* text);
VANTREL_VIEWER_EXPORT void VantrelWindow_SetStatusText(void* window, const wchar_t* text);

/* ---- Panels ------------------------------------------------------------- */

/* A read-only log dock on the right ("VantrelLogDock"/"VantrelLogPanel"); once per window. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddLogPanel(void* window, const wchar_t* title);
/* A legend dock on the left ("VantrelLegendDock"/"VantrelLegendPanel"); once per window. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddLegendPanel(void* window, const wchar_t* title);
/* A layer list dock for the window's central viewer (not a pane viewer).
 * Options: 1 "Move Up"/"Move Down" buttons, 2 visibility marks and button. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddLayerPanel(void* window, void* viewer, int options);
/* A layer combo box; zoomMode 1 zooms to the chosen layer, "-" shows everything. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddLayerSelector(void* window, void* viewer, int zoomMode);

VANTREL_VIEWER_EXPORT void VantrelWindow_AppendLog(void* window, const wchar_t* text);
VANTREL_VIEWER_EXPORT void VantrelWindow_ClearLog(void* window);
/* A JSON array of {"enabled", "label", "shape": "none"|"point"|other,
 * "style": {"pointColor", "fillColor", "fillOpacity", "lineColor",
 * "lineWidth", "pointSize"}}; false for anything but an array. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetLegendItemsJson(void* window, const wchar_t* json);
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetLegendTitle(void* window, const wchar_t* title);
/* A fixed width above 0. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetLegendWidth(void* window, int width);
/* The current row of the layer list, which is the layer index; -1 when none. */
VANTREL_VIEWER_EXPORT int VantrelWindow_GetSelectedLayerIndex(void* window);

/* ---- Toolbars ----------------------------------------------------------- */

/* Zoom In, Zoom Out, Full Extent, Zoom Rect and Pan for the viewer. */
VANTREL_VIEWER_EXPORT void VantrelWindow_AddNavigationToolbar(void* window, void* viewer);
/* Pan, Distance, Area, Clear and Full Extent with a measuring tool of its own. */
VANTREL_VIEWER_EXPORT void VantrelWindow_AddMeasureToolbar(void* window, void* viewer);
/* {"layers": [{"name", "path", "style"}, ...]}: "Add <name>", "Remove <name>", "Clear Layers". */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddLayerManagementToolbar(void* window, void* viewer, const wchar_t* json);
/* {"fillColors": [...], "outlineColors": [...], "opacities": [...]}: cycles the top layer's style. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddLayerStyleToolbar(void* window, void* viewer, const wchar_t* json);
/* {"filePath", "layerName", "defaultStyle"}: a load of one file with progress and Cancel. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddCancellableLayerLoadToolbar(void* window, void* viewer,
                                                                        const wchar_t* json);
/* {"filePath", "defaultStyle"}: loads without and with an R-tree and times 240 queries. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddSpatialIndexBenchmarkToolbar(void* window, void* viewer,
                                                                         const wchar_t* json);

/* ---- Commands and controls ---------------------------------------------- */

/* {"commands": [{"id", "text", "enabled", "separatorBefore"}, ...]}; each
 * action is named "VantrelCommand_<id>". False for a null callback or a text
 * that is not a JSON object. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddCommandToolbar(void* window, const wchar_t* json,
                                                           VantrelWindowCommandCallback callback, void* userData);
/* {"title", "width", "area": "left"|"right", "controls": [{"id", "type", "label", ...}]};
 * the controls are named "VantrelControl_<id>". False for a null callback, a
 * text that is not a JSON object or no controls. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_AddControlPanel(void* window, const wchar_t* json,
                                                         VantrelWindowControlCallback callback, void* userData);
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetCommandEnabled(void* window, int commandId, bool enabled);
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetControlEnabled(void* window, int controlId, bool enabled);
/* A JSON array of strings refills a combo control without calling back. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetControlOptionsJson(void* window, int controlId, const wchar_t* json);
/* Sets a control as a user would (slider, number, colour, text, combo,
 * progress); changes call the control callback. */
VANTREL_VIEWER_EXPORT bool VantrelWindow_SetControlValue(void* window, int controlId, double value,
                                                         const wchar_t* text);

#ifdef __cplusplus
}
#endif

#endif
