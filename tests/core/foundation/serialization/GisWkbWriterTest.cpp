#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::Wkb::GisWkbReader;
using Vantrel::Core::Serialization::Wkb::GisWkbWriter;

namespace {

using Vantrel::Testing::NaN;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}
} // namespace

TEST(GisWkbWriterTest, PointIsTwentyOneBytes)
{
    const QByteArray expected = bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40});
    EXPECT_EQ(GisWkbWriter::writePoint(GisShapePoint(1, 2)), expected);
    EXPECT_EQ(GisShapePoint(1, 2).toWkb(), expected);
    for (const GisShapePoint& empty : {GisShapePoint(), GisShapePoint(NaN, 1), GisShapePoint(1, NaN)}) {
        EXPECT_EQ(failureOf([&] { GisWkbWriter::writePoint(empty); }),
                  "runtime_error: POINT EMPTY cannot be written as standard OGC WKB.");
        EXPECT_EQ(failureOf([&] { empty.toWkb(); }),
                  "runtime_error: POINT EMPTY cannot be written as standard OGC WKB.");
    }
}

TEST(GisWkbWriterTest, GoldenBytes)
{
    struct Case {
        const char* name;
        QByteArray written;
        QByteArray expected;
    };
    GisShapePolyline noParts;
    GisShapePolyline onePart;
    onePart.parts() = partsFrom({{{0, 0}, {1, 1}}});
    GisShapePolyline emptyPart;
    emptyPart.parts() = partsFrom({{}});
    GisShapePolyline twoParts;
    twoParts.parts() = partsFrom({{{0, 0}, {1, 1}}, {}});
    GisShapePolygon openRing;
    openRing.parts() = partsFrom({{{0, 0}, {1, 0}, {1, 1}}});
    GisShapePolygon rings;
    rings.parts() = partsFrom({{}, {{2, 2}}, {{0, 0}, {1, 0}, {0, 0}}});
    GisShapePolygon noRings;

    const Case cases[] = {
        {"no parts", GisWkbWriter::writePolyline(noParts), hex("010200000000000000")},
        {"one empty part", GisWkbWriter::writePolyline(emptyPart), hex("010200000000000000")},
        {"one part", GisWkbWriter::writePolyline(onePart),
         hex("010200000002000000"
             "00000000000000000000000000000000"
             "000000000000f03f000000000000f03f")},
        {"two parts", GisWkbWriter::writePolyline(twoParts),
         hex("010500000002000000"
             "010200000002000000"
             "00000000000000000000000000000000"
             "000000000000f03f000000000000f03f"
             "010200000000000000")},
        {"open ring", GisWkbWriter::writePolygon(openRing),
         hex("01030000000100000004000000"
             "00000000000000000000000000000000"
             "000000000000f03f0000000000000000"
             "000000000000f03f000000000000f03f"
             "00000000000000000000000000000000")},
        {"empty, single and closed rings", GisWkbWriter::writePolygon(rings),
         hex("0103000000030000000000000001000000"
             "00000000000000400000000000000040"
             "03000000"
             "00000000000000000000000000000000"
             "000000000000f03f0000000000000000"
             "00000000000000000000000000000000")},
        {"no rings", GisWkbWriter::writePolygon(noRings), hex("010300000000000000")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.written.toHex(), c.expected.toHex()) << c.name;
    EXPECT_EQ(onePart.toWkb(), GisWkbWriter::writePolyline(onePart));
    EXPECT_EQ(openRing.toWkb(), GisWkbWriter::writePolygon(openRing));
}

TEST(GisWkbWriterTest, NaNRingEndsCountAsDifferent)
{
    GisShapePolygon polygon;
    polygon.parts() = partsFrom({{{NaN, 0}, {1, 1}, {NaN, 0}}});
    const QByteArray data = GisWkbWriter::writePolygon(polygon);
    EXPECT_EQ(data.size(), 9 + 4 + 4 * 16);
    EXPECT_EQ(GisWkbReader::readPolygon(data).parts().first().size(), 4);
}

TEST(GisWkbWriterTest, MultiPolygonWritesBackAsMultiPolygon)
{
    const QByteArray multi = hex("010600000002000000"
                                 "0103000000010000000400000000000000000000000000000000000000"
                                 "000000000000f03f0000000000000000000000000000f03f000000000000f03f"
                                 "00000000000000000000000000000000"
                                 "00000000030000000100000004"
                                 "40140000000000004014000000000000"
                                 "40180000000000004014000000000000"
                                 "40180000000000004018000000000000"
                                 "40140000000000004014000000000000");
    const auto shape = GisWkbReader::read(multi);
    const QByteArray written = shape->toWkb();
    EXPECT_EQ(written.left(9).toHex(), QByteArray("010600000002000000"));
    const auto& polygon = dynamic_cast<const GisShapePolygon&>(*shape);
    EXPECT_EQ(coordinatesOf(polygon.parts()),
              (PartCoordinates{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}}));
    EXPECT_EQ(coordinatesOf(GisWkbReader::readMultiPolygon(written).parts()), coordinatesOf(polygon.parts()));
}
