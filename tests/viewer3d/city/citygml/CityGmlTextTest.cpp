#include "viewer3d/city/CityGmlText.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The split the coordinate lists were first read with; the hand-written
// splitter must cut at exactly the same characters.
QStringList cityGmlTextRegexSplit(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts);
}

} // namespace

TEST(CityGmlText, WhitespacePartsCutAtTheSameCharactersAsTheRegularExpression)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("1 2 3"),
        QStringLiteral("  1\t2\n3\r\n4\v5\f6  "),
        QStringLiteral("1\u00a02 3"),      // a no-break space joins
        QStringLiteral("1\u20032\u30003"), // so do em and ideographic spaces
        QStringLiteral("1\u00852"),        // and next line
        QStringLiteral("-1.5e3 +2 .5"),
    };
    for (const QString& text : cases)
        EXPECT_EQ(Vantrel3D::citygml_detail::whitespaceParts(text), cityGmlTextRegexSplit(text)) << text.toStdString();
    for (char16_t c = 0; c < 0x3001; ++c) {
        const QString text = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        EXPECT_EQ(Vantrel3D::citygml_detail::whitespaceParts(text), cityGmlTextRegexSplit(text)) << int(c);
    }
}

TEST(CityGmlText, FiniteNumberOfAView)
{
    const QString list = QStringLiteral("12.5 nan 1e999 x");
    std::vector<QStringView> parts;
    Vantrel3D::citygml_detail::appendWhitespaceViews(list, parts);
    ASSERT_EQ(parts.size(), 4u);
    double value = 0.0;
    EXPECT_TRUE(Vantrel3D::citygml_detail::finiteNumber(parts[0], value));
    EXPECT_EQ(value, 12.5);
    EXPECT_FALSE(Vantrel3D::citygml_detail::finiteNumber(parts[1], value));
    EXPECT_FALSE(Vantrel3D::citygml_detail::finiteNumber(parts[2], value));
    EXPECT_FALSE(Vantrel3D::citygml_detail::finiteNumber(parts[3], value));
}

TEST(CityGmlText, PlainDecimalsReadAsQtReadsThem)
{
    using Vantrel3D::citygml_detail::plainDecimal;
    // Forms outside the fast path are refused by it and read by Qt instead.
    struct Case {
        const char* text;
        bool plain;
    };
    const Case cases[] = {
        {"0", true}, {"-0", true}, {"0.5", true}, {"-0.000", true}, {"12.375", true}, {"483920", true},
        {"9.000000001", true}, {"1234567890123456789012345.678", true}, {"0.1000000000000000055511151231257827", true},
        {"", false}, {"-", false}, {".5", false}, {"5.", false}, {"+5", false}, {"1e5", false}, {"007", false},
        {"1.2.3", false}, {"--1", false}, {"1-2", false}, {"0x10", false}, {"nan", false}, {"1,5", false},
        {"12345678901234567890123456789012345678901", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        double value = 0.0;
        EXPECT_EQ(plainDecimal(text, value), c.plain) << c.text;
        if (c.plain) {
            bool ok = false;
            const double qt = QStringView(text).toDouble(&ok);
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(std::memcmp(&value, &qt, sizeof value), 0) << c.text;
        }
    }
    double value = 0.0;
    EXPECT_FALSE(plainDecimal(QStringLiteral("1\u0663"), value)); // an Arabic-Indic digit

    // Random decimals of every length up to the limit: bit for bit Qt's value.
    std::mt19937_64 random(245);
    for (int i = 0; i < 200000; ++i) {
        const int whole = 1 + int(random() % 19);
        const int fraction = int(random() % 20); // at most 40 characters
        QString text = random() % 2 ? QStringLiteral("-") : QString();
        text += QChar(u'1' + char16_t(random() % 9));
        for (int k = 1; k < whole; ++k)
            text += QChar(u'0' + char16_t(random() % 10));
        if (fraction > 0) {
            text += QLatin1Char('.');
            for (int k = 0; k < fraction; ++k)
                text += QChar(u'0' + char16_t(random() % 10));
        }
        ASSERT_TRUE(plainDecimal(text, value)) << text.toStdString();
        bool ok = false;
        const double qt = QStringView(text).toDouble(&ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(std::memcmp(&value, &qt, sizeof value), 0) << text.toStdString();
    }
}
