#ifndef VANTREL_WINDOW_CALLBACKS_H
#define VANTREL_WINDOW_CALLBACKS_H

/* Host callbacks of the window shell's C functions, called on the GUI thread
   from the widgets' signals, with the host's userData last. */

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A command action of a command toolbar was triggered. */
typedef void (*VantrelWindowCommandCallback)(int commandId, void* userData);

/* A control of the control panel changed or was pressed. The text is valid
   only during the call; it is null for sliders, number fields and buttons, and
   an empty string (not null) for an empty colour, text or choice. */
typedef void (*VantrelWindowControlCallback)(int controlId, double value, const wchar_t* text, void* userData);

#ifdef __cplusplus
}
#endif

#endif
