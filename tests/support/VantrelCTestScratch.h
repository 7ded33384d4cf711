#ifndef VANTREL_C_TEST_SCRATCH_H
#define VANTREL_C_TEST_SCRATCH_H

/* A private scratch folder for a C test program: made under $TMPDIR (or /tmp) and removed
 * again without a shell. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes "<$TMPDIR or /tmp>/<prefix>-XXXXXX" with mkdtemp and writes its path into `folder`.
 * Returns 0 on success; reports the reason on stderr otherwise. */
int vantrelMakeScratchFolder(const char* prefix, char* folder, size_t capacity);

/* Makes the scratch folder and lets `fill` write the program's fixtures into it. Returns 0 on
 * success; otherwise reports, removes whatever was made and returns non-zero. */
int vantrelMakeFixtureFolder(const char* prefix, char* folder, size_t capacity, int (*fill)(const char* folder));

/* Removes `folder` and everything below it, links included but not what they point to.
 * Returns 0 on success; reports the first failure on stderr otherwise. */
int vantrelRemoveFolder(const char* folder);

#ifdef __cplusplus
}
#endif

#endif
