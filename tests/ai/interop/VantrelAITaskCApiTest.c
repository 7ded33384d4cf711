/* The task C functions from a C11 program: request checks, limits, ids, errors and threads.
 * No workflow is installed here, so every started task fails at once and stays live until
 * it is released. */
/* pthreads and nanosleep are POSIX, beyond strict C11. */
#define _POSIX_C_SOURCE 200809L
#include "ai/interop/VantrelAI.h"
#include "tests/support/VantrelCTestCheck.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char* const kPaths = "\"modelPackagePath\":\"/nonexistent/vantrel-model\","
                                  "\"rasterPath\":\"/nonexistent/vantrel-raster.tif\"";

/* The last task error, copied into static storage and freed. */
static const char* lastError(void)
{
    static _Thread_local char text[512];
    char* error = VantrelAI_GetLastTaskErrorUtf8();
    CHECK(error != NULL);
    if (!error)
        return "";
    snprintf(text, sizeof text, "%s", error);
    VantrelAI_FreeTaskString(error);
    return text;
}

/* {"task":"<kind>",<paths><extra>} */
static uint64_t start(const char* kind, const char* extra)
{
    char request[1024];
    snprintf(request, sizeof request, "{\"task\":\"%s\",%s%s}", kind, kPaths, extra);
    return VantrelAI_StartTaskUtf8(request);
}

static void expectRefused(uint64_t id, const char* message, int line)
{
    if (id != 0 || strcmp(lastError(), message) != 0)
        fprintf(stderr, "line %d: id %llu, error \"%s\", wanted \"%s\"\n", line, (unsigned long long)id, lastError(),
                message);
    CHECK(id == 0);
    CHECK(strcmp(lastError(), message) == 0);
}

static void expectStartedAndRelease(uint64_t id, int line)
{
    if (id == 0)
        fprintf(stderr, "line %d: refused with \"%s\"\n", line, lastError());
    CHECK(id != 0);
    CHECK(strcmp(lastError(), "") == 0);
    if (id != 0)
        CHECK(VantrelAI_ReleaseTask(id) == 1);
}

#define REFUSED(id, message) expectRefused((id), (message), __LINE__)
#define STARTED(id) expectStartedAndRelease((id), __LINE__)

static int hasState(uint64_t id, const char* state)
{
    char wanted[64];
    snprintf(wanted, sizeof wanted, "\"state\":\"%s\"", state);
    char* status = VantrelAI_GetTaskStatusUtf8(id);
    const int found = status && strstr(status, wanted) != NULL;
    VantrelAI_FreeTaskString(status);
    return found;
}

/* Polls for up to 20 s until the task reaches `state`. */
static int waitForState(uint64_t id, const char* state)
{
    const struct timespec step = {0, 5 * 1000 * 1000};
    for (int i = 0; i < 4000; ++i) {
        if (hasState(id, state))
            return 1;
        nanosleep(&step, NULL);
    }
    return 0;
}

/* A request of exactly `size` bytes, padded inside a string member. */
static char* requestOfSize(size_t size)
{
    char head[512];
    snprintf(head, sizeof head, "{\"task\":\"prue-fields\",%s,\"pad\":\"", kPaths);
    const size_t headLength = strlen(head);
    char* text = malloc(size + 1);
    memcpy(text, head, headLength);
    memset(text + headLength, 'x', size - headLength - 2);
    memcpy(text + size - 2, "\"}", 2);
    text[size] = '\0';
    return text;
}

