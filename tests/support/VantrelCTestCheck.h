#ifndef VANTREL_C_TEST_CHECK_H
#define VANTREL_C_TEST_CHECK_H

/* A check for the C test programs: reports the failed condition and counts it; the program
 * returns vantrelCheckFailures() != 0. One translation unit per program. */

#include <stdio.h>

static int vantrelFailedChecks = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++vantrelFailedChecks;                                                        \
        }                                                                                 \
    } while (0)

static inline int vantrelCheckFailures(void)
{
    if (vantrelFailedChecks)
        fprintf(stderr, "%d check(s) failed\n", vantrelFailedChecks);
    return vantrelFailedChecks;
}

#endif
