#include "viewer3d/city/CityGmlText.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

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
