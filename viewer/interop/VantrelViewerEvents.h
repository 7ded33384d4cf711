#pragma once

/*
 * C interface of the viewer's events: one callback per viewer receives a
 * fixed 72-byte record for each of the viewer's notifications. Plain C; the
 * record and the text are valid only during the call. Text is NUL-terminated
 * wchar_t (UTF-32 on Linux), or null when the event carries no text.
 */

#include "vantrel.viewer_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VantrelViewerEventType {
    VantrelViewerEvent_ActiveToolChanged = 1,
    VantrelViewerEvent_LayersChanged = 2,
    VantrelViewerEvent_LayerAdded = 3,
    VantrelViewerEvent_LayerRemoved = 4,
    VantrelViewerEvent_LayerVisibilityChanged = 5,
    VantrelViewerEvent_LayerEditStateChanged = 6,
    VantrelViewerEvent_LayerEditSessionStarted = 7,
    VantrelViewerEvent_LayerEditSessionCommitted = 8,
    VantrelViewerEvent_LayerEditSessionRolledBack = 9,
    VantrelViewerEvent_LayerOrderChanged = 10,
    VantrelViewerEvent_SelectionChanged = 11,
    VantrelViewerEvent_VisibleExtentChanged = 12,
    VantrelViewerEvent_ZoomChanged = 13,
    VantrelViewerEvent_ViewChanged = 14,
    VantrelViewerEvent_BusyChanged = 15,
    VantrelViewerEvent_ProjectOpened = 16,
    VantrelViewerEvent_ProjectClosed = 17,
    VantrelViewerEvent_MapSelectionBoxFinished = 18,
    VantrelViewerEvent_MouseCoordinatesChanged = 19,
    VantrelViewerEvent_MapMouseDown = 20,
    VantrelViewerEvent_MapMouseMove = 21,
    VantrelViewerEvent_MapMouseUp = 22,
    VantrelViewerEvent_LayerAdding = 23,
    VantrelViewerEvent_LayerRemoving = 24,
    VantrelViewerEvent_IndexCreating = 25,
    VantrelViewerEvent_IndexCreated = 26,
    VantrelViewerEvent_IndexLoaded = 27,
    VantrelViewerEvent_RenderBackendChanged = 28,
    VantrelViewerEvent_DrawingProgressChanged = 29
} VantrelViewerEventType;

/*
 * 72 bytes, natural alignment. Without an extent the four bounds are NaN;
 * without a rectangle it reads 0, 0, -1, -1. Right and bottom are inclusive.
 */
typedef struct VantrelViewerEvent {
    int32_t eventType;
    int32_t intValue;
    int32_t intValue2;
    int32_t reserved; /* always 0 */
    double doubleValue;
    double xMin;
    double yMin;
    double xMax;
    double yMax;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VantrelViewerEvent;

typedef void (*VantrelViewerEventCallback)(const VantrelViewerEvent* event, const wchar_t* text,
                                           void* userData);

/*
 * Replaces the viewer's callback; a null callback silences the viewer, a null
 * viewer is ignored. Callbacks run on the GUI thread inside the notification.
 */
VANTREL_VIEWER_EXPORT void VantrelViewer_SetEventCallback(void* viewer, VantrelViewerEventCallback callback,
                                                          void* userData);

#ifdef __cplusplus
}
#endif
