#ifndef VANTREL_GLOBE_C_API_TEXT_H
#define VANTREL_GLOBE_C_API_TEXT_H

/* Text helpers of the plain C globe test hosts: JSON read by a size query,
 * counted events and a shown globe, beside the last error and event polling
 * of GlobeCTestEvents.h. */

#include "globe/interop/VantrelGlobe.h"
#include "tests/globe/interop/GlobeCTestEvents.h"

#include <stdlib.h>
#include <string.h>

typedef VantrelGlobeStatus (*GlobeTextGetter)(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required);

/* Drops every pending event; how many had the type. */
static inline int drainEvents(uint64_t handle, const char* type)
{
    char pattern[96];
    int count = 0;
    char* event;
    strcpy(pattern, "\"type\":\"");
    strcat(pattern, type);
    strcat(pattern, "\"");
    while ((event = pollEvent(handle)) != NULL) {
        if (strstr(event, pattern))
            ++count;
        free(event);
    }
    return count;
}

/* Initialises the library and fills default options without network. */
static inline void offlineOptions(VantrelGlobeOptions* options)
{
    CHECK(VantrelGlobe_Initialize() == 0);
    memset(options, 0, sizeof *options);
    options->structSize = sizeof *options;
    options->abiVersion = 1;
    CHECK(VantrelGlobe_DefaultOptions(options) == 0);
    options->networkEnabled = 0;
}

/* A top-level globe of 320 x 240, shown and pumped a little. */
static inline uint64_t showGlobe(const VantrelGlobeOptions* options)
{
    uint64_t handle = 0;
    int i;
    CHECK(VantrelGlobe_Create(0, options, NULL, &handle) == 0);
    CHECK(VantrelGlobe_Resize(handle, 320, 240) == 0);
    CHECK(VantrelGlobe_SetVisible(handle, 1) == 0);
    for (i = 0; i < 20; ++i)
        CHECK(VantrelGlobe_ProcessEvents() == 0);
    return handle;
}

/* A text by a size query, checking that one byte less is refused; the
 * caller frees it. */
static inline char* readText(GlobeTextGetter getter, uint64_t handle)
{
    uint32_t required = 0;
    char* text;
    CHECK(getter(handle, NULL, 0, &required) == -4);
    CHECK(required > 1);
    text = (char*)malloc(required);
    if (!text)
        return NULL;
    CHECK(getter(handle, text, required - 1, &required) == -4);
    CHECK(getter(handle, text, required, &required) == 0);
    CHECK(strlen(text) + 1 == required);
    return text;
}

/* A JSON document of schema version 1 holding both fragments (the second may be NULL). */
static inline void checkText(GlobeTextGetter getter, uint64_t handle, const char* first, const char* second)
{
    char* text = readText(getter, handle);
    if (!text)
        return;
    CHECK(strstr(text, "\"schemaVersion\":1") != NULL);
    CHECK(strstr(text, first) != NULL);
    CHECK(second == NULL || strstr(text, second) != NULL);
    free(text);
}

#endif
