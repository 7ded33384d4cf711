/* A plain C host of the terrain-analysis functions on a shown globe without
 * terrain: each mode is started, pumped and polled until its "analysisChanged"
 * event reports "completed", and its state is read by a size query; then
 * cancel, clear, the overlay switch and the refusals at the boundary. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/globe/interop/GlobeCApiText.h"

#include <stdlib.h>
#include <string.h>

/* Pumps until an "analysisChanged" event with the status arrives; 1 then. */
static int pumpUntilStatus(uint64_t handle, const char* status)
{
    char pattern[64];
    int i;
    strcpy(pattern, "\"status\":\"");
    strcat(pattern, status);
    strcat(pattern, "\"");
    for (i = 0; i < 500; ++i) {
        char* event;
        CHECK(VantrelGlobe_ProcessEvents() == 0);
        while ((event = pollEvent(handle)) != NULL) {
            const int found = strstr(event, "\"type\":\"analysisChanged\"") && strstr(event, pattern);
            free(event);
            if (found)
                return 1;
        }
    }
    return 0;
}

static int drain(uint64_t handle)
{
    return drainEvents(handle, "analysisChanged");
}

static void checkState(uint64_t handle, const char* first, const char* second)
{
    checkText(VantrelGlobe_GetTerrainAnalysis, handle, first, second);
}

int main(void)
{
    VantrelGlobeOptions options;
    uint64_t handle = 0;
    uint64_t id = 0;
    uint32_t required = 0;
    const char* lineOfSight = "{\"mode\":\"lineOfSight\",\"points\":[{\"longitude\":15.0,\"latitude\":45.0},"
                              "{\"longitude\":15.01,\"latitude\":45.0}]}";
    const char* viewshed = "{\"mode\":\"viewshed\",\"points\":[{\"longitude\":15.0,\"latitude\":45.0}],"
                           "\"radiusMetres\":500}";
    const char* slope = "{\"mode\":\"slope\",\"points\":[{\"longitude\":15.0,\"latitude\":45.0}]}";

    offlineOptions(&options);
    handle = showGlobe(&options);
    drain(handle);

    /* Before the first start. */
    checkState(handle, "\"status\":\"idle\"", "\"analysisId\":\"0\"");

    /* Each mode, without terrain: it ends at once. */
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, lineOfSight, &id) == 0);
    CHECK(id == 1);
    CHECK(strcmp(lastError(), "") == 0);
    CHECK(pumpUntilStatus(handle, "completed"));
    checkState(handle, "\"outcome\":\"unknown\"",
               "\"error\":\"Observer elevation is unavailable. Load terrain and click Recalculate.\"");
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, viewshed, &id) == 0);
    CHECK(id == 2);
    CHECK(pumpUntilStatus(handle, "completed"));
    checkState(handle, "\"viewshed\":{\"available\":false}", "\"mode\":\"viewshed\"");
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, slope, &id) == 0);
    CHECK(id == 3);
    CHECK(pumpUntilStatus(handle, "completed"));
    checkState(handle, "\"available\":false", "\"degrees\":null");

    /* Cancel when completed does nothing; clear empties the request once. */
    CHECK(VantrelGlobe_CancelTerrainAnalysis(handle) == 0);
    CHECK(drain(handle) == 0);
    checkState(handle, "\"status\":\"completed\"", NULL);
    CHECK(VantrelGlobe_ClearTerrainAnalysis(handle) == 0);
    CHECK(drain(handle) == 1);
    checkState(handle, "\"status\":\"idle\"", "\"analysisId\":\"3\"");
    checkState(handle, "\"request\":{}", "\"mode\":\"\"");
    CHECK(VantrelGlobe_ClearTerrainAnalysis(handle) == 0);
    CHECK(drain(handle) == 0);

    /* The overlay switch: the boolean is checked before the handle. */
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(handle, 0) == 0);
    CHECK(drain(handle) == 1);
    checkState(handle, "\"overlayRequested\":false", NULL);
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(999, 2) == -1);
    CHECK(strcmp(lastError(), "Boolean must be 0 or 1.") == 0);
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(999, 1) == -2);
    CHECK(VantrelGlobe_SetAnalysisOverlayVisible(handle, 1) == 0);

    /* Refusals: the identifier output is zeroed first and no identifier is used. */
    id = 77;
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, slope, NULL) == -1);
    CHECK(strcmp(lastError(), "Missing analysis ID output.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(999, slope, NULL) == -2);
    CHECK(VantrelGlobe_StartTerrainAnalysis(999, slope, &id) == -2);
    CHECK(id == 0);
    CHECK(strcmp(lastError(), "Invalid or destroyed Globe handle.") == 0);
    id = 77;
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "[1]", &id) == -1);
    CHECK(id == 0);
    CHECK(strcmp(lastError(), "Expected JSON object.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "{\"mode\":", &id) == -1);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, NULL, &id) == -1);
    CHECK(strcmp(lastError(), "Missing UTF-8 input.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "{\"mode\":\"Slope\",\"points\":[{\"longitude\":1,\"latitude\":2}]}",
                                            &id) == -1);
    CHECK(strcmp(lastError(), "Unknown analysis mode.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, "{\"mode\":\"slope\",\"points\":[{\"longitude\":1,\"latitude\":85.5}]}",
                                            &id) == -1);
    CHECK(strcmp(lastError(), "Invalid geographic coordinate.") == 0);
    CHECK(VantrelGlobe_StartTerrainAnalysis(handle, slope, &id) == 0);
    CHECK(id == 4);

    /* Bad handles and output buffers. */
    CHECK(VantrelGlobe_CancelTerrainAnalysis(999) == -2);
    CHECK(VantrelGlobe_ClearTerrainAnalysis(0) == -2);
    CHECK(VantrelGlobe_GetTerrainAnalysis(999, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_GetTerrainAnalysis(handle, NULL, 0, NULL) == -1);
    CHECK(VantrelGlobe_GetTerrainAnalysis(handle, NULL, 16, &required) == -1);

    CHECK(VantrelGlobe_Destroy(handle) == 0);
    CHECK(VantrelGlobe_CancelTerrainAnalysis(handle) == -2);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    return vantrelCheckFailures() != 0;
}
