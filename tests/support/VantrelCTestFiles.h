#ifndef VANTREL_C_TEST_FILES_H
#define VANTREL_C_TEST_FILES_H

/* Fixture helpers for the C test programs: run a shell command (GDAL's tools)
 * and widen a narrow path for the wchar_t functions. One translation unit per
 * program. */

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

/* The command's status; a failure is reported on stderr. */
static inline int vantrelRun(const char* command)
{
    int status = system(command);
    if (status != 0)
        fprintf(stderr, "command failed (%d): %s\n", status, command);
    return status;
}

/* Bytes to wchar_t one by one (the test paths are ASCII); always terminated. */
static inline void vantrelWiden(const char* text, wchar_t* out, size_t capacity)
{
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i)
        out[i] = (wchar_t)(unsigned char)text[i];
    out[i] = L'\0';
}

#endif
