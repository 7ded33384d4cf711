/* The model registry C functions from a C11 program: buffers, errors and threads. */
/* pthread barriers are POSIX, beyond strict C11. */
#define _POSIX_C_SOURCE 200809L
#include "ai/runtime/VantrelAiModelRegistry.h"
#include "tests/support/VantrelCTestCheck.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Signed with the key "vantrel-test-key" by Python's hmac over json.dumps(sort_keys=True). */
static const char* const kIndex =
    "{\"entries\":[{\"artifactSha256\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "\",\"artifactUrl\":\"https://models.example/landcover/1.0.0\",\"id\":\"landcover\",\"license\":\"CC-"
    "BY-4.0\",\"licenseUrl\":\"https://license.example/cc-by-4.0\",\"maximumSdkVersion\":\"2.0\",\"minimu"
    "mSdkVersion\":\"1.0\",\"version\":\"1.0.0\"},{\"artifactSha256\":\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"artifactUrl\":\"https://models.example/landcover/1.2.0\",\"id\":"
    "\"landcover\",\"license\":\"CC-BY-4.0\",\"licenseUrl\":\"https://license.example/cc-by-4.0\",\"maxim"
    "umSdkVersion\":\"\",\"minimumSdkVersion\":\"1.0\",\"version\":\"1.2.0\"},{\"artifactSha256\":\"ccccc"
    "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\",\"artifactUrl\":\"https://models.examp"
    "le/roads/0.9\",\"id\":\"roads\",\"license\":\"CC-BY-4.0\",\"licenseUrl\":\"https://license.example/c"
    "c-by-4.0\",\"maximumSdkVersion\":\"\",\"minimumSdkVersion\":\"\",\"version\":\"0.9\"}],\"schemaVersi"
    "on\":1,\"signature\":\"084f24ea7816f8ef93786b271e01f9b1aa2e0f0249c7a80fc339d40420821961\"}";

static const char* const kKey = "dmFudHJlbC10ZXN0LWtleQ==";

static const wchar_t* const kExpected =
    L"{\"artifactFileName\":\"landcover-1.2.0.vrmodel\","
    L"\"artifactSha256\":\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\","
    L"\"artifactUrl\":\"https://models.example/landcover/1.2.0\",\"id\":\"landcover\","
    L"\"license\":\"CC-BY-4.0\",\"version\":\"1.2.0\"}";

/* A request as wide text; the index goes in as a JSON string. Null members are left out. */
static wchar_t* request(const char* key, const char* id, const char* sdkVersion, const char* version)
{
    size_t size = strlen(kIndex) * 2 + 512;
    char* text = malloc(size);
    size_t n = 0;
    n += (size_t)snprintf(text + n, size - n, "{\"signedIndex\":\"");
    for (const char* c = kIndex; *c; ++c) {
        if (*c == '"' || *c == '\\')
            text[n++] = '\\';
        text[n++] = *c;
    }
    n += (size_t)snprintf(text + n, size - n, "\"");
    if (key)
        n += (size_t)snprintf(text + n, size - n, ",\"trustedKeyBase64\":\"%s\"", key);
    if (id)
        n += (size_t)snprintf(text + n, size - n, ",\"id\":\"%s\"", id);
    if (sdkVersion)
        n += (size_t)snprintf(text + n, size - n, ",\"sdkVersion\":\"%s\"", sdkVersion);
    if (version)
        n += (size_t)snprintf(text + n, size - n, ",\"version\":\"%s\"", version);
    snprintf(text + n, size - n, "}");
    wchar_t* wide = calloc(strlen(text) + 1, sizeof(wchar_t));
    for (size_t i = 0; text[i]; ++i)
        wide[i] = (wchar_t)(unsigned char)text[i];
    free(text);
    return wide;
}

/* The last error as text (static storage, this thread's copy of it). */
static const wchar_t* lastError(void)
{
    static _Thread_local wchar_t text[512];
    const int length = VantrelAiModelRegistry_LastError(text, 512);
    CHECK(length == (int)wcslen(text));
    return text;
}

static void expectFailure(const wchar_t* requestText, const wchar_t* message)
{
    wchar_t buffer[8] = L"XXXXXXX";
    const int result = VantrelAiModelRegistry_ResolveJson(requestText, buffer, 8);
    CHECK(result == -1);
    CHECK(wcscmp(buffer, L"XXXXXXX") == 0);
    const int length = VantrelAiModelRegistry_LastError(NULL, 0);
    CHECK(length == (int)wcslen(message));
    CHECK(wcscmp(lastError(), message) == 0);
    CHECK(wcscmp(lastError(), message) == 0);
    if (wcscmp(lastError(), message) != 0)
        fprintf(stderr, "  got: %ls\n  expected: %ls\n", lastError(), message);
}

