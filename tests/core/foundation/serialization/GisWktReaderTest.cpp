#include "core/foundation/serialization/GisWktReader.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::Wkt::GisWktReader;

namespace {

struct ReadCase {
    const char* text;
    GisShapeType type;
    PartCoordinates parts; // a point is one part of one point
};
} // namespace

TEST(GisWktReaderTest, ReadsEveryKeyword)
{
    const ReadCase cases[] = {
        {"POINT(1 2)", GisShapeType::Point, {{{1, 2}}}},
        {"  point (1 2)  ", GisShapeType::Point, {{{1, 2}}}},
        {"POINT Z (1 2 3)", GisShapeType::Point, {{{1, 2}}}},
        {"POINTZ(1 2 3 4)", GisShapeType::Point, {{{1, 2}}}},
        {"POINT (-1.5e3\t+2.25)", GisShapeType::Point, {{{-1500, 2.25}}}},
        {"LINESTRING (0 0, 1 1, 2 0)", GisShapeType::Polyline, {{{0, 0}, {1, 1}, {2, 0}}}},
        {"LineString M (0 0 7, 1 1 8)", GisShapeType::Polyline, {{{0, 0}, {1, 1}}}},
        {"LINESTRING EMPTY", GisShapeType::Polyline, {}},
        {"LINESTRING ()", GisShapeType::Polyline, {{}}},
        {"LINESTRING (0 0,,1 1)", GisShapeType::Polyline, {{{0, 0}, {1, 1}}}},
        {"MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))", GisShapeType::Polyline, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}}},
        {"MULTILINESTRING EMPTY", GisShapeType::Polyline, {}},
        {"MULTILINESTRING ((0 0, 1 1), junk (2 2))", GisShapeType::Polyline, {{{0, 0}, {1, 1}}, {{2, 2}}}},
        {"POLYGON ((0 0, 1 0, 1 1, 0 0), (0.2 0.2, 0.4 0.2, 0.2 0.4))", GisShapeType::Polygon,
         {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0.2, 0.2}, {0.4, 0.2}, {0.2, 0.4}}}},
        {"POLYGON ((0 0, 1 0, 1 1))", GisShapeType::Polygon, {{{0, 0}, {1, 0}, {1, 1}}}}, // not closed
        {"POLYGON (0 0, 1 0, 1 1, 0 0)", GisShapeType::Polygon, {}},                          // no ring groups
        {"POLYGON EMPTY", GisShapeType::Polygon, {}},
        {"POLYGON ((0 0, 1 0, 1 1, 0 0)", GisShapeType::Polygon, {}}, // the ring group never closes
        {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))", GisShapeType::Polygon,
         {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}}},
        {"MULTIPOLYGON (((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 1 2, 1 1)), ((9 9, 8 9, 9 8, 9 9)))",
         GisShapeType::Polygon,
         {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {{1, 1}, {2, 1}, {1, 2}, {1, 1}}, {{9, 9}, {8, 9}, {9, 8}, {9, 9}}}},
        {"MULTIPOLYGON EMPTY", GisShapeType::Polygon, {}},
        {"POLYGON ((0 0, 1 0, 1 1, 0 0)) trailing words", GisShapeType::Polygon, {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<GisShape> shape = GisWktReader::read(QString::fromLatin1(c.text));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->shapeType(), c.type);
        EXPECT_EQ(shape->id(), 0);
        EXPECT_TRUE(shape->attributes().isEmpty());
        EXPECT_EQ(partsOf(*shape), c.parts);
    }
}

