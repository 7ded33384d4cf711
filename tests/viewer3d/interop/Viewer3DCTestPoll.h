#ifndef VANTREL_VIEWER3D_C_TEST_POLL_H
#define VANTREL_VIEWER3D_C_TEST_POLL_H

/* What the 3D C test programs share: the last error check, a monotonic
 * clock, pumping the event loop for a while, and polling a background load
 * until it ends. Needs
 * _POSIX_C_SOURCE 200809L before the first system header. */

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

static inline int viewer3dTestLastErrorIs(const char* expected)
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

/* Polls until the load ends (at most 180 s) and returns the last status;
 * `sawRunning` (may be null) is set when a poll found the load running. */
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

#endif
