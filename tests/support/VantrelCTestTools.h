#ifndef VANTREL_C_TEST_TOOLS_H
#define VANTREL_C_TEST_TOOLS_H

/* Small helpers of the C test programs: running a fixture tool and widening
 * ASCII paths for the wchar_t interfaces. One translation unit per program. */

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static inline int vantrelRunCommand(const char* command)
{
    int status = system(command);
    if (status != 0)
        fprintf(stderr, "command failed (%d): %s\n", status, command);
    return status;
}

static inline void vantrelWiden(const char* text, wchar_t* out, size_t capacity)
{
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i)
        out[i] = (wchar_t)(unsigned char)text[i];
    out[i] = L'\0';
}

#endif
