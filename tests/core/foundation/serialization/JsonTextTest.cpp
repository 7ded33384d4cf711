#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QDate>
#include <QVariantList>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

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


// The size must match the written text exactly: memory charges rely on it.
void expectSizeOfWrittenText(const QVariantMap& map, const char* name)
{
    const QJsonDocument document(QJsonObject::fromVariantMap(map));
    EXPECT_EQ(JsonText::compactSize(map), JsonText::write(document, QJsonDocument::Compact).size()) << name;
    EXPECT_EQ(JsonText::compactSize(map, false), document.toJson(QJsonDocument::Compact).size()) << name;
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(JsonText, CompactSizeIsTheSizeOfTheWrittenText)
{
    const QString loneHigh(QChar(0xD800));
    const QString loneLow(QChar(0xDC00));
    const QString pair = QString::fromUcs4(U"\U0001F600", 1);
    const struct {
        const char* name;
        QVariantMap map;
    } cases[] = {
        {"empty", {}},
        {"null and invalid", {{u8("a"), QVariant()}, {u8("b"), QVariant::fromValue(nullptr)}}},
        {"booleans", {{u8("t"), true}, {u8("f"), false}}},
        {"integers", {{u8("i"), -2147483647 - 1}, {u8("u"), 4294967295u},
                      {u8("l"), Q_INT64_C(-9223372036854775807) - 1}, {u8("z"), 0}}},
        {"doubles", {{u8("a"), 0.1}, {u8("b"), -0.0}, {u8("c"), 3.0}, {u8("d"), 1e20}, {u8("e"), 1e21},
                     {u8("f"), 1e300}, {u8("g"), 5e-324}, {u8("h"), 123456789.125}, {u8("i"), 9007199254740993.0},
                     {u8("j"), -1.5e-7}}},
        {"non-finite doubles", {{u8("n"), std::nan("")}, {u8("p"), std::numeric_limits<double>::infinity()},
                                {u8("m"), -std::numeric_limits<double>::infinity()}}},
        {"escapes", {{u8("q\"k"), u8("a\"b\\c/d")},
                     {u8("c"), u8("\b\f\n\r\t") + QChar(1) + QChar(0x1f) + QChar(0x7f)}}},
        {"unicode", {{u8("é"), u8("日本語") + pair}, {u8("s"), loneHigh + u8("x") + loneLow + loneHigh}}},
        {"marks", {{jsonTextMark + u8("k"), jsonTextMark}, {u8("m"), u8("a") + jsonTextMark + jsonTextMark}}},
        {"converted", {{u8("date"), QDate(2024, 2, 29)}, {u8("bytes"), QByteArray("ab\"c")}, {u8("float"), 0.1f},
                       {u8("ull"), Q_UINT64_C(18446744073709551615)},
                       {u8("list"), QVariantList{1, u8("x"), QVariantList{}}},
                       {u8("map"), QVariantMap{{u8("k"), jsonTextMark}}},
                       {u8("strings"), QStringList{u8("a"), u8("b")}}}},
    };
    for (const auto& c : cases)
        expectSizeOfWrittenText(c.map, c.name);

    // Random UTF-16 units (any surrogate order) and random double bit patterns.
    std::mt19937_64 random(7);
    for (int round = 0; round < 200; ++round) {
        QVariantMap map;
        for (int field = 0; field < 6; ++field) {
            QString text;
            for (int i = int(random() % 12); i > 0; --i)
                text.append(QChar(char16_t(random() % 3 == 0 ? random() % 0x80 : random() % 0x10000)));
            const std::uint64_t bits = random();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            map.insert(text + QString::number(field), field % 2 == 0 ? QVariant(text) : QVariant(d));
        }
        expectSizeOfWrittenText(map, "random");
    }
}

} // namespace
} // namespace Vantrel::Core::Serialization
