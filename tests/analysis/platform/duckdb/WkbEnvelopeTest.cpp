#include "analysis/platform/duckdb/WkbEnvelope.h"

#include "../../support/AnalysisTestSupport.h"

#include <gtest/gtest.h>

using namespace Vantrel::Data::DuckDB;
using Vantrel::Analysis::Testing::wkb;

namespace {

bool envelopeOf(const QByteArray& data, WkbBounds& bounds)
{
    return wkbEnvelope(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()),
                       bounds);
}

} // namespace

TEST(WkbEnvelope, Shapes)
{
    const struct {
        const char* wkt;
        double xMin, yMin, xMax, yMax;
    } cases[] = {
        {"POINT (1 2)", 1, 2, 1, 2},
        {"LINESTRING (0 5, 3 -1, 2 2)", 0, -1, 3, 5},
        {"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))", 0, 0, 10, 10},
        {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 7, 5 5)))", 0, 0, 6, 7},
        {"MULTILINESTRING ((0 0, 1 1), (-3 4, 0 0))", -3, 0, 1, 4},
    };
    for (const auto& c : cases) {
        WkbBounds bounds;
        ASSERT_TRUE(envelopeOf(wkb(QString::fromLatin1(c.wkt)), bounds)) << c.wkt;
        EXPECT_FALSE(bounds.empty);
        EXPECT_EQ(bounds.xMin, c.xMin) << c.wkt;
        EXPECT_EQ(bounds.yMin, c.yMin) << c.wkt;
        EXPECT_EQ(bounds.xMax, c.xMax) << c.wkt;
        EXPECT_EQ(bounds.yMax, c.yMax) << c.wkt;
    }
}

TEST(WkbEnvelope, OtherEncodings)
{
    WkbBounds bounds;
    // Big-endian point (1, 2).
    ASSERT_TRUE(envelopeOf(QByteArray::fromHex("00000000013ff00000000000004000000000000000"), bounds));
    EXPECT_EQ(bounds.xMax, 1.0);
    EXPECT_EQ(bounds.yMax, 2.0);
    // ISO point Z (1001) and EWKB point with SRID and Z.
    ASSERT_TRUE(envelopeOf(QByteArray::fromHex("01e9030000000000000000f03f00000000000000400000000000000840"), bounds));
    EXPECT_EQ(bounds.yMin, 2.0);
    ASSERT_TRUE(envelopeOf(
        QByteArray::fromHex("01010000a0e6100000000000000000f03f00000000000000400000000000000840"), bounds));
    EXPECT_EQ(bounds.xMin, 1.0);
    // Multipoint with two points.
    ASSERT_TRUE(envelopeOf(QByteArray::fromHex("0104000000020000000101000000000000000000f03f000000000000f03f"
                                               "010100000000000000000000400000000000000040"),
                           bounds));
    EXPECT_EQ(bounds.xMax, 2.0);
    // Empty point (NaN) and empty polygon: valid, no envelope.
    ASSERT_TRUE(envelopeOf(QByteArray::fromHex("0101000000000000000000f87f000000000000f87f"), bounds));
    EXPECT_TRUE(bounds.empty);
    ASSERT_TRUE(envelopeOf(QByteArray::fromHex("010300000000000000"), bounds));
    EXPECT_TRUE(bounds.empty);
}

TEST(WkbEnvelope, MalformedIsRefused)
{
    const char* cases[] = {
        "",                                   // nothing
        "02",                                 // bad byte order
        "0101000000000000",                   // truncated point
        "010200000005000000000000000000f03f", // count beyond the data
        "01030000000000008000",               // 2^31 rings
        "0107000000ffffffff0107000000",       // huge collection
        "0108000000",                         // unknown type
        "01b90b0000",                         // ISO code above 3999
    };
    for (const char* hex : cases) {
        WkbBounds bounds;
        EXPECT_FALSE(envelopeOf(QByteArray::fromHex(hex), bounds)) << hex;
    }
    // Collections nested deeper than 32 levels.
    QByteArray nested;
    for (int i = 0; i < 40; ++i)
        nested += QByteArray::fromHex("010700000001000000");
    nested += QByteArray::fromHex("0101000000000000000000f03f000000000000f03f");
    WkbBounds bounds;
    EXPECT_FALSE(envelopeOf(nested, bounds));
}
