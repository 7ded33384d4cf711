#ifndef VANTREL_VIEWER_CALLBACKS_H
#define VANTREL_VIEWER_CALLBACKS_H

/* Host callbacks of the viewer's C functions; each takes the host's userData
   last. Text handed to a callback is a temporary copy valid only during the
   call; empty text arrives as null. A feature source keeps the load callbacks
   for the life of its layer and may call them from reading threads. */

#include <stdbool.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A percent with a null text, or -1 with a status text. */
typedef void (*VantrelViewerProgressCallback)(int percent, const wchar_t* message, void* userData);
/* True asks the running load to stop. */
typedef bool (*VantrelViewerCancelCallback)(void* userData);
/* A spatial index preparation state as its integer value: 0 idle, 1 loading
   cached index, 2 preparing locators, 3 building index, 4 ready,
   5 cancelled, 6 failed. */
typedef void (*VantrelViewerIndexStateCallback)(int state, void* userData);

#ifdef __cplusplus
}
#endif

#endif
