#ifndef VANTREL_VIEWER_MAP_CONTROLS_H
#define VANTREL_VIEWER_MAP_CONTROLS_H

/*
 * Map controls over a viewer (measuring tool, minimap, scale bar) and named
 * point markers. Plain C11, GUI thread only; texts and buffers follow the
 * rules of VantrelViewer.h. Each control is created on the first call that
 * changes it and kept once per viewer; the read functions create nothing.
 * Colours are 32-bit ARGB values 0xAARRGGBB.
 * Anchors: 1 top left, 2 top right, 3 bottom left, 4 bottom right; any other
 * value stops the automatic placement.
 */

#include "vantrel.viewer_export.h"

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Measuring ---------------------------------------------------------- */

/* Mode 0 measures a distance, 1 an area; a change of mode clears the points. */
VANTREL_VIEWER_EXPORT void VantrelViewer_StartMeasureDistance(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_StartMeasureArea(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetMeasureMode(void* viewer, int mode);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetMeasureMode(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetMeasureToolActive(void* viewer, bool active);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetMeasureToolActive(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_FinishMeasure(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearMeasure(void* viewer);
/* Metres for a projected or geographic viewer system, else map units. */
VANTREL_VIEWER_EXPORT double VantrelViewer_GetMeasureTotalDistance(void* viewer);
VANTREL_VIEWER_EXPORT double VantrelViewer_GetMeasureArea(void* viewer);
/* "1.5 km", "12.3 m", "2.5 km2\nPerimeter: 6.32 km"; empty without a measurement. */
VANTREL_VIEWER_EXPORT int VantrelViewer_GetMeasureResultText(void* viewer, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetMeasureColors(void* viewer, uint32_t line, uint32_t fill, uint32_t text,
                                                          uint32_t labelBackground);

/* ---- Minimap and scale bar ---------------------------------------------- */

VANTREL_VIEWER_EXPORT void VantrelViewer_SetMiniMapVisible(void* viewer, bool visible);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetMiniMapVisible(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetMiniMapAnchor(void* viewer, int anchor);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetMiniMapBackgroundColor(void* viewer, uint32_t color);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetScaleBarVisible(void* viewer, bool visible);
VANTREL_VIEWER_EXPORT bool VantrelViewer_GetScaleBarVisible(void* viewer);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetScaleBarAnchor(void* viewer, int anchor);
VANTREL_VIEWER_EXPORT void VantrelViewer_SetScaleBarColors(void* viewer, uint32_t background, uint32_t line,
                                                           uint32_t text);

/* ---- Point markers ------------------------------------------------------ */

/* Creates or moves the marker named by the trimmed id at map point (x, y),
 * drawn with the point colour, line colour, line width and point size of the
 * style JSON; false for an empty id or a coordinate that is not finite. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetOverlayPoint(void* viewer, const wchar_t* id, double x, double y,
                                                         const wchar_t* styleJson);
/* True only when the marker existed and its widget was still alive. */
VANTREL_VIEWER_EXPORT bool VantrelViewer_RemoveOverlayShape(void* viewer, const wchar_t* id);
VANTREL_VIEWER_EXPORT void VantrelViewer_ClearOverlayShapes(void* viewer);

#ifdef __cplusplus
}
#endif

#endif
