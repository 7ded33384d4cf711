/* Drives the temporal C functions from a C program: a batch from JSON, an
 * index with its queries and capabilities, and a playback command script with
 * the size-query protocol. */
#include "core/foundation/operations/VantrelFeatureBatch.h"
#include "core/services/temporal/VantrelTemporalIndex.h"
#include "core/services/temporal/VantrelTemporalPlayback.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static int failures = 0;

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                  \
        }                                                                                \
    } while (0)

static int contains(const wchar_t* text, const wchar_t* part)
{
    return text && wcsstr(text, part) != NULL;
}

/* Size query with a null buffer, then the same command into a buffer: the
 * command runs once. The caller frees the text; NULL for -1. */
static wchar_t* command(VantrelTemporalPlayback* playback, const wchar_t* json)
{
    int length = VantrelTemporalPlayback_CommandJson(playback, json, NULL, 0);
    wchar_t* text;
    if (length < 0)
        return NULL;
    text = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)(length + 1));
    if (!text)
        return NULL;
    CHECK(VantrelTemporalPlayback_CommandJson(playback, json, text, length + 1) == length);
    CHECK((int)wcslen(text) == length);
    return text;
}

/* A query runs again on the second call and reports its own duration, which
 * may take more digits: the buffer has room to spare and the length is checked. */
static wchar_t* query(const VantrelTemporalIndex* index, const wchar_t* json)
{
    int length = VantrelTemporalIndex_QueryJson(index, json, NULL, 0);
    int capacity = length + 32;
    wchar_t* text;
    if (length < 0)
        return NULL;
    text = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)capacity);
    if (!text)
        return NULL;
    length = VantrelTemporalIndex_QueryJson(index, json, text, capacity);
    CHECK(length >= 0 && length < capacity);
    return text;
}

static void indexScript(void)
{
    const wchar_t* batchJson =
        L"{\"columns\":[{\"name\":\"when\",\"values\":[\"2024-05-01T10:00:00Z\",\"2024-05-01T08:00:00Z\","
        L"\"2024-05-02T00:00:00Z\"]}]}";
    VantrelFeatureBatch* batch = VantrelFeatureBatch_FromJson(batchJson);
    VantrelTemporalIndex* index;
    wchar_t* text;
    wchar_t capabilities[512];
    wchar_t error[64];
    int length;

    CHECK(batch != NULL);
    index = VantrelTemporalIndex_Create(batch, L"{\"startField\":\"when\"}");
    VantrelFeatureBatch_Destroy(batch);
    CHECK(index != NULL);

    text = query(index, L"{\"startUtc\":\"2024-05-01T08:00:00Z\",\"endUtc\":\"2024-05-01T10:00:00.000Z\"}");
    CHECK(contains(text, L"\"rowIndices\":[0,1]"));
    CHECK(contains(text, L"\"matchCount\":2"));
    CHECK(contains(text, L"\"examinedEntries\":2"));
    free(text);

    length = VantrelTemporalIndex_CapabilitiesJson(index, capabilities, 512);
    CHECK(length > 0 && length < 512);
    CHECK(contains(capabilities, L"\"minimumUtc\":\"2024-05-01T08:00:00.000Z\""));
    CHECK(contains(capabilities, L"\"maximumUtc\":\"2024-05-02T00:00:00.000Z\""));
    CHECK(contains(capabilities, L"\"indexedFeatureCount\":3"));
    CHECK(contains(capabilities, L"\"mode\":\"instant\""));

    CHECK(VantrelTemporalIndex_QueryJson(index, L"{\"startUtc\":\"2024-05-01T08:00:00Z\"}", NULL, 0) == -1);
    length = VantrelTemporalIndex_LastError(error, 64);
    CHECK(length == (int)wcslen(L"Temporal query range is invalid."));
    CHECK(wcscmp(error, L"Temporal query range is invalid.") == 0);
    CHECK(VantrelTemporalIndex_QueryJson(NULL, L"{}", NULL, 0) == -1);
    VantrelTemporalIndex_LastError(error, 64);
    CHECK(wcscmp(error, L"Temporal index is null.") == 0);

    VantrelTemporalIndex_Destroy(index);
    VantrelTemporalIndex_Destroy(NULL);
}

static void playbackScript(void)
{
    static const wchar_t* const script[] = {
        L"{\"command\":\"setLayers\",\"layerIds\":[\"base\",\"tracks\"]}",
        L"{\"command\":\"play\"}",
        L"{\"command\":\"beginFrame\"}",
        L"{\"command\":\"submitLayerFrame\",\"generation\":1,\"layerId\":\"base\",\"ready\":true,\"elapsedMilliseconds\":3}",
        L"{\"command\":\"submitLayerFrame\",\"generation\":1,\"layerId\":\"tracks\",\"ready\":false}",
        L"{\"command\":\"beginFrame\"}",
        L"{\"command\":\"submitLayerFrame\",\"generation\":2,\"layerId\":\"base\",\"ready\":true}",
        L"{\"command\":\"submitLayerFrame\",\"generation\":2,\"layerId\":\"tracks\",\"ready\":true}",
        L"{\"command\":\"seek\",\"cursorUtc\":\"2024-05-01T00:01:00Z\"}",
        L"{\"command\":\"pause\"}",
    };
    /* The snapshot member each step must show. */
    static const wchar_t* const expected[] = {
        L"\"layerCount\":2",
        L"\"state\":\"playing\"",
        L"\"generation\":1",
        L"\"readyLayerCount\":1",
        L"\"state\":\"buffering\"",
        L"\"cancelledFrameCount\":1",
        L"\"state\":\"playing\"",
        L"\"cursorUtc\":\"2024-05-01T00:00:05.000Z\"",
        L"\"cursorUtc\":\"2024-05-01T00:01:00.000Z\"",
        L"\"state\":\"paused\"",
    };
    VantrelTemporalPlayback* playback = VantrelTemporalPlayback_Create(
        L"{\"startUtc\":\"2024-05-01T00:00:00Z\",\"endUtc\":\"2024-05-01T01:00:00Z\",\"frameStepMilliseconds\":5000}");
    size_t step;
    wchar_t* text;
    wchar_t error[64];

    CHECK(playback != NULL);
    for (step = 0; step < sizeof(script) / sizeof(script[0]); ++step) {
        text = command(playback, script[step]);
        if (!contains(text, L"\"snapshot\":{") || !contains(text, expected[step])) {
            fprintf(stderr, "step %u: %ls\n", (unsigned)step, text ? text : L"(failed)");
            ++failures;
        }
        if (step == 2)
            CHECK(contains(text, L"\"request\":{\"endUtc\":\"2024-05-01T00:00:01.000Z\",\"generation\":1,"));
        if (step == 7)
            CHECK(contains(text, L"\"committed\":true"));
        free(text);
    }

    CHECK(VantrelTemporalPlayback_CommandJson(playback, L"{\"command\":\"rewind\"}", NULL, 0) == -1);
    CHECK(VantrelTemporalPlayback_LastError(error, 64) == (int)wcslen(L"Unknown temporal playback command."));
    CHECK(wcscmp(error, L"Unknown temporal playback command.") == 0);

    VantrelTemporalPlayback_Destroy(playback);
    CHECK(VantrelTemporalPlayback_Create(L"{}") == NULL);
    VantrelTemporalPlayback_LastError(error, 64);
    CHECK(wcscmp(error, L"Temporal playback options are invalid.") == 0);
}

int main(void)
{
    indexScript();
    playbackScript();
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
