/* A plain C host of the globe functions. Under a virtual X server it creates
 * globes top-level and inside its own X11 window, pumps until the first frame
 * and polls events; on the offscreen platform it checks that embedding is
 * refused before any Vulkan use. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/globe/interop/GlobeCApiText.h"
#include "tests/viewer3d/interop/Viewer3DCTestWindow.h"

#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

typedef struct ThreadResult {
    int version;
    int status;
    char message[128];
} ThreadResult;

static void* otherThread(void* argument)
{
    ThreadResult* result = (ThreadResult*)argument;
    uint32_t required = 0;
    result->version = VantrelGlobe_GetApiVersion();
    result->status = VantrelGlobe_Resize(1, 10, 10);
    VantrelGlobe_GetLastError(result->message, sizeof result->message, &required);
    return NULL;
}

static ThreadResult runOtherThread(void)
{
    ThreadResult result;
    pthread_t thread;
    memset(&result, 0, sizeof result);
    if (pthread_create(&thread, NULL, otherThread, &result) == 0)
        pthread_join(thread, NULL);
    return result;
}

static VantrelGlobeOptions quietOptions(void)
{
    VantrelGlobeOptions options;
    memset(&options, 0, sizeof options);
    options.structSize = sizeof options;
    options.abiVersion = 1;
    CHECK(VantrelGlobe_DefaultOptions(&options) == 0);
    options.networkEnabled = 0;
    return options;
}

/* Polls one event by a size query and then a buffer; 1 when none is pending. */
static int pollType(uint64_t handle, char* type, size_t typeCapacity)
{
    uint32_t required = 0;
    int status = VantrelGlobe_PollEvent(handle, NULL, 0, &required);
    char* buffer;
    const char* found;
    if (status == 1)
        return 1;
    CHECK(status == -4);
    buffer = (char*)malloc(required);
    status = VantrelGlobe_PollEvent(handle, buffer, required, &required);
    CHECK(status == 0);
    type[0] = '\0';
    found = strstr(buffer, "\"type\":\"");
    if (found) {
        size_t n = 0;
        found += 8;
        while (found[n] && found[n] != '"' && n + 1 < typeCapacity) {
            type[n] = found[n];
            ++n;
        }
        type[n] = '\0';
    }
    free(buffer);
    return status;
}

static int pumpUntilReady(uint64_t handle)
{
    int i;
    char type[64];
    for (i = 0; i < 3000; ++i) {
        CHECK(VantrelGlobe_ProcessEvents() == 0);
        while (pollType(handle, type, sizeof type) == 0) {
            if (strcmp(type, "renderReady") == 0)
                return 1;
        }
    }
    return 0;
}

