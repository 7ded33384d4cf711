/* A plain C host of the state, basemap, attribution, pick, elevation and
 * interaction-mode functions on a shown globe without network: basemaps from
 * a second thread, texts by size queries, picks at valid and invalid points,
 * and bad handles, NULL and NaN arguments. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/globe/interop/GlobeCApiText.h"

#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

typedef struct BasemapResult {
    int status;
    char text[4096];
} BasemapResult;

static void* readBasemaps(void* argument)
{
    BasemapResult* result = (BasemapResult*)argument;
    uint32_t required = 0;
    result->status = VantrelGlobe_GetBasemaps(result->text, sizeof result->text, &required);
    return NULL;
}

static VantrelGlobeStatus groundAtCentre(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return VantrelGlobe_GroundAt(handle, 160.0, 120.0, buffer, capacity, required);
}

static VantrelGlobeStatus identifyAtCentre(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return VantrelGlobe_IdentifyAt(handle, 160.0, 120.0, buffer, capacity, required);
}

static VantrelGlobeStatus sampleAtLimit(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return VantrelGlobe_SampleElevation(handle, -180.0, 85.0, buffer, capacity, required);
}

/* The text holds the fragment (no schema version in these documents). */
static void checkContains(GlobeTextGetter getter, uint64_t handle, const char* fragment)
{
    char* text = readText(getter, handle);
    if (!text)
        return;
    CHECK(strstr(text, fragment) != NULL);
    free(text);
}

int main(void)
{
    VantrelGlobeOptions options;
    uint64_t handle = 0;
    uint32_t required = 0;
    char small[8];
    pthread_t thread;
    BasemapResult basemaps;
    const double nan = NAN;

    /* Basemaps need no application and run on any thread. */
    CHECK(VantrelGlobe_GetBasemaps(NULL, 0, &required) == -4);
    CHECK(required > 100);
    CHECK(VantrelGlobe_GetBasemaps(NULL, 0, NULL) == -1);
    memset(&basemaps, 0, sizeof basemaps);
    CHECK(pthread_create(&thread, NULL, readBasemaps, &basemaps) == 0);
    CHECK(pthread_join(thread, NULL) == 0);
    CHECK(basemaps.status == 0);
    CHECK(strstr(basemaps.text, "{\"attribution\":\"\xc2\xa9 OpenStreetMap contributors\",\"id\":0,\"name\":\"OSM\"}") != NULL);
    CHECK(strstr(basemaps.text, "\"id\":6,\"name\":\"Esri Streets (Raster)\"") != NULL);

    offlineOptions(&options);
    options.terrainEnabled = 0;
    options.basemap = -1;
    handle = showGlobe(&options);
    drainEvents(handle, "");

    checkText(VantrelGlobe_GetState, handle, "\"interactionMode\":0", "\"width\":320");
    checkText(VantrelGlobe_GetState, handle, "\"errors\":{", "\"visible\":true");

    /* No basemap and no terrain: an empty attribution is just the NUL. */
    CHECK(VantrelGlobe_GetAttribution(handle, NULL, 0, &required) == -4);
    CHECK(required == 1);
    small[0] = 'x';
    CHECK(VantrelGlobe_GetAttribution(handle, small, 1, &required) == 0);
    CHECK(small[0] == '\0');

    /* Picks: valid points answer, points outside or NaN are refused. */
    checkContains(groundAtCentre, handle, "\"status\":\"");
    checkContains(identifyAtCentre, handle, "\"featureId\":\"\"");
    CHECK(VantrelGlobe_GroundAt(handle, 0.0, 0.0, NULL, 0, &required) == -4);
    CHECK(VantrelGlobe_GroundAt(handle, 320.0, 0.0, NULL, 0, &required) == -1);
    CHECK(strcmp(lastError(), "Screen point outside logical window bounds.") == 0);
    CHECK(VantrelGlobe_GroundAt(handle, -0.5, 3.0, NULL, 0, &required) == -1);
    CHECK(VantrelGlobe_GroundAt(handle, nan, 3.0, NULL, 0, &required) == -1);
    CHECK(VantrelGlobe_IdentifyAt(handle, 3.0, nan, NULL, 0, &required) == -1);
    CHECK(strcmp(lastError(), "Screen point outside logical window bounds.") == 0);

    /* Elevation without terrain: a success without a height. */
    checkContains(sampleAtLimit, handle, "\"available\":false");
    checkContains(sampleAtLimit, handle, "\"heightMetres\":null");
    CHECK(VantrelGlobe_SampleElevation(handle, 0.0, 85.5, NULL, 0, &required) == -1);
    CHECK(strcmp(lastError(), "Invalid geographic coordinate.") == 0);
    CHECK(VantrelGlobe_SampleElevation(handle, nan, 0.0, NULL, 0, &required) == -1);
    CHECK(VantrelGlobe_SampleElevation(handle, 0.0, 0.0, NULL, 0, NULL) == -1);

    /* Modes and clearing. */
    CHECK(VantrelGlobe_SetInteractionMode(handle, 3) == -1);
    CHECK(strcmp(lastError(), "Invalid interaction mode.") == 0);
    CHECK(VantrelGlobe_SetInteractionMode(handle, -1) == -1);
    CHECK(VantrelGlobe_SetInteractionMode(handle, 2) == 0);
    checkText(VantrelGlobe_GetState, handle, "\"interactionMode\":2", NULL);
    CHECK(drainEvents(handle, "selectionFinished") == 0);
    CHECK(VantrelGlobe_ClearInteraction(handle) == 0);
    CHECK(drainEvents(handle, "selectionFinished") == 1);
    checkText(VantrelGlobe_GetState, handle, "\"interactionMode\":0", NULL);

    /* Bad handles. */
    CHECK(VantrelGlobe_GetState(999, NULL, 0, &required) == -2);
    CHECK(strcmp(lastError(), "Invalid or destroyed Globe handle.") == 0);
    CHECK(VantrelGlobe_GetAttribution(0, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_GroundAt(999, 1.0, 1.0, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_IdentifyAt(999, 1.0, 1.0, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_SampleElevation(999, 0.0, 0.0, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_SetInteractionMode(999, 0) == -2);
    CHECK(VantrelGlobe_ClearInteraction(999) == -2);

    CHECK(VantrelGlobe_Destroy(handle) == 0);
    CHECK(VantrelGlobe_GetState(handle, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    return vantrelCheckFailures() != 0;
}
