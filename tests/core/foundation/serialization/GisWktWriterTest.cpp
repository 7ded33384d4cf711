#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/serialization/GisWktWriter.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::Wkt::GisWktReader;
using Vantrel::Core::Serialization::Wkt::GisWktWriter;

namespace {

using Vantrel::Testing::NaN;

GisShapePolyline polyline(const PartCoordinates& parts)
{
    GisShapePolyline line;
    line.parts() = partsFrom(parts);
    return line;
}

GisShapePolygon polygon(const PartCoordinates& rings)
{
    GisShapePolygon shape;
    shape.parts() = partsFrom(rings);
    return shape;
}
} // namespace

TEST(GisWktWriterTest, Points)
{
    EXPECT_EQ(GisWktWriter::writePoint(GisShapePoint(1, 2)), QStringLiteral("POINT (1 2)"));
    EXPECT_EQ(GisWktWriter::writePoint(GisShapePoint(0.1, -0.0)), QStringLiteral("POINT (0.1 0)"));
    EXPECT_EQ(GisWktWriter::writePoint(GisShapePoint(2.5e-17, 1e20)), QStringLiteral("POINT (0 100000000000000000000)"));
    EXPECT_EQ(GisWktWriter::writePoint(GisShapePoint(123.456, -7.25)),
              QStringLiteral("POINT (123.4560000000000031 -7.25)"));
    // writePoint does not test for emptiness; toWkt does.
    EXPECT_EQ(GisWktWriter::writePoint(GisShapePoint()), QStringLiteral("POINT (nan nan)"));
    EXPECT_EQ(GisShapePoint().toWkt(), QStringLiteral("POINT EMPTY"));
    EXPECT_EQ(GisShapePoint(NaN, 1).toWkt(), QStringLiteral("POINT EMPTY"));
    EXPECT_EQ(GisShapePoint(3, 4).toWkt(), QStringLiteral("POINT (3 4)"));
}

TEST(GisWktWriterTest, Polylines)
{
    struct Case {
        PartCoordinates parts;
        const char* writer;
        const char* slot;
    };
    const Case cases[] = {
        {{}, "LINESTRING EMPTY", "LINESTRING EMPTY"},
        {{{}}, "LINESTRING ()", "LINESTRING EMPTY"},
        {{{{1, 1}}}, "LINESTRING (1 1)", "LINESTRING EMPTY"},
        {{{{0, 0}, {1, 1}}}, "LINESTRING (0 0, 1 1)", "LINESTRING (0 0, 1 1)"},
        {{{{0, 0}, {1, 0}, {0, 0}}}, "LINESTRING (0 0, 1 0, 0 0)", "LINESTRING (0 0, 1 0, 0 0)"},
        {{{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}}, "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))",
         "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))"},
        {{{{0, 0}, {1, 1}}, {}}, "MULTILINESTRING ((0 0, 1 1), ())", "MULTILINESTRING ((0 0, 1 1), ())"},
        {{{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 6}}}, "MULTILINESTRING ((0 0, 1 0, 1 1), (5 5, 6 6))",
         "MULTILINESTRING ((0 0, 1 0, 1 1), (5 5, 6 6))"}, // never closed
    };
    for (const Case& c : cases) {
        const GisShapePolyline line = polyline(c.parts);
        EXPECT_EQ(GisWktWriter::writePolyline(line), QLatin1String(c.writer));
        EXPECT_EQ(line.toWkt(), QLatin1String(c.slot));
    }
}

TEST(GisWktWriterTest, PolygonsCloseTheirRings)
{
    struct Case {
        PartCoordinates rings;
        const char* writer;
        const char* slot;
    };
    const Case cases[] = {
        {{}, "POLYGON EMPTY", "POLYGON EMPTY"},
        {{{}}, "POLYGON (())", "POLYGON EMPTY"},
        {{{{4, 4}}}, "POLYGON ((4 4))", "POLYGON EMPTY"},
        {{{{0, 0}, {1, 0}, {1, 1}}}, "POLYGON ((0 0, 1 0, 1 1, 0 0))", "POLYGON ((0 0, 1 0, 1 1, 0 0))"},
        {{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, "POLYGON ((0 0, 1 0, 1 1, 0 0))", "POLYGON ((0 0, 1 0, 1 1, 0 0))"},
        {{{{0, 0}, {1, 0}}, {}}, "POLYGON ((0 0, 1 0, 0 0), ())", "POLYGON ((0 0, 1 0, 0 0), ())"},
        {{{{NaN, 0}, {1, 0}, {NaN, 0}}}, "POLYGON ((nan 0, 1 0, nan 0, nan 0))",
         "POLYGON ((nan 0, 1 0, nan 0, nan 0))"},
    };
    for (const Case& c : cases) {
        const GisShapePolygon shape = polygon(c.rings);
        EXPECT_EQ(GisWktWriter::writePolygon(shape), QLatin1String(c.writer));
        EXPECT_EQ(shape.toWkt(), QLatin1String(c.slot));
    }
}

TEST(GisWktWriterTest, MultiPolygonWritesBackAsMultiPolygon)
{
    const QString multi = QStringLiteral("MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))");
    const auto shape = GisWktReader::read(multi);
    EXPECT_EQ(shape->toWkt(), multi);
    // One outer ring with a hole stays a POLYGON.
    const QString holed = QStringLiteral("MULTIPOLYGON (((0 0, 9 0, 9 9, 0 0), (5 2, 6 2, 6 3, 5 2)))");
    EXPECT_EQ(GisWktReader::read(holed)->toWkt(), QStringLiteral("POLYGON ((0 0, 9 0, 9 9, 0 0), (5 2, 6 2, 6 3, 5 2))"));
}

TEST(GisWktWriterTest, WrittenNumbersReadBackExactly)
{
    const double values[] = {1.0, -1.0, 3.141592653589793, 1e15 + 0.5, 123456.789, -98765.4321, 2.0 / 3.0 + 1,
                             6378137.0, 4.2e8, 1.7976931348623157e308, -0.1 - 1};
    for (double value : values) {
        const GisShapePoint read = GisWktReader::readPoint(GisWktWriter::writePoint(GisShapePoint(value, -value)));
        EXPECT_EQ(read.x(), value);
        EXPECT_EQ(read.y(), -value);
    }
    // Below 1 only 16 decimal places survive.
    const GisShapePoint small = GisWktReader::readPoint(GisWktWriter::writePoint(GisShapePoint(1e-10 / 3, 0)));
    EXPECT_NEAR(small.x(), 1e-10 / 3, 1e-16);
}
