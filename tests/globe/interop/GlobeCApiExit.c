/* A plain C host that ends without destroying every globe it made: the
 * process must still end normally. Each case runs in a child process of its
 * own, since the end of the process is what is tested; the child ends with
 * exit(), as a return from main does. */

#define _POSIX_C_SOURCE 200809L

#include "tests/globe/interop/GlobeCApiText.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* Makes `created` shown globes, destroys the last `destroyed` of them and
 * answers the exit status the process is to end with. */
static int leaveGlobes(int created, int destroyed)
{
    VantrelGlobeOptions options;
    uint64_t handles[2] = {0, 0};
    int i;
    offlineOptions(&options);
    for (i = 0; i < created; ++i)
        handles[i] = showGlobe(&options);
    for (i = created - destroyed; i < created; ++i)
        CHECK(VantrelGlobe_Destroy(handles[i]) == 0);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    return vantrelCheckFailures() != 0;
}

static void endsNormally(int created, int destroyed)
{
    pid_t child;
    int status = 0;
    fflush(stdout);
    fflush(stderr);
    child = fork();
    if (child == 0) {
        vantrelFailedChecks = 0; /* the child counts its own */
        exit(leaveGlobes(created, destroyed));
    }
    CHECK(child > 0);
    if (child <= 0)
        return;
    CHECK(waitpid(child, &status, 0) == child);
    if (WIFSIGNALED(status))
        fprintf(stderr, "%d globes, %d destroyed: ended by signal %d\n", created, destroyed, WTERMSIG(status));
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

int main(void)
{
    endsNormally(2, 1); /* one globe left */
    endsNormally(2, 0); /* two globes left */
    return vantrelCheckFailures() != 0;
}