int main(void)
{
    const char* platform = getenv("QT_QPA_PLATFORM");
    const int xcb = platform && strcmp(platform, "xcb") == 0;
    ThreadResult early;
    ThreadResult late;
    VantrelGlobeOptions options;
    VantrelGlobeOptions shortOptions;
    VantrelGlobeCamera camera;
    uint64_t handle = 99;
    uint64_t first = 0, second = 0, third = 0, embedded = 0, nested = 0, native = 0;
    uint64_t capabilities = 0;
    Viewer3DTestWindow hostWindow;

    /* Before any application. */
    CHECK(VantrelGlobe_GetApiVersion() == 1);
    early = runOtherThread();
    CHECK(early.version == 1);
    CHECK(VantrelGlobe_Resize(1, 10, 10) == -6);
    CHECK(strcmp(lastError(), "Initialize Globe on the GUI thread first.") == 0);
    CHECK(strcmp(lastError(), "Initialize Globe on the GUI thread first.") == 0);
    memset(&shortOptions, 0, sizeof shortOptions);
    shortOptions.structSize = 47;
    shortOptions.abiVersion = 1;
    CHECK(VantrelGlobe_DefaultOptions(&shortOptions) == -1);
    CHECK(shortOptions.basemap == 0);
    memset(&camera, 0, sizeof camera);
    camera.structSize = sizeof camera;
    camera.abiVersion = 1;
    CHECK(VantrelGlobe_DefaultCamera(&camera) == 0);
    CHECK(camera.distanceMetres == 15945342.5);

    CHECK(VantrelGlobe_Initialize() == 0);
    CHECK(strcmp(lastError(), "") == 0);
    late = runOtherThread();
    CHECK(late.status == -3);
    CHECK(strcmp(late.message, "Globe requires the creating GUI thread.") == 0);
    CHECK(strcmp(lastError(), "") == 0);

    options = quietOptions();
    if (!xcb) {
        CHECK(VantrelGlobe_Create(12345, &options, NULL, &handle) == -5);
        CHECK(handle == 0);
        CHECK(strcmp(lastError(), "Foreign embedding requires Windows or X11/xcb.") == 0);
        CHECK(VantrelGlobe_GetCapabilities(&capabilities) == 0);
        CHECK(capabilities == 0x3FEF);
        return vantrelCheckFailures() != 0;
    }

    CHECK(VantrelGlobe_GetCapabilities(&capabilities) == 0);
    CHECK(capabilities == 0x3FFF);
    /* An id that names no window is refused, not wrapped. */
    CHECK(VantrelGlobe_Create(12345, &options, NULL, &handle) == -6);
    CHECK(handle == 0);
    CHECK(strcmp(lastError(), "Cannot wrap parent window.") == 0);
    CHECK(VantrelGlobe_Create(0, &options, NULL, &first) == 0);
    CHECK(first == 1);
    camera.longitude = 11.5;
    camera.latitude = 48.1;
    CHECK(VantrelGlobe_Create(0, NULL, &camera, &second) == 0);
    CHECK(second == 2);
    CHECK(VantrelGlobe_Destroy(first) == 0);
    CHECK(VantrelGlobe_Destroy(first) == -2);
    CHECK(strcmp(lastError(), "Invalid or destroyed Globe handle.") == 0);
    CHECK(VantrelGlobe_Destroy(second) == 0);
    CHECK(VantrelGlobe_Create(0, &options, &camera, &third) == 0);
    CHECK(third == 3);

    /* NULL pointers and a NaN camera field. */
    CHECK(VantrelGlobe_GetNativeHandle(third, NULL) == -1);
    CHECK(VantrelGlobe_PollEvent(third, NULL, 0, NULL) == -1);
    CHECK(strcmp(lastError(), "Invalid event output buffer.") == 0);
    CHECK(VantrelGlobe_GetCamera(third, NULL) == -1);
    camera.headingDegrees = nan("");
    CHECK(VantrelGlobe_SetCamera(third, &camera) == -1);
    CHECK(strcmp(lastError(), "Invalid geographic camera values.") == 0);

    /* Embedded in the host's own X11 window, shown and pumped to its first frame. */
    if (viewer3dTestOpenWindow(&hostWindow) == 0) {
        CHECK(VantrelGlobe_Create((uint64_t)hostWindow.window, &options, NULL, &embedded) == 0);
        CHECK(VantrelGlobe_Resize(embedded, 320, 240) == 0);
        CHECK(VantrelGlobe_SetVisible(embedded, 1) == 0);
        CHECK(pumpUntilReady(embedded));
        CHECK(VantrelGlobe_Destroy(embedded) == 0);
        viewer3dTestCloseWindow(&hostWindow);
    } else {
        CHECK(0);
    }

    /* Inside another window of this process: no wrapper is needed. */
    CHECK(VantrelGlobe_GetNativeHandle(third, &native) == 0);
    CHECK(native != 0);
    CHECK(VantrelGlobe_Create(native, &options, NULL, &nested) == 0);
    CHECK(VantrelGlobe_SetVisible(third, 1) == 0);
    CHECK(VantrelGlobe_SetVisible(nested, 1) == 0);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    CHECK(VantrelGlobe_Destroy(nested) == 0);
    CHECK(VantrelGlobe_Destroy(third) == 0);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    return vantrelCheckFailures() != 0;
}
