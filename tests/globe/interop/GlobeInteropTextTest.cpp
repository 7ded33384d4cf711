#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropFailure.h"
#include "globe/interop/GlobeInteropText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

// Status and message of a throwing input check.
std::pair<int, std::string> refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GlobeInteropFailure& failure) {
        return {failure.status(), failure.what()};
    }
    return {0, {}};
}

} // namespace

TEST(GlobeInteropText, Utf8InputBoundsAndEncoding)
{
    // Exactly 1 MiB plus its NUL: the scan must not need byte 1,048,578.
    std::vector<char> text(kMaximumUtf8InputBytes + 1, 'a');
    text.back() = '\0';
    EXPECT_EQ(utf8Input(text.data()).size(), qsizetype(kMaximumUtf8InputBytes));

    std::vector<char> tooLong(kMaximumUtf8InputBytes + 1, 'a'); // no NUL in the scanned bytes
    EXPECT_EQ(refusal([&] { utf8Input(tooLong.data()); }), std::make_pair(-1, std::string("UTF-8 input exceeds 1 MiB.")));

    EXPECT_EQ(utf8Input(""), QString());
    EXPECT_EQ(utf8Input("gr\xC3\xBC\xC3\x9F"), QString::fromUtf8("grüß"));
    // A leading byte-order mark is valid UTF-8 and kept, so the text reads back as given.
    EXPECT_EQ(utf8Input("\xEF\xBB\xBF" "a"), QStringLiteral("\uFEFFa"));
    EXPECT_EQ(utf8Input("\xEF\xBB\xBF"), QStringLiteral("\uFEFF"));
    EXPECT_EQ(refusal([] { utf8Input(nullptr); }), std::make_pair(-1, std::string("Missing UTF-8 input.")));
    for (const char* bad : {"\xC3\x28", "\xFF\xFE", "\xED\xA0\x80", "\xC0\xAF"})
        EXPECT_EQ(refusal([&] { utf8Input(bad); }), std::make_pair(-1, std::string("Invalid UTF-8."))) << bad;
}

TEST(GlobeInteropText, JsonObjectInput)
{
    EXPECT_EQ(jsonObjectInput("{\"a\":1}").value(QStringLiteral("a")).toInt(), 1);
    // A literal U+FEFF at the start of a key survives parsing.
    EXPECT_TRUE(jsonObjectInput("{\"\xEF\xBB\xBFk\":1}").contains(QStringLiteral("\uFEFFk")));
    // A byte-order mark before the document is skipped.
    EXPECT_EQ(jsonObjectInput("\xEF\xBB\xBF{\"a\":1}"), QJsonObject({{QStringLiteral("a"), 1}}));
    for (const char* bad : {"", "[]", "1", "{", "{\"a\":}", "null", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF{}"})
        EXPECT_EQ(refusal([&] { jsonObjectInput(bad); }), std::make_pair(-1, std::string("Expected JSON object.")))
            << bad;
    EXPECT_EQ(refusal([] { jsonObjectInput("\xC3\x28"); }).second, "Invalid UTF-8.");
}

TEST(GlobeInteropText, Booleans)
{
    EXPECT_FALSE(booleanInput(0));
    EXPECT_TRUE(booleanInput(1));
    for (int value : {-1, 2, 255})
        EXPECT_EQ(refusal([&] { booleanInput(value); }), std::make_pair(-1, std::string("Boolean must be 0 or 1.")));
}

TEST(GlobeInteropText, WriteTextConvention)
{
    const QByteArray text("hello");
    std::uint32_t required = 99;
    char unused[8];
    // A refused output triple says why; a size query is no failure and says nothing.
    const struct {
        char* buffer;
        std::uint32_t capacity;
        std::uint32_t* required;
        std::int32_t status;
        const char* message;
    } cases[] = {
        {nullptr, 0, nullptr, -1, "Missing required-size output."},
        {unused, 8, nullptr, -1, "Missing required-size output."},
        {nullptr, 5, &required, -1, "Missing output buffer for a non-zero capacity."},
        {nullptr, 0, &required, -4, ""},
    };
    for (const auto& c : cases) {
        globeLastError().clear();
        EXPECT_EQ(writeText(text, c.buffer, c.capacity, c.required), c.status);
        EXPECT_EQ(globeLastError(), QByteArray(c.message));
        if (c.status == -1)
            EXPECT_EQ(required, 99u);
    }
    EXPECT_EQ(required, 6u);

    char shortBuffer[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(writeText(text, shortBuffer, 5, &required), -4);
    EXPECT_EQ(std::string(shortBuffer, 5), "xxxxx");

    char exact[6];
    EXPECT_EQ(writeText(text, exact, 6, &required), 0);
    EXPECT_STREQ(exact, "hello");
    EXPECT_EQ(required, 6u);
}
