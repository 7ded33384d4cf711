#ifndef VANTREL_VIEWER3D_C_API_TEST_LOOP_H
#define VANTREL_VIEWER3D_C_API_TEST_LOOP_H

/* The host side of the 3D C tests: checking the last error, pumping the Qt
 * event loop for a while and polling a load to its end. One translation unit
 * per program (needs _POSIX_C_SOURCE for clock_gettime). */

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer/interop/VantrelViewer.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

static inline int viewer3dCApiLastErrorIs(const char* expected)
{
    const char* text = Vantrel3D_LastError();
    if (text && strcmp(text, expected) == 0)
        return 1;
    fprintf(stderr, "last error \"%s\", expected \"%s\"\n", text ? text : "(null)", expected);
    return 0;
}

static inline double viewer3dCApiSeconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Pumps the host's event loop for about `seconds`. */
static inline void viewer3dCApiPump(double seconds)
{
    const double end = viewer3dCApiSeconds() + seconds;
    while (viewer3dCApiSeconds() < end)
        VantrelViewer_ProcessEvents();
}

/* Polls until the load ends (bounded); returns the last status and sets
 * *sawRunning (when given) if a poll reported it running. */
static inline int viewer3dCApiPollUntilDone(void* viewer, int* sawRunning)
{
    const double end = viewer3dCApiSeconds() + 180.0;
    int status = 0;
    while ((status = Vantrel3D_PollLoad(viewer)) == 0 && viewer3dCApiSeconds() < end) {
        if (sawRunning)
            *sawRunning = 1;
        VantrelViewer_ProcessEvents();
    }
    return status;
}

#endif
