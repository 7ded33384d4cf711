#ifndef VANTREL_VIEWER3D_C_API_TEST_HOST_H
#define VANTREL_VIEWER3D_C_API_TEST_HOST_H

/* What the 3D C test programs share: the last-error check, pumping the host's
 * event loop and polling a load with a bound, and the host's X11 window. One
 * translation unit per program (needs _POSIX_C_SOURCE for clock_gettime). */

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include <X11/Xlib.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static inline int viewer3dTestErrorIs(const char* expected)
{
    const char* text = Vantrel3D_LastError();
    if (text && strcmp(text, expected) == 0)
        return 1;
    fprintf(stderr, "last error \"%s\", expected \"%s\"\n", text ? text : "(null)", expected);
    return 0;
}

static inline double viewer3dTestSeconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Pumps the host's event loop for about `seconds`. */
static inline void viewer3dTestPump(double seconds)
{
    const double end = viewer3dTestSeconds() + seconds;
    while (viewer3dTestSeconds() < end)
        VantrelViewer_ProcessEvents();
}

/* Polls until the load ends (bounded); returns the last status. `sawRunning`
 * (may be null) is set when a poll answered "still running". */
static inline int viewer3dTestPollUntilDone(void* viewer, int* sawRunning)
{
    const double end = viewer3dTestSeconds() + 180.0;
    int status = 0;
    while ((status = Vantrel3D_PollLoad(viewer)) == 0 && viewer3dTestSeconds() < end) {
        if (sawRunning)
            *sawRunning = 1;
        VantrelViewer_ProcessEvents();
    }
    return status;
}

/* The host's own 640 x 480 top-level window. */
typedef struct Viewer3DTestWindow {
    Display* display;
    Window window;
} Viewer3DTestWindow;

/* Opens the display and maps the window; 0 on success. */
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

/* The native parent window handle the create functions take. */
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
