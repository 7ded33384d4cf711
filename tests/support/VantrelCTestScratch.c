/* nftw and FTW_DEPTH/FTW_PHYS are XSI. */
#define _XOPEN_SOURCE 700

#include "VantrelCTestScratch.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int vantrelMakeScratchFolder(const char* prefix, char* folder, size_t capacity)
{
    const char* base = getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    const int length = snprintf(folder, capacity, "%s/%s-XXXXXX", base, prefix);
    if (length < 0 || (size_t)length >= capacity) {
        fprintf(stderr, "scratch folder path too long under %s\n", base);
        if (capacity)
            folder[0] = '\0';
        return -1;
    }
    if (!mkdtemp(folder)) {
        fprintf(stderr, "cannot make a scratch folder %s: %s\n", folder, strerror(errno));
        folder[0] = '\0';
        return -1;
    }
    return 0;
}

int vantrelMakeFixtureFolder(const char* prefix, char* folder, size_t capacity, int (*fill)(const char* folder))
{
    if (vantrelMakeScratchFolder(prefix, folder, capacity) != 0)
        return -1;
    if (fill && fill(folder) != 0) {
        fprintf(stderr, "fixtures could not be made\n");
        vantrelRemoveFolder(folder);
        return -1;
    }
    return 0;
}

static int removeEntry(const char* path, const struct stat* status, int kind, struct FTW* position)
{
    (void)status;
    (void)position;
    /* Depth first: a folder comes after its contents. */
    if ((kind == FTW_DP ? rmdir(path) : unlink(path)) == 0)
        return 0;
    const int error = errno;
    /* Gone already (removed by what the test ran) is what was wanted. */
    if (error == ENOENT)
        return 0;
    fprintf(stderr, "cannot remove %s: %s\n", path, strerror(error));
    return -1;
}

int vantrelRemoveFolder(const char* folder)
{
    if (!folder || !*folder)
        return 0;
    struct stat root;
    if (lstat(folder, &root) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return 0;
        fprintf(stderr, "cannot remove the scratch folder %s: %s\n", folder, strerror(error));
        return -1;
    }
    /* FTW_PHYS: a link is removed, never followed out of the folder. */
    if (nftw(folder, removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
        fprintf(stderr, "cannot remove the scratch folder %s\n", folder);
        return -1;
    }
    return 0;
}