static void testFirstIdAndStatus(void)
{
    const uint64_t id = start("prue-fields", "");
    CHECK(id == 1);
    CHECK(strcmp(lastError(), "") == 0);
    CHECK(waitForState(id, "failed"));
    char* status = VantrelAI_GetTaskStatusUtf8(id);
    CHECK(status != NULL);
    if (status) {
        CHECK(strncmp(status, "{\"completedTiles\":0,\"error\":\"", 29) == 0);
        CHECK(strstr(status, "\"schemaVersion\":\"1.0\",\"state\":\"failed\",\"taskId\":1,\"totalTiles\":0}") != NULL);
    }
    VantrelAI_FreeTaskString(status);

    /* A terminal task cannot be cancelled; it has no result. */
    CHECK(VantrelAI_CancelTask(id) == 0);
    CHECK(strcmp(lastError(), "AI task is already terminal.") == 0);
    CHECK(hasState(id, "failed"));
    CHECK(VantrelAI_GetTaskResultUtf8(id) == NULL);
    CHECK(strcmp(lastError(), "AI task has no completed result.") == 0);

    CHECK(VantrelAI_ReleaseTask(id) == 1);
    CHECK(strcmp(lastError(), "") == 0);
    CHECK(VantrelAI_ReleaseTask(id) == 0);
    CHECK(strcmp(lastError(), "Unknown or released AI task ID.") == 0);
    CHECK(VantrelAI_GetTaskStatusUtf8(id) == NULL);
    CHECK(strcmp(lastError(), "Unknown or released AI task ID.") == 0);
    CHECK(VantrelAI_GetTaskResultUtf8(id) == NULL);
    CHECK(strcmp(lastError(), "Unknown or released AI task ID.") == 0);
    CHECK(VantrelAI_CancelTask(id) == 0);
    CHECK(strcmp(lastError(), "Unknown or released AI task ID.") == 0);
    CHECK(VantrelAI_GetTaskStatusUtf8(0) == NULL);
    CHECK(strcmp(lastError(), "Unknown or released AI task ID.") == 0);
}

static void testRequestText(void)
{
    REFUSED(VantrelAI_StartTaskUtf8(NULL), "Task JSON is null.");
    char* exact = requestOfSize(1048576);
    STARTED(VantrelAI_StartTaskUtf8(exact));
    free(exact);
    char* over = requestOfSize(1048577);
    REFUSED(VantrelAI_StartTaskUtf8(over), "Task JSON exceeds 1 MiB.");
    free(over);
    REFUSED(VantrelAI_StartTaskUtf8("{\"task\":\"\x80\"}"), "Task JSON must be valid UTF-8.");
    REFUSED(VantrelAI_StartTaskUtf8("\x80"), "Task JSON must be valid UTF-8.");
    REFUSED(VantrelAI_StartTaskUtf8("[]"), "Invalid task JSON object.");
    REFUSED(VantrelAI_StartTaskUtf8(""), "Invalid task JSON object.");
    REFUSED(VantrelAI_StartTaskUtf8("{\"task\":"), "Invalid task JSON object.");
}

static void testKindsAndPaths(void)
{
    REFUSED(start("Dynamic-World", ",\"validityMaskPath\":\"v\""), "Unsupported AI task kind.");
    REFUSED(start("dynamic_world", ""), "Unsupported AI task kind.");
    REFUSED(VantrelAI_StartTaskUtf8("{\"modelPackagePath\":\"m\",\"rasterPath\":\"r\"}"), "Unsupported AI task kind.");
    REFUSED(VantrelAI_StartTaskUtf8("{\"task\":\"prue-fields\",\"modelPackagePath\":5,\"rasterPath\":\"r\"}"),
            "Required task path is missing or invalid.");
    REFUSED(VantrelAI_StartTaskUtf8("{\"task\":\"prue-fields\",\"modelPackagePath\":\"m\"}"),
            "Required task path is missing or invalid.");
    REFUSED(VantrelAI_StartTaskUtf8("{\"task\":\"prue-fields\",\"modelPackagePath\":\"m\",\"rasterPath\":\"a\\u0000b\"}"),
            "Required task path is missing or invalid.");
    /* A relative path is accepted (it resolves against the current directory). */
    STARTED(VantrelAI_StartTaskUtf8("{\"task\":\"prue-fields\",\"modelPackagePath\":\"models/m\",\"rasterPath\":\"r.tif\"}"));
    REFUSED(start("dynamic-world", ""), "Required task path is missing or invalid.");
    STARTED(start("dynamic-world", ",\"validityMaskPath\":\"mask.tif\""));
    static const char* const kinds[] = {"hotosm-buildings", "geoai-usa-buildings", "prithvi-flood",
                                        "prue-fields",      "sen2sr-super-resolution"};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
        STARTED(start(kinds[i], ""));
    STARTED(start("sam3-text", ",\"text\":\"roofs\""));
    STARTED(start("sam3-tracker", ",\"points\":[{\"x\":1,\"y\":2}]"));
    REFUSED(start("sam3-text", ",\"text\":\"   \""), "SAM3 text requires a nonempty text prompt (up to 4096 characters).");
    REFUSED(start("sam3-tracker", ",\"points\":[{\"x\":1,\"y\":2,\"positive\":false}]"),
            "SAM3 tracker requires a positive point or a box; negative-only prompts are ambiguous.");
}

