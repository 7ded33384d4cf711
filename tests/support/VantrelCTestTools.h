#ifndef VANTREL_C_TEST_TOOLS_H
#define VANTREL_C_TEST_TOOLS_H

/* Small helpers of the C test programs: running a fixture tool, widening
 * ASCII paths for the wchar_t interfaces and reading a file back with ogrinfo
 * (popen needs _POSIX_C_SOURCE). One translation unit per program. */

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
    if (capacity == 0)
        return;
    for (; text[i] && i + 1 < capacity; ++i)
        out[i] = (wchar_t)(unsigned char)text[i];
    out[i] = L'\0';
}

/* Writes `text` to folder/name; 0 on success. */
static inline int vantrelWriteTextFile(const char* folder, const char* name, const char* text)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fputs(text, file);
    return fclose(file);
}

/* The output of `ogrinfo -al` on a file, cut at 64 KiB; valid until the next call. */
static inline const char* vantrelOgrinfo(const char* path)
{
    static char output[65536];
    char command[1024];
    snprintf(command, sizeof command, "ogrinfo -al '%s' 2>&1", path);
    output[0] = '\0';
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return output;
    size_t used = fread(output, 1, sizeof output - 1, pipe);
    output[used] = '\0';
    pclose(pipe);
    return output;
}

#endif
