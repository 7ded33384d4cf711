#ifndef VANTREL_GLOBE_C_TEST_EVENTS_H
#define VANTREL_GLOBE_C_TEST_EVENTS_H

/* The last error and event polling of the globe C test programs. One
 * translation unit per program. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/support/VantrelCTestCheck.h"

#include <stdlib.h>

static char globeErrorText[512];

static inline const char* lastError(void)
{
    uint32_t required = 0;
    if (VantrelGlobe_GetLastError(globeErrorText, sizeof globeErrorText, &required) != 0)
        return "<unreadable>";
    return globeErrorText;
}

/* Polls one event by a size query and then a buffer; NULL when none is
 * pending. The caller frees the text. */
static inline char* pollEvent(uint64_t handle)
{
    uint32_t required = 0;
    int status = VantrelGlobe_PollEvent(handle, NULL, 0, &required);
    char* buffer;
    if (status == 1)
        return NULL;
    CHECK(status == -4);
    buffer = (char*)malloc(required);
    if (!buffer)
        return NULL;
    CHECK(VantrelGlobe_PollEvent(handle, buffer, required, &required) == 0);
    return buffer;
}

#endif