static void testThreshold(void)
{
    REFUSED(start("hotosm-buildings", ",\"threshold\":\"0.5\""), "Building threshold must be a number.");
    REFUSED(start("hotosm-buildings", ",\"threshold\":0"), "Building threshold must be between zero and one.");
    REFUSED(start("geoai-usa-buildings", ",\"threshold\":1"), "Building threshold must be between zero and one.");
    REFUSED(start("geoai-usa-buildings", ",\"threshold\":1.5"), "Building threshold must be between zero and one.");
    STARTED(start("hotosm-buildings", ",\"threshold\":0.25"));
    STARTED(start("geoai-usa-buildings", ""));
    /* Not checked for other kinds. */
    STARTED(start("dynamic-world", ",\"validityMaskPath\":\"v\",\"threshold\":\"x\""));
}

static void testDeadlineAndThreads(void)
{
    REFUSED(start("prue-fields", ",\"maximumMilliseconds\":0"), "Task deadline must be 1..3600000 milliseconds.");
    STARTED(start("prue-fields", ",\"maximumMilliseconds\":3600000"));
    REFUSED(start("prue-fields", ",\"maximumMilliseconds\":3600001"), "Task deadline must be 1..3600000 milliseconds.");
    STARTED(start("prue-fields", ",\"maximumMilliseconds\":1.5"));
    STARTED(start("prue-fields", ",\"maximumMilliseconds\":1"));
    REFUSED(start("prue-fields", ",\"intraOpThreads\":0"), "Invalid task thread count.");
    REFUSED(start("prue-fields", ",\"intraOpThreads\":-1"), "Invalid task thread count.");
    REFUSED(start("prue-fields", ",\"intraOpThreads\":65"), "Invalid task thread count.");
    STARTED(start("prue-fields", ",\"intraOpThreads\":64"));
    STARTED(start("prue-fields", ",\"intraOpThreads\":1"));
}

static void testLiveLimit(void)
{
    uint64_t ids[32];
    for (int i = 0; i < 32; ++i) {
        ids[i] = start("prue-fields", "");
        CHECK(ids[i] != 0);
        if (i > 0)
            CHECK(ids[i] == ids[i - 1] + 1);
    }
    /* Failed tasks still count until they are released. */
    CHECK(waitForState(ids[0], "failed"));
    REFUSED(start("prue-fields", ""), "Too many live AI tasks. Release unused task IDs.");
    CHECK(VantrelAI_ReleaseTask(ids[7]) == 1);
    const uint64_t next = start("prue-fields", "");
    CHECK(next == ids[31] + 1);
    REFUSED(start("prue-fields", ""), "Too many live AI tasks. Release unused task IDs.");
    ids[7] = next;
    for (int i = 0; i < 32; ++i)
        CHECK(VantrelAI_ReleaseTask(ids[i]) == 1);
    STARTED(start("prue-fields", ""));
}

static void* otherThread(void* unused)
{
    (void)unused;
    /* This thread never failed: its last error is empty. */
    return (void*)(intptr_t)(strcmp(lastError(), "") == 0);
}

static void testLastErrorPerThread(void)
{
    REFUSED(VantrelAI_StartTaskUtf8("[]"), "Invalid task JSON object.");
    pthread_t thread;
    void* clean = NULL;
    CHECK(pthread_create(&thread, NULL, otherThread, NULL) == 0);
    CHECK(pthread_join(thread, &clean) == 0);
    CHECK(clean == (void*)(intptr_t)1);
    /* Reading the error does not clear it; a successful call does. */
    CHECK(strcmp(lastError(), "Invalid task JSON object.") == 0);
    const uint64_t id = start("prue-fields", "");
    CHECK(id != 0);
    CHECK(strcmp(lastError(), "") == 0);
    CHECK(VantrelAI_CancelTask(id) == 1 || strcmp(lastError(), "AI task is already terminal.") == 0);
    CHECK(VantrelAI_ReleaseTask(id) == 1);
    CHECK(strcmp(lastError(), "") == 0);
    VantrelAI_FreeTaskString(NULL);
}

int main(void)
{
    testFirstIdAndStatus();
    testRequestText();
    testKindsAndPaths();
    testThreshold();
    testDeadlineAndThreads();
    testLiveLimit();
    testLastErrorPerThread();
    return vantrelCheckFailures() != 0;
}

#undef REFUSED
#undef STARTED
