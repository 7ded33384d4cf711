#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

namespace Vantrel::Core::Serialization {
namespace {

const QString jsonTextMark(QChar(0xFEFF));

TEST(JsonText, MarksSurviveWriteThenParseInKeysValuesAndArrays)
{
    QJsonObject object;
    object.insert(jsonTextMark + QStringLiteral("key"), jsonTextMark + QStringLiteral("x > 1"));
    object.insert(QStringLiteral("middle"), QStringLiteral("a") + jsonTextMark + QStringLiteral("b"));
    object.insert(QStringLiteral("list"), QJsonArray{QJsonValue(jsonTextMark)});
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        const QByteArray text = JsonText::write(QJsonDocument(object), format);
        EXPECT_FALSE(text.contains("\xEF\xBB\xBF"));
        EXPECT_TRUE(text.contains("\\ufeff"));
        // Plain Qt reads the escaped text back exactly too.
        EXPECT_EQ(QJsonDocument::fromJson(text).object(), object);
        EXPECT_EQ(JsonText::parse(text).object(), object);
    }
}

TEST(JsonText, LiteralMarksInHostTextAreKept)
{
    const struct {
        const char* name;
        QByteArray json;
        QString key;
        QString value;
    } cases[] = {
        {"value", "{\"k\":\"\xEF\xBB\xBFx > 1\"}", QStringLiteral("k"), jsonTextMark + QStringLiteral("x > 1")},
        {"key", "{\"\xEF\xBB\xBFk\":\"v\"}", jsonTextMark + QStringLiteral("k"), QStringLiteral("v")},
        {"after an escaped quote", "{\"k\":\"a\\\"\xEF\xBB\xBF\"}", QStringLiteral("k"),
         QStringLiteral("a\"") + jsonTextMark},
        {"leading mark outside strings", "\xEF\xBB\xBF{\"k\":\"v\"}", QStringLiteral("k"), QStringLiteral("v")},
    };
    for (const auto& c : cases) {
        QJsonParseError error;
        const QJsonDocument document = JsonText::parse(c.json, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.name;
        EXPECT_EQ(document.object().value(c.key).toString(), c.value) << c.name;
    }
    // Two host texts that differ only by the mark stay different.
    EXPECT_NE(JsonText::parse("[\"\xEF\xBB\xBFx > 1\"]"), JsonText::parse("[\"x > 1\"]"));
}

TEST(JsonText, TextWithoutMarksIsUnchangedAndBadTextStillFails)
{
    const QByteArray plain = "{\"a\":[1,2,\"\\u00e9\"]}";
    EXPECT_EQ(JsonText::escapeByteOrderMarks(plain), plain);
    EXPECT_EQ(JsonText::write(QJsonDocument::fromJson(plain), QJsonDocument::Compact),
              QJsonDocument::fromJson(plain).toJson(QJsonDocument::Compact));
    QJsonParseError error;
    EXPECT_TRUE(JsonText::parse("{\"a\":\"\xEF\xBB\xBF", &error).isNull());
    EXPECT_NE(error.error, QJsonParseError::NoError);
}

} // namespace
} // namespace Vantrel::Core::Serialization
