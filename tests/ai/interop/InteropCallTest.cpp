#include "ai/interop/InteropCall.h"
#include "ai/interop/VantrelAI.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

using namespace Vantrel::AI;

namespace {

// The text of a returned wide string, which is freed.
QString interopCallTake(wchar_t* text)
{
    if (!text)
        return QStringLiteral("<null>");
    const QString value = QString::fromWCharArray(text);
    VantrelAI_FreeString(text);
    return value;
}

QString interopCallLastError()
{
    return interopCallTake(VantrelAI_GetLastError());
}

std::string interopCallErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

struct InteropCallEmptyError : std::exception
{
    const char* what() const noexcept override { return ""; }
};

} // namespace

TEST(InteropCall, SuccessIsCompactSortedJsonAndClearsTheError)
{
    EXPECT_EQ(runInteropCall([]() -> QJsonObject { throw std::runtime_error("earlier"); }), nullptr);
    EXPECT_EQ(interopCallLastError(), QStringLiteral("earlier"));
    const QString text = interopCallTake(runInteropCall([] {
        QJsonObject object;
        object.insert(QStringLiteral("zeta"), 1);
        object.insert(QStringLiteral("alpha"), QJsonArray{QStringLiteral("a b"), 2.5});
        object.insert(QStringLiteral("mid"), QJsonObject{{QStringLiteral("k"), true}});
        return object;
    }));
    EXPECT_EQ(text, QStringLiteral("{\"alpha\":[\"a b\",2.5],\"mid\":{\"k\":true},\"zeta\":1}"));
    EXPECT_EQ(interopCallLastError(), QString());
}

TEST(InteropCall, ExceptionsBecomeTheFamilysError)
{
    const struct
    {
        std::function<QJsonObject()> builder;
        QString error;
    } cases[] = {
        {[]() -> QJsonObject { throw std::invalid_argument("Gr\xC3\xB6\xC3\x9F" "e ung\xC3\xBCltig"); },
         QStringLiteral("Gr\u00F6\u00DFe ung\u00FCltig")},
        {[]() -> QJsonObject { throw InteropCallEmptyError(); }, QStringLiteral("Unknown exception")},
        {[]() -> QJsonObject { throw std::runtime_error(""); }, QStringLiteral("Unknown exception")},
        {[]() -> QJsonObject { throw 42; }, QStringLiteral("Unknown Vantrel.AI interop error.")},
        {[]() -> QJsonObject { throw std::bad_alloc(); }, QStringLiteral("std::bad_alloc")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runInteropCall(c.builder), nullptr);
        EXPECT_EQ(interopCallLastError(), c.error);
    }
    // The task functions' error is another slot.
    char* taskError = VantrelAI_GetLastTaskErrorUtf8();
    ASSERT_NE(taskError, nullptr);
    EXPECT_STREQ(taskError, "");
    VantrelAI_FreeTaskString(taskError);
}

TEST(InteropCall, CopyWideStringCountsWideUnits)
{
    const QString text = QStringLiteral("a\u00E9\U0001F600z");
    wchar_t* copy = copyWideString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::wstring(copy), std::wstring(L"a\u00E9\U0001F600z"));
    EXPECT_EQ(std::wstring(copy).size(), 4u);
    VantrelAI_FreeString(copy);

    wchar_t* empty = copyWideString(QString());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], L'\0');
    VantrelAI_FreeTaskString(empty);
}

TEST(InteropCall, ParseRequestObject)
{
    EXPECT_EQ(interopCallErrorOf([] { parseRequestObject(nullptr); }), "Required wide string is null.");
    const struct
    {
        const wchar_t* text;
        std::string error;
    } failures[] = {
        {L"[]", "Invalid AI request JSON: no error occurred"},
        {L"12", "Invalid AI request JSON: illegal value"},
        {L"", "Invalid AI request JSON: illegal value"},
        {L"{\"a\":1} x", "Invalid AI request JSON: garbage at the end of the document"},
        {L"{\"a\":1,}", "Invalid AI request JSON: object is missing after a comma"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(interopCallErrorOf([&] { parseRequestObject(f.text); }), f.error);
    // A unit that is no character is refused rather than read as another text.
    const wchar_t surrogate[] = {L'{', static_cast<wchar_t>(0xD800), L'}', L'\0'};
    EXPECT_EQ(interopCallErrorOf([&] { parseRequestObject(surrogate); }), "Text is not valid UTF-32.");

    const QJsonObject object = parseRequestObject(L" {\"name\":\"\U0001F600\",\"n\":[1]} ");
    EXPECT_EQ(object.value(QStringLiteral("name")).toString(), QStringLiteral("\U0001F600"));
    EXPECT_EQ(object.value(QStringLiteral("n")).toArray().size(), 1);
}

TEST(InteropCall, TensorSpecAndStringLists)
{
    const AiTensorSpec spec{QStringLiteral("images"), AiTensorDataType::UInt8, AiTensorLayout::NHWC,
                            {1, -1, 5000000000LL, 3}};
    EXPECT_EQ(tensorSpecJson(spec),
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("images")},
                           {QStringLiteral("dataType"), QStringLiteral("UInt8")},
                           {QStringLiteral("layout"), QStringLiteral("NHWC")},
                           {QStringLiteral("shape"), QJsonArray{1, -1, 5000000000LL, 3}}}));
    const AiTensorSpec unknown{QString(), static_cast<AiTensorDataType>(17), static_cast<AiTensorLayout>(-3), {}};
    const QJsonObject named = tensorSpecJson(unknown);
    EXPECT_EQ(named.value(QStringLiteral("dataType")).toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(named.value(QStringLiteral("layout")).toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(named.value(QStringLiteral("shape")).toArray(), QJsonArray());

    const QJsonArray list = tensorSpecListJson({spec, unknown});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("images"));
    EXPECT_EQ(list.at(1).toObject().value(QStringLiteral("name")).toString(), QString());
    EXPECT_EQ(tensorSpecListJson({}), QJsonArray());

    EXPECT_EQ(stringListJson({QStringLiteral("b"), QStringLiteral("a"), QString()}),
              (QJsonArray{QStringLiteral("b"), QStringLiteral("a"), QString()}));
}
