#ifndef VANTREL_VIEWER3D_C_TEST_WINDOW_H
#define VANTREL_VIEWER3D_C_TEST_WINDOW_H

/* The host's own X11 window that the 3D C test programs embed viewers in. */

#include <X11/Xlib.h>

#include <stdint.h>
#include <stdio.h>

typedef struct Viewer3DTestWindow {
    Display* display;
    Window window;
} Viewer3DTestWindow;

/* Opens the display and maps a 640 x 480 window; 0 on success. */
static inline int viewer3dTestOpenWindow(Viewer3DTestWindow* host)
{
    host->display = XOpenDisplay(NULL);
    if (!host->display) {
        fprintf(stderr, "no X display\n");
        return -1;
    }
    host->window = XCreateSimpleWindow(host->display, DefaultRootWindow(host->display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(host->display, host->window);
    XSync(host->display, False);
    return 0;
}

/* The window id as the C functions take it. */
static inline void* viewer3dTestParent(const Viewer3DTestWindow* host)
{
    return (void*)(uintptr_t)host->window;
}

static inline void viewer3dTestCloseWindow(Viewer3DTestWindow* host)
{
    XDestroyWindow(host->display, host->window);
    XCloseDisplay(host->display);
}

#endif
