#include "ai/interop/TaskRequest.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Vantrel::AI::checkTaskRequest;
using Vantrel::AI::parseTaskRequest;
using Vantrel::AI::requiredTaskPath;

// The message of what `call` throws, or "" when it does not throw.
template <typename Call>
std::string taskRequestError(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string taskRequestCheck(const char* json)
{
    return taskRequestError([&] { checkTaskRequest(parseTaskRequest(json)); });
}

// Bytes of exactly `size` bytes: an object whose padding string fills the rest.
QByteArray taskRequestOfSize(qsizetype size)
{
    const QByteArray head("{\"task\":\"prue-fields\",\"modelPackagePath\":\"m\",\"rasterPath\":\"r\",\"pad\":\"");
    const QByteArray tail("\"}");
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

TEST(TaskRequest, ParseRefusals)
{
    EXPECT_EQ(taskRequestError([] { parseTaskRequest(nullptr); }), "Task JSON is null.");
    EXPECT_EQ(taskRequestError([] { parseTaskRequest("{\"task\":\"\x80\"}"); }), "Task JSON must be valid UTF-8.");
    // An encoded surrogate and an overlong form do not survive the round trip either.
    EXPECT_EQ(taskRequestError([] { parseTaskRequest("{\"a\":\"\xED\xA0\x80\"}"); }), "Task JSON must be valid UTF-8.");
    EXPECT_EQ(taskRequestError([] { parseTaskRequest("{\"a\":\"\xC0\xAF\"}"); }), "Task JSON must be valid UTF-8.");
    for (const char* text : {"", "[]", "[{}]", "42", "\"text\"", "null", "{", "{\"a\":1}x", "{'a':1}"})
        EXPECT_EQ(taskRequestError([&] { parseTaskRequest(text); }), "Invalid task JSON object.") << text;
    EXPECT_EQ(taskRequestError([] { parseTaskRequest("{\"a\":\"\xC3\"}"); }), "Task JSON must be valid UTF-8.");
    EXPECT_EQ(taskRequestError([] { parseTaskRequest("{\"a\":1}\xC3"); }), "Task JSON must be valid UTF-8.");
    EXPECT_TRUE(parseTaskRequest("{}").isEmpty());
    // A byte-order mark is valid UTF-8.
    EXPECT_EQ(parseTaskRequest("\xEF\xBB\xBF{\"a\":1}").value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(parseTaskRequest("{\"a\":\"\xC3\xA9\"}").value(QStringLiteral("a")).toString(), QStringLiteral("\u00e9"));
}

TEST(TaskRequest, SizeLimit)
{
    const QByteArray exact = taskRequestOfSize(1048576);
    ASSERT_EQ(exact.size(), 1048576);
    EXPECT_EQ(parseTaskRequest(exact.constData()).value(QStringLiteral("task")).toString(), QStringLiteral("prue-fields"));
    const QByteArray over = taskRequestOfSize(1048577);
    EXPECT_EQ(taskRequestError([&] { parseTaskRequest(over.constData()); }), "Task JSON exceeds 1 MiB.");
}

TEST(TaskRequest, SizeLimitReadsNoFurther)
{
    // No NUL anywhere: the scan must stop at the limit rather than run off the buffer.
    const QByteArray unterminated(1048577, ' ');
    QByteArray copy(unterminated.constData(), unterminated.size());
    EXPECT_EQ(taskRequestError([&] { parseTaskRequest(copy.constData()); }), "Task JSON exceeds 1 MiB.");
}

TEST(TaskRequest, RequiredPath)
{
    const auto path = [](const char* json) {
        return requiredTaskPath(QJsonDocument::fromJson(json).object(), QStringLiteral("p"));
    };
    EXPECT_EQ(path("{\"p\":\"/data/raster.tif\"}"), QStringLiteral("/data/raster.tif"));
    EXPECT_EQ(path("{\"p\":\"raster.tif\"}"), QDir::current().absoluteFilePath(QStringLiteral("raster.tif")));
    for (const char* json : {"{}", "{\"p\":\"\"}", "{\"p\":5}", "{\"p\":null}", "{\"p\":[\"a\"]}", "{\"p\":\"a\\u0000b\"}"})
        EXPECT_EQ(taskRequestError([&] { path(json); }), "Required task path is missing or invalid.") << json;
}

TEST(TaskRequest, StartChecks)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r"})", ""},
        {R"({"task":"Dynamic-World","modelPackagePath":"m","rasterPath":"r","validityMaskPath":"v"})",
         "Unsupported AI task kind."},
        {R"({"modelPackagePath":"m","rasterPath":"r"})", "Unsupported AI task kind."},
        {R"({"task":5,"modelPackagePath":"m","rasterPath":"r"})", "Unsupported AI task kind."},
        {R"({"task":"prue-fields","modelPackagePath":5,"rasterPath":"r"})", "Required task path is missing or invalid."},
        {R"({"task":"prue-fields","modelPackagePath":"m"})", "Required task path is missing or invalid."},
        // The kind comes before the paths, the paths before everything else.
        {R"({"task":"x","maximumMilliseconds":0})", "Unsupported AI task kind."},
        {R"({"task":"prue-fields","rasterPath":"r","maximumMilliseconds":0})", "Required task path is missing or invalid."},
        {R"({"task":"dynamic-world","modelPackagePath":"m","rasterPath":"r"})", "Required task path is missing or invalid."},
        {R"({"task":"dynamic-world","modelPackagePath":"m","rasterPath":"r","validityMaskPath":"v","threshold":"x"})", ""},
        {R"({"task":"hotosm-buildings","modelPackagePath":"m","rasterPath":"r"})", ""},
        {R"({"task":"hotosm-buildings","modelPackagePath":"m","rasterPath":"r","threshold":"0.5"})",
         "Building threshold must be a number."},
        {R"({"task":"geoai-usa-buildings","modelPackagePath":"m","rasterPath":"r","threshold":null})",
         "Building threshold must be a number."},
        {R"({"task":"hotosm-buildings","modelPackagePath":"m","rasterPath":"r","threshold":0})",
         "Building threshold must be between zero and one."},
        {R"({"task":"hotosm-buildings","modelPackagePath":"m","rasterPath":"r","threshold":1})",
         "Building threshold must be between zero and one."},
        {R"({"task":"geoai-usa-buildings","modelPackagePath":"m","rasterPath":"r","threshold":1.5})",
         "Building threshold must be between zero and one."},
        {R"({"task":"geoai-usa-buildings","modelPackagePath":"m","rasterPath":"r","threshold":0.999})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","threshold":7})", ""},
        {R"({"task":"sam3-text","modelPackagePath":"m","rasterPath":"r"})",
         "SAM3 text requires a nonempty text prompt (up to 4096 characters)."},
        {R"({"task":"sam3-text","modelPackagePath":"m","rasterPath":"r","text":"roofs"})", ""},
        {R"({"task":"sam3-tracker","modelPackagePath":"m","rasterPath":"r"})",
         "SAM3 tracker requires a positive point or a box; negative-only prompts are ambiguous."},
        {R"({"task":"sam3-tracker","modelPackagePath":"m","rasterPath":"r","box":[0,0,1,1]})", ""},
        {R"({"task":"sam3-tracker","rasterPath":"r","box":[0,0,1,1]})", "Required task path is missing or invalid."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":0})",
         "Task deadline must be 1..3600000 milliseconds."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":-5})",
         "Task deadline must be 1..3600000 milliseconds."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":1})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":3600000})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":3600001})",
         "Task deadline must be 1..3600000 milliseconds."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":3600000.0})", ""},
        // Not an integral number of the reading width: absent, so the default applies.
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":1.5})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":"0"})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":1e30})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":-9223372036854775808})",
         "Task deadline must be 1..3600000 milliseconds."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":0})", "Invalid task thread count."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":-1})", "Invalid task thread count."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":65})", "Invalid task thread count."},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":64})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":1})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":2.5})", ""},
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","intraOpThreads":4294967297})", ""},
        // The deadline is checked before the thread count.
        {R"({"task":"prue-fields","modelPackagePath":"m","rasterPath":"r","maximumMilliseconds":0,"intraOpThreads":0})",
         "Task deadline must be 1..3600000 milliseconds."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(taskRequestCheck(c.json), c.error) << c.json;
}

TEST(TaskRequest, NumberReaders)
{
    const auto object = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    EXPECT_EQ(Vantrel::AI::taskDeadlineMilliseconds(object("{}")), 600000);
    EXPECT_EQ(Vantrel::AI::taskDeadlineMilliseconds(object(R"({"maximumMilliseconds":25})")), 25);
    EXPECT_EQ(Vantrel::AI::taskDeadlineMilliseconds(object(R"({"maximumMilliseconds":1.5})")), 600000);
    EXPECT_EQ(Vantrel::AI::taskIntraOpThreads(object("{}"), 8), 8);
    EXPECT_EQ(Vantrel::AI::taskIntraOpThreads(object(R"({"intraOpThreads":12})"), 8), 12);
    EXPECT_EQ(Vantrel::AI::taskIntraOpThreads(object(R"({"intraOpThreads":true})"), 8), 8);
}