TEST(GisWktReaderTest, FailuresCarryTheMessage)
{
    struct Case {
        const char* text;
        const char* failure;
    };
    const Case cases[] = {
        {"", "invalid_argument: WKT text cannot be null or empty."},
        {" \t\n ", "invalid_argument: WKT text cannot be null or empty."},
        {"POINT EMPTY", "runtime_error: POINT EMPTY is not supported because GisShapePoint requires a point."},
        {"point empty", "runtime_error: POINT EMPTY is not supported because GisShapePoint requires a point."},
        {"POINT 1 2", "runtime_error: Invalid WKT: POINT 1 2"},
        {"  POINT )1 2(  ", "runtime_error: Invalid WKT: POINT )1 2("},
        {"POINT (1,5 2)", "runtime_error: Invalid WKT coordinate: 1,5 2"},
        {"POINT (1)", "runtime_error: Invalid WKT coordinate: 1"},
        {"POINT ()", "runtime_error: Invalid WKT coordinate: "},
        {"POINT (1 x)", "runtime_error: Invalid WKT coordinate: 1 x"},
        {"POINT (0x10 2)", "runtime_error: Invalid WKT coordinate: 0x10 2"},
        {"LINESTRING (0 0, 1)", "runtime_error: Invalid WKT coordinate: 1"},
        {"LINESTRING (0 0, , 1 1)", "runtime_error: Invalid WKT coordinate: "},
        {"LINESTRING 0 0, 1 1", "runtime_error: Invalid WKT: LINESTRING 0 0, 1 1"},
        {"MULTIPOINT ((1 2))", "runtime_error: Unsupported WKT geometry type: MULTIPOINT ((1 2))"},
        {"GEOMETRYCOLLECTION (POINT (1 2))",
         "runtime_error: Unsupported WKT geometry type: GEOMETRYCOLLECTION (POINT (1 2))"},
        {" CIRCLE (1 2) ", "runtime_error: Unsupported WKT geometry type: CIRCLE (1 2)"},
        {"POLYGON ((0 0, 1 0, 1 1, 0 0", "runtime_error: Invalid WKT: POLYGON ((0 0, 1 0, 1 1, 0 0"},
        {"POLYGON ((0 0, 1 0, a b))", "runtime_error: Invalid WKT coordinate: a b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { GisWktReader::read(QString::fromLatin1(c.text)); }), c.failure) << c.text;
}

TEST(GisWktReaderTest, TypedReadersIgnoreTheKeyword)
{
    EXPECT_EQ(coordinatesOf(GisWktReader::readLineString(QStringLiteral("ANYTHING (1 2, 3 4)")).parts()),
              (PartCoordinates{{{1, 2}, {3, 4}}}));
    // MULTIPOLYGON text read as a polygon fails on the member's parenthesis.
    EXPECT_EQ(failureOf([] { GisWktReader::readPolygon(QStringLiteral("MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)))")); }),
              "runtime_error: Invalid WKT coordinate: (0 0");
    EXPECT_EQ(failureOf([] { GisWktReader::readPoint(QStringLiteral("POINT EMPTY")); }),
              "runtime_error: POINT EMPTY is not supported because GisShapePoint requires a point.");
    EXPECT_EQ(failureOf([] { GisWktReader::readPoint(QStringLiteral(" POINT 1 2")); }),
              "runtime_error: Invalid WKT:  POINT 1 2");
    const GisShapePoint point = GisWktReader::readPoint(QStringLiteral("whatever (3 4)"));
    EXPECT_EQ(point.x(), 3);
    EXPECT_EQ(point.y(), 4);
    EXPECT_TRUE(GisWktReader::readMultiLineString(QStringLiteral("MULTILINESTRING empty")).parts().isEmpty());
    EXPECT_EQ(GisWktReader::readMultiPolygon(QStringLiteral("MULTIPOLYGON (((0 0, 1 0, 1 1)), ((2 2, 3 3, 2 3)))"))
                  .parts()
                  .size(),
              2);
}

TEST(GisWktReaderTest, HelperOperations)
{
    EXPECT_EQ(GisWktReader::extractContent(QStringLiteral("A ( (1 2), (3 4) ) B")), QStringLiteral("(1 2), (3 4)"));
    EXPECT_EQ(failureOf([] { GisWktReader::extractContent(QStringLiteral("A ) (")); }), "runtime_error: Invalid WKT: A ) (");
    EXPECT_TRUE(GisWktReader::isEmpty(QStringLiteral("polygon Empty  ")));
    EXPECT_FALSE(GisWktReader::isEmpty(QStringLiteral("EMPTY POLYGON")));
    EXPECT_TRUE(GisWktReader::startsWith(QStringLiteral("multiPolygon"), QStringLiteral("MULTI")));
    EXPECT_FALSE(GisWktReader::startsWith(QStringLiteral(" POINT"), QStringLiteral("POINT")));
    EXPECT_EQ(GisWktReader::trimOuterParentheses(QStringLiteral(" ((1 2)) ")), QStringLiteral("(1 2)"));
    EXPECT_EQ(GisWktReader::trimOuterParentheses(QStringLiteral(" 1 2) ")), QStringLiteral("1 2)"));
    EXPECT_EQ(GisWktReader::splitTopLevelGroups(QStringLiteral("(a (b)), x ,(c) (d")),
              (QList<QString>{QStringLiteral("(a (b))"), QStringLiteral("(c)")}));
    // An unmatched ')' leaves the depth negative and hides later groups.
    EXPECT_TRUE(GisWktReader::splitTopLevelGroups(QStringLiteral(") (a) (b)")).isEmpty());
    EXPECT_TRUE(GisWktReader::parsePointList(QStringLiteral("")).isEmpty());
    EXPECT_EQ(coordinatesOf(GisWktReader::parsePointList(QStringLiteral(",1 2,, 3 4 5,"))),
              (Coordinates{{1, 2}, {3, 4}}));
    const GisShapePoint point = GisWktReader::parsePoint(QStringLiteral("\v 1e-3 \f -0 \r"));
    EXPECT_EQ(point.x(), 1e-3);
    EXPECT_EQ(point.y(), 0);
}

// The coordinate split must match a split on the regular expression \s+.
TEST(GisWktReaderTest, PointSplitMatchesRegularExpression)
{
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QList<QChar> alphabet = {QLatin1Char('1'), QLatin1Char('2'), QLatin1Char('.'), QLatin1Char('-'),
                                   QLatin1Char(' '), QLatin1Char('\t'), QLatin1Char('\n'), QLatin1Char('\v'),
                                   QLatin1Char('\f'), QLatin1Char('\r'), QChar(0x00A0), QChar(0x0085),
                                   QChar(0x2003), QChar(0x1C), QChar(0x3000), QLatin1Char('e')};
    std::uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int length = 1 + static_cast<int>(state % 9);
        for (int k = 0; k < length; ++k) {
            state = state * 1664525u + 1013904223u;
            text.append(alphabet[(state >> 16) % alphabet.size()]);
        }
        const QStringList pieces = text.trimmed().split(blanks, Qt::SkipEmptyParts);
        std::string expected;
        if (pieces.size() < 2) {
            expected = "runtime_error: Invalid WKT coordinate: " + text.toStdString();
        } else {
            bool okX = false;
            bool okY = false;
            const double x = QLocale::c().toDouble(pieces[0], &okX);
            const double y = QLocale::c().toDouble(pieces[1], &okY);
            expected = okX && okY ? std::to_string(x) + " " + std::to_string(y)
                                  : "runtime_error: Invalid WKT coordinate: " + text.toStdString();
        }
        std::string actual;
        try {
            const GisShapePoint point = GisWktReader::parsePoint(text);
            actual = std::to_string(point.x()) + " " + std::to_string(point.y());
        } catch (const std::runtime_error& e) {
            actual = std::string("runtime_error: ") + e.what();
        }
        ASSERT_EQ(actual, expected) << "input of " << text.size() << " characters: " << text.toStdString();
    }
}
