#include "core/foundation/operations/InteropText.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Vantrel::Core::Interop;

namespace {
struct FamilyA;
struct FamilyB;
} // namespace

TEST(InteropText, NullReadsAsEmpty)
{
    EXPECT_TRUE(textFromWide(nullptr).isEmpty());
    EXPECT_TRUE(textFromWide(L"").isEmpty());
    EXPECT_EQ(textFromWide(L"a\u00e9\U0001F600"), QStringLiteral("a\u00e9\U0001F600"));
}

TEST(InteropText, CopiesWithinCapacityAndReturnsFullLength)
{
    const QString text = QStringLiteral("ab\U0001F600c"); // 5 UTF-16 units, 4 wchar_t units
    const struct
    {
        int capacity;
        const wchar_t* expected; // null when nothing may be written
    } cases[] = {
        {0, nullptr}, {-1, nullptr}, {1, L""}, {3, L"ab"}, {4, L"ab\U0001F600"}, {5, L"ab\U0001F600c"},
        {9, L"ab\U0001F600c"},
    };
    // The same through the UTF-8 form, and ASCII that goes in byte by byte.
    const auto fromUtf8 = [](const QString& t, wchar_t* b, int n) { return copyUtf8ToWide(t.toUtf8(), b, n); };
    for (const auto& copy : {std::function<int(const QString&, wchar_t*, int)>(copyTextToWide),
                             std::function<int(const QString&, wchar_t*, int)>(fromUtf8)}) {
        for (const auto& c : cases) {
            std::vector<wchar_t> buffer(10, L'#');
            EXPECT_EQ(copy(text, buffer.data(), c.capacity), 4) << c.capacity;
            if (c.expected)
                EXPECT_EQ(std::wstring(buffer.data()), std::wstring(c.expected)) << c.capacity;
            else
                EXPECT_EQ(buffer[0], L'#') << c.capacity;
        }
        EXPECT_EQ(copy(text, nullptr, 10), 4);
        EXPECT_EQ(copy(QString(), nullptr, 0), 0);
        // Long texts, with a character beyond ASCII inside a block of
        // sixteen bytes or in the tail after the blocks.
        for (const QString& longText : {QString(40, QLatin1Char('x')),
                                        QString(20, QLatin1Char('x')) + QChar(0xe9) + QString(19, QLatin1Char('y')),
                                        QString(35, QLatin1Char('x')) + QStringLiteral("\U0001F600z")}) {
            const std::wstring expected = longText.toStdWString();
            std::vector<wchar_t> buffer(64, L'#');
            EXPECT_EQ(copy(longText, buffer.data(), 64), int(expected.size()));
            EXPECT_EQ(std::wstring(buffer.data()), expected);
        }
        for (const int capacity : {1, 3, 4, 9}) {
            std::vector<wchar_t> buffer(10, L'#');
            EXPECT_EQ(copy(QStringLiteral("abc"), buffer.data(), capacity), 3);
            EXPECT_EQ(std::wstring(buffer.data()), std::wstring(L"abc").substr(0, std::size_t(capacity - 1)));
        }
    }
}

TEST(InteropText, LastErrorsAreSeparatePerFamilyAndThread)
{
    using A = InteropLastError<FamilyA>;
    using B = InteropLastError<FamilyB>;
    A::set(QStringLiteral("first"));
    B::clear();
    EXPECT_EQ(A::copyTo(nullptr, 0), 5);
    EXPECT_EQ(B::copyTo(nullptr, 0), 0);

    int otherThreadLength = -1;
    std::thread other([&otherThreadLength]() {
        otherThreadLength = A::copyTo(nullptr, 0);
        A::set(std::runtime_error("other thread"));
    });
    other.join();
    EXPECT_EQ(otherThreadLength, 0);

    wchar_t buffer[16];
    EXPECT_EQ(A::copyTo(buffer, 16), 5);
    EXPECT_EQ(std::wstring(buffer), L"first");
    A::clear();
    EXPECT_EQ(A::copyTo(buffer, 16), 0);
    EXPECT_EQ(buffer[0], L'\0');
}

TEST(InteropText, InvalidUtf32IsRefusedAndEveryValidUnitKept)
{
    const struct
    {
        const char* what;
        std::vector<wchar_t> units; // without the NUL
    } invalid[] = {
        {"above U+10FFFF", {L'a', static_cast<wchar_t>(0x110041)}},
        {"negative unit", {static_cast<wchar_t>(-1)}},
        {"high surrogate", {static_cast<wchar_t>(0xD83D)}},
        {"surrogate pair as two units", {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}},
        {"low surrogate", {L'x', static_cast<wchar_t>(0xDC00), L'y'}},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.what);
        std::vector<wchar_t> text = c.units;
        text.push_back(L'\0');
        try {
            textFromWide(text.data());
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Text is not valid UTF-32.");
        }
    }

    // A leading or inner U+FEFF is a character like any other.
    EXPECT_EQ(textFromWide(L"\uFEFFid"), QString(QChar(0xFEFF)) + QStringLiteral("id"));
    EXPECT_EQ(textFromWide(L"{\"id\":\"\uFEFFx\"}"), QStringLiteral("{\"id\":\"") + QChar(0xFEFF) + QStringLiteral("x\"}"));
    EXPECT_NE(textFromWide(L"\uFEFFid"), textFromWide(L"id"));
    EXPECT_EQ(textFromWide(L"\U0010FFFF"), QString::fromUcs4(U"\U0010FFFF", 1));
}
