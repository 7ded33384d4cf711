/* The cloud C functions from a plain C program that creates no Qt application. */
#define _DEFAULT_SOURCE /* setenv */
#include "cloud/access/VantrelCloud.h"

#include "tests/support/VantrelCTestScratch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static int failures = 0;

#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                    \
        }                                                                                  \
    } while (0)

static int lastErrorIs(const wchar_t* expected)
{
    wchar_t text[256];
    VantrelCloud_LastError(text, 256);
    if (wcscmp(text, expected) != 0) {
        fprintf(stderr, "last error: %ls\nexpected:   %ls\n", text, expected);
        return 0;
    }
    return 1;
}

static VantrelCloudClient* memoryClient(void)
{
    return VantrelCloud_CreateClient(L"{\"diskEnabled\":false}");
}

static void optionsCases(void)
{
    /* null, empty and {} give the default options */
    const wchar_t* defaults[] = {NULL, L"", L"{}"};
    for (int i = 0; i < 3; ++i) {
        VantrelCloudClient* client = VantrelCloud_CreateClient(defaults[i]);
        CHECK(client != NULL);
        CHECK(lastErrorIs(L""));
        VantrelCloud_DestroyClient(client);
    }
    const wchar_t* bad[] = {L"[1,2]", L"not json", L"{\"a\":"};
    for (int i = 0; i < 3; ++i) {
        CHECK(VantrelCloud_CreateClient(bad[i]) == NULL);
        CHECK(lastErrorIs(L"Cloud client options must be a JSON object"));
    }
    CHECK(VantrelCloud_CreateClient(L"{\"maximumMemoryBytes\":-1}") == NULL);
    CHECK(lastErrorIs(L"Cloud cache limits cannot be negative"));

    /* "yes" is no boolean: the memory tier is off, so nothing is held in memory */
    VantrelCloudClient* client = VantrelCloud_CreateClient(L"{\"memoryEnabled\":\"yes\",\"diskEnabled\":false}");
    CHECK(client != NULL);
    wchar_t text[512];
    CHECK(VantrelCloud_CacheStatisticsJson(client, text, 512) > 0);
    CHECK(wcscmp(text, L"{\"cacheBytesServed\":0,\"diskBytes\":0,\"diskHits\":0,\"evictions\":0,\"memoryBytes\":0,"
                       L"\"memoryHits\":0,\"misses\":0,\"networkBytes\":0,\"networkRequests\":0,\"writes\":0}") == 0);
    VantrelCloud_DestroyClient(client);
}

static void errorAndBufferCases(void)
{
    VantrelCloudClient* client = memoryClient();
    wchar_t text[64];

    CHECK(VantrelCloud_CogGdalVirtualPath(client, L"s3://bucket/a.tif", text, 64) == -1);
    CHECK(lastErrorIs(L"COG URL must use HTTP or HTTPS"));
    VantrelCloud_DestroyClient(NULL); /* keeps the last error */
    CHECK(lastErrorIs(L"COG URL must use HTTP or HTTPS"));
    CHECK(VantrelCloud_LastError(NULL, 0) == (int)wcslen(L"COG URL must use HTTP or HTTPS"));

    /* "/vsicurl/http://h/a" is 19 units */
    CHECK(VantrelCloud_CogGdalVirtualPath(client, L"http://h/a", NULL, 0) == 19);
    CHECK(lastErrorIs(L""));
    wmemset(text, L'#', 64);
    CHECK(VantrelCloud_CogGdalVirtualPath(client, L"http://h/a", text, 5) == 19);
    CHECK(wcscmp(text, L"/vsi") == 0);
    CHECK(text[5] == L'#');
    wmemset(text, L'#', 64);
    CHECK(VantrelCloud_CogGdalVirtualPath(client, L"http://h/a", text, 0) == 19);
    CHECK(text[0] == L'#');
    CHECK(VantrelCloud_PmTilesGdalVirtualPath(client, L"https://h/a b.pmtiles", text, 64) > 0);
    CHECK(wcscmp(text, L"/vsicurl/https://h/a%20b.pmtiles") == 0);
    CHECK(VantrelCloud_GeoParquetGdalVirtualPath(client, L"ftp://h/a.parquet", text, 64) == -1);
    CHECK(lastErrorIs(L"Cloud object URL must use HTTP or HTTPS"));

    /* null client */
    CHECK(VantrelCloud_ClearCache(NULL) == 0);
    CHECK(lastErrorIs(L"Cloud client is null"));
    CHECK(VantrelCloud_CacheStatisticsJson(NULL, text, 64) == -1);
    CHECK(VantrelCloud_CogProbeJson(NULL, L"http://127.0.0.1:1/a.tif", NULL, text, 64) == -1);
    CHECK(lastErrorIs(L"Cloud client is null"));
    /* SetHeadersJson reads its JSON before it looks at the client */
    CHECK(VantrelCloud_SetHeadersJson(NULL, L"[1]") == 0);
    CHECK(lastErrorIs(L"Cloud headers must be a JSON object"));
    CHECK(VantrelCloud_SetHeadersJson(NULL, L"{}") == 0);
    CHECK(lastErrorIs(L"Cloud client is null"));

    /* time-out */
    CHECK(VantrelCloud_SetTimeout(client, 0) == 0);
    CHECK(lastErrorIs(L"HTTP timeout must be positive"));
    CHECK(VantrelCloud_SetTimeout(client, 5000) == 1);
    CHECK(lastErrorIs(L""));

    /* headers: set, then cleared by empty text */
    CHECK(VantrelCloud_SetHeadersJson(client, L"{\"X-Trace\":\"A\"}") == 1);
    CHECK(VantrelCloud_SetHeadersJson(client, L"") == 1);
    CHECK(VantrelCloud_ClearCache(client) == 1);

    /* bad JSON of a network function: the guard makes a temporary application */
    CHECK(VantrelCloud_CogProbeJson(client, L"http://127.0.0.1:1/a.tif", L"[]", text, 64) == -1);
    CHECK(lastErrorIs(L"Cloud headers must be a JSON object"));
    CHECK(VantrelCloud_StacSearchJson(client, L"http://127.0.0.1:1/api", L"nope", text, 64) == -1);
    CHECK(lastErrorIs(L"STAC search request must be a JSON object"));
    CHECK(VantrelCloud_StacSearchJson(client, L"http://127.0.0.1:1/api", L"{\"limit\":\"ten\"}", text, 64) == -1);
    CHECK(lastErrorIs(L"STAC search limit must be positive"));
    CHECK(VantrelCloud_PmTilesInspectJson(client, L"/nonexistent/dir/a.pmtiles", NULL, text, 64) == -1);
    CHECK(lastErrorIs(L"PMTiles local archive does not exist"));
    VantrelCloud_DestroyClient(client);
}

int main(void)
{
    /* Keep the default cache folder of the default-option clients out of the home folder. */
    char folder[256];
    if (vantrelMakeScratchFolder("vantrel-cloud-c", folder, sizeof folder) != 0)
        return 2;
    setenv("XDG_CACHE_HOME", folder, 1);
    optionsCases();
    errorAndBufferCases();
    if (vantrelRemoveFolder(folder) != 0)
        ++failures;
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
