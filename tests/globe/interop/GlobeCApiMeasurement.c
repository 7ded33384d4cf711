/* A plain C host of the measurement functions on a shown globe without
 * terrain: a ring and a path are measured and read by a size query, their
 * "measurementChanged" events polled, then cleared, and the refusals at the
 * boundary checked. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/globe/interop/GlobeCApiText.h"

#include <stdlib.h>
#include <string.h>

static void checkMeasurement(uint64_t handle, const char* first, const char* second)
{
    checkText(VantrelGlobe_GetMeasurement, handle, first, second);
}

static int drainMeasurementEvents(uint64_t handle)
{
    return drainEvents(handle, "measurementChanged");
}

int main(void)
{
    VantrelGlobeOptions options;
    uint64_t handle = 0;
    uint32_t required = 0;
    const char* ring = "{\"closed\":true,\"points\":[{\"longitude\":0,\"latitude\":0},{\"longitude\":1,\"latitude\":0},"
                       "{\"longitude\":1,\"latitude\":1},{\"longitude\":0,\"latitude\":1}]}";
    const char* path = "{\"profile\":true,\"points\":[{\"longitude\":0,\"latitude\":0},"
                       "{\"longitude\":0.0449157,\"latitude\":0}]}";

    offlineOptions(&options);
    options.terrainEnabled = 0;
    handle = showGlobe(&options);
    drainMeasurementEvents(handle);

    checkMeasurement(handle, "\"status\":\"empty\"", NULL);
    CHECK(VantrelGlobe_ClearMeasurement(handle) == 0);
    CHECK(drainMeasurementEvents(handle) == 0);

    /* Two changes before a poll leave only the newest event. */
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, ring) == 0);
    CHECK(strcmp(lastError(), "") == 0);
    checkMeasurement(handle, "\"distanceMetres\":445", "\"areaSquareMetres\":1239");
    checkMeasurement(handle, "\"reference\":\"sphere-6378137-metres\"", "\"stale\":false");
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, path) == 0);
    CHECK(drainMeasurementEvents(handle) == 1);
    checkMeasurement(handle, "\"areaSquareMetres\":null", "\"heightDatum\":\"unverified\"");
    checkMeasurement(handle, "\"complete\":false", "\"validSamples\":0");

    /* Refusals keep the last measurement. */
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, "{\"closed\":1,\"points\":[{\"longitude\":0,\"latitude\":0}]}") == -1);
    CHECK(strcmp(lastError(), "Measurement flags must be boolean.") == 0);
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, "{\"closed\":true,\"points\":[{\"longitude\":0,\"latitude\":0}]}")
          == -1);
    CHECK(strcmp(lastError(), "Area measurement needs at least 3 points.") == 0);
    CHECK(VantrelGlobe_SetMeasurementPoints(
              handle, "{\"points\":[{\"longitude\":0,\"latitude\":0},{\"longitude\":89.84,\"latitude\":0}]}") == -1);
    CHECK(strcmp(lastError(), "Measurement edge must be shorter than 10,000 km.") == 0);
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, "{\"points\":[]}") == -1);
    CHECK(strcmp(lastError(), "Provide 1..256 points.") == 0);
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, "[1]") == -1);
    CHECK(strcmp(lastError(), "Expected JSON object.") == 0);
    CHECK(VantrelGlobe_SetMeasurementPoints(handle, NULL) == -1);
    CHECK(strcmp(lastError(), "Missing UTF-8 input.") == 0);
    CHECK(drainMeasurementEvents(handle) == 0);
    checkMeasurement(handle, "\"profile\":{", "\"closed\":false");

    /* Clear once with an event. */
    CHECK(VantrelGlobe_ClearMeasurement(handle) == 0);
    CHECK(drainMeasurementEvents(handle) == 1);
    checkMeasurement(handle, "\"status\":\"empty\"", NULL);
    CHECK(VantrelGlobe_ClearMeasurement(handle) == 0);
    CHECK(drainMeasurementEvents(handle) == 0);

    /* Bad handles and output buffers. */
    CHECK(VantrelGlobe_SetMeasurementPoints(999, ring) == -2);
    CHECK(strcmp(lastError(), "Invalid or destroyed Globe handle.") == 0);
    CHECK(VantrelGlobe_ClearMeasurement(0) == -2);
    CHECK(VantrelGlobe_GetMeasurement(999, NULL, 0, &required) == -2);
    CHECK(VantrelGlobe_GetMeasurement(handle, NULL, 0, NULL) == -1);
    CHECK(VantrelGlobe_GetMeasurement(handle, NULL, 16, &required) == -1);

    CHECK(VantrelGlobe_Destroy(handle) == 0);
    CHECK(VantrelGlobe_ClearMeasurement(handle) == -2);
    CHECK(VantrelGlobe_ProcessEvents() == 0);
    return vantrelCheckFailures() != 0;
}