static void testBuffers(void)
{
    wchar_t* req = request(kKey, "landcover", "1.5", NULL);
    const int expected = (int)wcslen(kExpected);

    CHECK(VantrelAiModelRegistry_ResolveJson(req, NULL, 0) == expected);
    CHECK(VantrelAiModelRegistry_ResolveJson(req, NULL, 100) == expected);

    wchar_t one[2] = {L'Q', L'Q'};
    CHECK(VantrelAiModelRegistry_ResolveJson(req, one, 1) == expected);
    CHECK(one[0] == L'\0' && one[1] == L'Q');

    wchar_t zero[1] = {L'Q'};
    CHECK(VantrelAiModelRegistry_ResolveJson(req, zero, 0) == expected);
    CHECK(VantrelAiModelRegistry_ResolveJson(req, zero, -3) == expected);
    CHECK(zero[0] == L'Q');

    wchar_t shortBuffer[6];
    CHECK(VantrelAiModelRegistry_ResolveJson(req, shortBuffer, 6) == expected);
    CHECK(wcscmp(shortBuffer, L"{\"art") == 0);

    wchar_t* full = calloc((size_t)expected + 1, sizeof(wchar_t));
    CHECK(VantrelAiModelRegistry_ResolveJson(req, full, expected + 1) == expected);
    CHECK(wcscmp(full, kExpected) == 0);
    free(full);

    wchar_t* exact = request(kKey, "landcover", "1.5", "1.0.0");
    wchar_t answer[512];
    CHECK(VantrelAiModelRegistry_ResolveJson(exact, answer, 512) > 0);
    CHECK(wcsstr(answer, L"\"artifactFileName\":\"landcover-1.0.0.vrmodel\"") != NULL);
    free(exact);
    free(req);
}

static void testErrors(void)
{
    expectFailure(NULL, L"Registry resolve request must be JSON");
    expectFailure(L"", L"Registry resolve request must be JSON");
    expectFailure(L"[{\"id\":\"landcover\"}]", L"Registry resolve request must be JSON");
    expectFailure(L"{\"id\":", L"Registry resolve request must be JSON");
    expectFailure(L"{\"trustedKeyBase64\":\"dmFudHJlbC10ZXN0LWtleQ==\",\"signedIndex\":{\"entries\":[]},"
                  L"\"id\":\"landcover\",\"sdkVersion\":\"1.0\"}",
                  L"Registry index must be JSON");
    expectFailure(L"{\"signedIndex\":{},\"id\":\"landcover\",\"sdkVersion\":\"1.0\"}",
                  L"Trusted registry signing key is required");

    wchar_t* noKey = request(NULL, "landcover", "1.5", NULL);
    expectFailure(noKey, L"Trusted registry signing key is required");
    free(noKey);
    wchar_t* otherKey = request("b3RoZXI", "landcover", "1.5", NULL);
    expectFailure(otherKey, L"Registry index signature verification failed");
    free(otherKey);
    wchar_t* noSdk = request(kKey, "landcover", NULL, NULL);
    expectFailure(noSdk, L"Invalid semantic version: ");
    free(noSdk);
    wchar_t* tooNew = request(kKey, "landcover", "2.0.1", "1.0.0");
    expectFailure(tooNew, L"No compatible model registry entry");
    free(tooNew);
    wchar_t* otherCase = request(kKey, "Landcover", "1.5", NULL);
    expectFailure(otherCase, L"No compatible model registry entry");
    free(otherCase);

    /* A success clears the error; LastError alone never does. */
    wchar_t* good = request(kKey, "roads", "9", NULL);
    CHECK(VantrelAiModelRegistry_ResolveJson(good, NULL, 0) > 0);
    wchar_t text[4] = L"XYZ";
    CHECK(VantrelAiModelRegistry_LastError(text, 4) == 0);
    CHECK(text[0] == L'\0');
    CHECK(VantrelAiModelRegistry_LastError(NULL, 0) == 0);
    free(good);

    /* Cut error text: capacity - 1 units and a NUL, full length returned. */
    expectFailure(L"[]", L"Registry resolve request must be JSON");
    wchar_t cut[9];
    CHECK(VantrelAiModelRegistry_LastError(cut, 9) == 37);
    CHECK(wcscmp(cut, L"Registry") == 0);
}

struct ThreadCase
{
    const wchar_t* request;
    const wchar_t* message;
    pthread_barrier_t* barrier;
    int ok;
};

static void* threadMain(void* argument)
{
    struct ThreadCase* c = argument;
    const int result = VantrelAiModelRegistry_ResolveJson(c->request, NULL, 0);
    /* Both threads have failed before either looks at its error. */
    pthread_barrier_wait(c->barrier);
    wchar_t text[256];
    VantrelAiModelRegistry_LastError(text, 256);
    c->ok = result == -1 && wcscmp(text, c->message) == 0;
    pthread_barrier_wait(c->barrier);
    return NULL;
}

static void testThreads(void)
{
    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, NULL, 2);
    wchar_t* noSdk = request(kKey, "landcover", NULL, NULL);
    struct ThreadCase a = {L"[]", L"Registry resolve request must be JSON", &barrier, 0};
    struct ThreadCase b = {noSdk, L"Invalid semantic version: ", &barrier, 0};
    pthread_t ta, tb;
    CHECK(pthread_create(&ta, NULL, threadMain, &a) == 0);
    CHECK(pthread_create(&tb, NULL, threadMain, &b) == 0);
    pthread_join(ta, NULL);
    pthread_join(tb, NULL);
    CHECK(a.ok);
    CHECK(b.ok);
    pthread_barrier_destroy(&barrier);
    free(noSdk);

    /* The main thread's own error is untouched by the other threads. */
    expectFailure(L"{\"id\":", L"Registry resolve request must be JSON");
}

int main(void)
{
    testBuffers();
    testErrors();
    testThreads();
    return vantrelCheckFailures() ? 1 : 0;
}
