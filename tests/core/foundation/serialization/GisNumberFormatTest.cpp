#include "core/foundation/serialization/GisNumberFormat.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using Vantrel::Core::Serialization::GisNumberFormat;

namespace {

// The defining form, straight from Qt.
QString reference(double value)
{
    QString s = QLocale::c().toString(value, 'f', 16);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

void expectSameAsReference(double value)
{
    const QString expected = reference(value);
    ASSERT_EQ(GisNumberFormat::formatFixed16(value), expected) << "value " << expected.toStdString();
    char buffer[GisNumberFormat::MaxFixed16Length];
    const qsizetype length = GisNumberFormat::formatFixed16(value, buffer);
    ASSERT_EQ(QString::fromLatin1(buffer, length), expected);
}

double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
} // namespace

TEST(GisNumberFormatTest, KnownTexts)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-2.0, "-2"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {123.456, "123.4560000000000031"},
        {1e-17, "0"},
        {-1e-17, "0"},
        {2.5e-17, "0"},
        {6e-17, "0.0000000000000001"},
        {1e-16, "0.0000000000000001"},
        {1e20, "100000000000000000000"},
        {std::ldexp(1.0, -17), "0.0000076293945313"}, // exact tie at the 17th place rounds up
        {-std::ldexp(1.0, -17), "-0.0000076293945313"},
        {0.9999999999999999, "0.9999999999999999"},
        {0.99999999999999999, "1"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::denorm_min(), "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GisNumberFormat::formatFixed16(c.value), QLatin1String(c.text)) << c.text;
        expectSameAsReference(c.value);
    }
    EXPECT_EQ(GisNumberFormat::formatFixed16(DBL_MAX).size(), 309);
    expectSameAsReference(DBL_MAX);
    expectSameAsReference(-DBL_MAX);
}

TEST(GisNumberFormatTest, MatchesQtOnRandomValues)
{
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-70, 70);
    for (int i = 0; i < 30000; ++i)
        expectSameAsReference(std::ldexp(unit(random), exponent(random)));
    // Arbitrary bit patterns: every exponent, subnormals and the huge range.
    for (int i = 0; i < 20000; ++i)
        expectSameAsReference(fromBits(random()));
    // Typical coordinates: degrees and metres with a few decimals.
    std::uniform_int_distribution<int> cents(-18000000, 18000000);
    for (int i = 0; i < 20000; ++i)
        expectSameAsReference(cents(random) / 100000.0);
}

TEST(GisNumberFormatTest, MatchesQtOnRoundingTiesAndCarries)
{
    // k / 2^n with n from 17 up have their last digit at or past the 17th
    // place, the half-way cases of the rounding.
    for (int n = 1; n <= 80; ++n) {
        for (int k = 1; k < 64; k += 2) {
            expectSameAsReference(std::ldexp(k, -n));
            expectSameAsReference(-std::ldexp(k, -n));
            expectSameAsReference(12345 + std::ldexp(k, -n));
        }
    }
    // Values next to whole numbers carry into the integer part.
    for (double whole : {0.0, 1.0, 9.0, 99.0, 1e15, 4503599627370495.0}) {
        double below = whole + 1.0;
        for (int step = 0; step < 40; ++step) {
            below = std::nextafter(below, 0.0);
            expectSameAsReference(below);
        }
    }
    // The edge of the fast path.
    for (double edge : {std::ldexp(1.0, 63), std::ldexp(1.0, 64), 1e19, 1e21, 1e60}) {
        expectSameAsReference(edge);
        expectSameAsReference(std::nextafter(edge, 0.0));
        expectSameAsReference(std::nextafter(edge, DBL_MAX));
    }
}
