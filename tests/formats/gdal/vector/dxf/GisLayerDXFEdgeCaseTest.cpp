// The reader's edge cases as one table: each case is a whole file and the
// shapes it must give (kind, part sizes, leading coordinates, attributes), or
// the error it must raise.
#include "formats/gdal/vector/dxf/GisLayerDXF.h"

#include "tests/formats/gdal/support/ShapeCoordinates.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/dxf/DxfTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Vantrel::Formats::Tests;
using namespace Vantrel::Formats::Tests::Dxf;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Formats::Vector::Dxf::GisLayerDXF;

const double Pi = std::acos(-1.0);

struct ExpectedShape {
    QString kind;
    QList<int> partSizes;
    QList<double> leadingCoordinates; // compared with the first x, y values
    QList<QPair<QString, QString>> attributes = {}; // exact values; "" means absent
};

struct EdgeCase {
    const char* name;
    QByteArray file;
    QList<ExpectedShape> shapes; // empty: opening fails with "no supported drawable entities"
};

QByteArray entities(const char* text)
{
    return dxfWithEntities(QByteArray(text));
}

QList<double> arcPoint(double degrees, double radius)
{
    return {std::cos(degrees * Pi / 180.0) * radius, std::sin(degrees * Pi / 180.0) * radius};
}

const QString Line = QStringLiteral("line");
const QString Polygon = QStringLiteral("polygon");
const QString Point = QStringLiteral("point");

QList<EdgeCase> edgeCases()
{
    const QString entity = QStringLiteral("entity");
    const QString text = QStringLiteral("text");
    const QString pattern = QStringLiteral("pattern");
    return {
        {"NamesInAnyCase", "0\nsection\n2\nEntities\n0\nline\n10\n0\n20\n0\n11\n1\n21\n1\n0\nendsec\n",
         {{Line, {2}, {0, 0, 1, 1}, {{entity, QStringLiteral("LINE")}}}}},
        {"CodeLinesWithSpacesOrLetters", entities("0\nPOINT\n 10 \n1\nbad\n20\n20\n2\n"), {{Point, {1}, {1, 2}}}},
        {"CodeLineOutOfIntRange", entities("0\nPOINT\n10\n1\n4294967316\n7\n20\n2\n"), {{Point, {1}, {1, 2}}}},
        {"CrLfLineEnds", QByteArray(entities("0\nPOINT\n10\n1\n20\n2\n")).replace("\n", "\r\n"),
         {{Point, {1}, {1, 2}}}},
        {"LastCodeLineWithoutValue", entities("0\nPOINT\n10\n1\n20\n2\n") + "999",
         {{Point, {1}, {1, 2}}}},
        {"OnlyTheFirstEntitiesSection",
         entities("0\nPOINT\n10\n1\n20\n1\n") + "0\nPOINT\n10\n9\n20\n9\n"
             + entities("0\nPOINT\n10\n5\n20\n5\n"),
         {{Point, {1}, {1, 1}}}},
        {"NoEntitiesSection", "0\nSECTION\n2\nBLOCKS\n0\nPOINT\n10\n1\n20\n1\n0\nENDSEC\n", {}},
        {"ClosedLwPolylineOfThree", entities("0\nLWPOLYLINE\n70\n1\n10\n0\n20\n0\n10\n4\n20\n0\n10\n4\n20\n3\n"),
         {{Polygon, {4}, {0, 0, 4, 0, 4, 3, 0, 0}}}},
        {"ClosedLwPolylineOfTwo", entities("0\nLWPOLYLINE\n70\n1\n10\n0\n20\n0\n10\n4\n20\n0\n"),
         {{Line, {2}, {0, 0, 4, 0}}}},
        {"LwPolylineOfOne", entities("0\nLWPOLYLINE\n70\n1\n10\n0\n20\n0\n"), {}},
        {"LwPolylineFlagAfterText",
         entities("0\nLWPOLYLINE\n70\nabc\n70\n1\n10\n0\n20\n0\n10\n4\n20\n0\n10\n4\n20\n3\n"),
         {{Polygon, {4}, {0, 0, 4, 0, 4, 3, 0, 0}}}},
        {"LwPolylineUnusableVertices",
         entities("0\nLWPOLYLINE\n10\n0\n20\n0\n10\nnan\n20\n5\n20\n6\n10\n1\n10\n2\n20\ninf\n10\n3\n20\n3\n"),
         {{Line, {2}, {0, 0, 3, 3}}}},
        {"CircleOfRadiusTen", entities("0\nCIRCLE\n10\n1000\n20\n1000\n40\n10\n"), {{Polygon, {73}, {1010, 1000}}}},
        {"CircleOfRadiusZeroOrBelow", entities("0\nCIRCLE\n10\n0\n20\n0\n40\n0\n0\nCIRCLE\n10\n0\n20\n0\n40\n-5\n"), {}},
        {"ArcThroughZero", entities("0\nARC\n10\n0\n20\n0\n40\n5\n50\n350\n51\n10\n"),
         {{Line, {33}, arcPoint(350, 5) + arcPoint(350 + 20.0 / 32, 5)}}},
        {"ArcWithEqualAngles", entities("0\nARC\n10\n2\n20\n3\n40\n1\n50\n90\n51\n90\n"),
         {{Line, {33}, {2, 4, 2, 4}}}},
        {"ArcWithFarStartAngle", entities("0\nARC\n10\n0\n20\n0\n40\n1\n50\n1e300\n51\n0\n"), {{Line, {33}, {}}}},
        {"ArcThatOverflows", entities("0\nARC\n10\n1e308\n20\n0\n40\n1e308\n50\n0\n51\n90\n"), {}},
        {"ArcMissingAnAngle", entities("0\nARC\n10\n0\n20\n0\n40\n1\n50\n0\n"), {}},
        {"PolylineWithoutSeqend",
         entities("0\nPOLYLINE\n8\nold\n70\n1\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n1\n20\n0\n0\nVERTEX\n10\n1\n20\n1\n"
                  "0\nLINE\n8\nnext\n10\n5\n20\n5\n11\n6\n21\n6\n"),
         {{Polygon, {4}, {0, 0, 1, 0, 1, 1, 0, 0}, {{entity, QStringLiteral("POLYLINE")}, {QStringLiteral("layer"), QStringLiteral("old")}}},
          {Line, {2}, {5, 5, 6, 6}, {{entity, QStringLiteral("LINE")}, {QStringLiteral("layer"), QStringLiteral("next")}}}}},
        {"PolylineAtTheEndOfTheFile",
         "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n1\n20\n0\n",
         {{Line, {2}, {0, 0, 1, 0}}}},
        {"TextWithEmptyValue", entities("0\nTEXT\n10\n1\n20\n2\n1\n\n"), {{Point, {1}, {1, 2}, {{text, QString()}}}}},
        {"HatchOfFourPairs",
         entities("0\nHATCH\n1\nNET\n91\n1\n92\n1\n93\n4\n10\n0\n20\n0\n10\n2\n20\n0\n10\n2\n20\n2\n10\n0\n20\n2\n97\n0\n"),
         {{Polygon, {5}, {0, 0, 2, 0, 2, 2, 0, 2, 0, 0}, {{pattern, QStringLiteral("NET")}}}}},
        {"HatchCountsBelowThreeOrNotNumbers",
         entities("0\nHATCH\n93\n2\n10\n0\n20\n0\n10\n1\n20\n0\n93\nfour\n10\n1\n20\n1\n"), {}},
        {"HatchCountLargerThanItsPairs",
         entities("0\nHATCH\n93\n2147483647\n10\n0\n20\n0\n10\n3\n20\n0\n10\n3\n20\n3\n"),
         {{Polygon, {4}, {0, 0, 3, 0, 3, 3, 0, 0}}}},
        {"HatchSkipsTheGroupAfterARing",
         entities("0\nHATCH\n93\n3\n10\n0\n20\n0\n10\n1\n20\n0\n10\n1\n20\n1\n93\n3\n10\n5\n20\n5\n10\n6\n20\n5\n10\n6\n20\n6\n"
                  "97\n0\n93\n3\n10\n7\n20\n7\n10\n8\n20\n7\n10\n8\n20\n8\n"),
         {{Polygon, {4, 4}, {0, 0, 1, 0, 1, 1, 0, 0, 7, 7}}}},
        {"OnlyInserts", entities("0\nINSERT\n2\nB\n10\n0\n20\n0\n0\nINSERT\n2\nB\n10\n1\n20\n1\n"), {}},
        {"UnusableNumbers", entities("0\nPOINT\n10\n1e400\n20\n0\n0\nPOINT\n10\n0\n20\n-inf\n0\nPOINT\n10\n1,5\n20\n0\n"
                                     "0\nLINE\n10\n0\n20\n0\n11\nnan\n21\n1\n"),
         {}},
        {"OnlyTheFirstGroupOfACodeCounts", entities("0\nPOINT\n10\nx\n10\n1\n20\n2\n0\nPOINT\n10\n3\n20\n4\n20\n9\n"),
         {{Point, {1}, {3, 4}}}},
    };
}

class GisLayerDXFEdgeCaseTest : public TemporaryFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(GisLayerDXFEdgeCaseTest, ReadsAsExpected)
{
    const EdgeCase test = edgeCases().at(GetParam());
    SCOPED_TRACE(test.name);
    const QString file = path(QStringLiteral("case.dxf"));
    ASSERT_TRUE(writeTextFile(file, test.file));
    GisLayerDXF layer(file);
    if (test.shapes.isEmpty()) {
        EXPECT_EQ(errorOf([&] { layer.open(); }),
                  QStringLiteral("DXF file has no supported drawable entities: %1").arg(file));
        return;
    }
    layer.open();
    ASSERT_EQ(layer.count(), test.shapes.size());
    for (int i = 0; i < layer.count(); ++i) {
        SCOPED_TRACE(i);
        const GisShape& shape = *layer.items().at(i);
        const ExpectedShape& expected = test.shapes.at(i);
        EXPECT_EQ(kindOf(shape), expected.kind);
        EXPECT_EQ(partSizesOf(shape), expected.partSizes);
        const QList<double> coordinates = coordinatesOf(shape);
        ASSERT_GE(coordinates.size(), expected.leadingCoordinates.size());
        for (int k = 0; k < expected.leadingCoordinates.size(); ++k)
            EXPECT_NEAR(coordinates.at(k), expected.leadingCoordinates.at(k), 1e-9) << "value " << k;
        for (const auto& [key, value] : expected.attributes) {
            if (value.isEmpty()) {
                EXPECT_FALSE(shape.attributes().contains(key)) << key.toStdString();
            } else {
                EXPECT_EQ(shape.attributes().value(key).toString(), value) << key.toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GisLayerDXFEdgeCaseTest, ::testing::Range(0, int(edgeCases().size())),
                         [](const auto& info) { return std::string(edgeCases().at(info.param).name); });

// Every circle point lies on the circle; the arc's middle point lies on the
// zero angle and its last on the end angle.
TEST(GisLayerDXFArcTest, CircleAndArcGeometry)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("arcs.dxf"));
    ASSERT_TRUE(writeTextFile(file, entities("0\nCIRCLE\n10\n1000\n20\n1000\n40\n10\n"
                                             "0\nARC\n10\n0\n20\n0\n40\n5\n50\n350\n51\n10\n")));
    GisLayerDXF layer(file);
    layer.open();
    ASSERT_EQ(layer.count(), 2);
    const QList<double> circle = coordinatesOf(*layer.items().at(0));
    for (int i = 0; i < circle.size(); i += 2)
        EXPECT_NEAR(std::hypot(circle[i] - 1000, circle[i + 1] - 1000), 10.0, 1e-9);
    const QList<double> arc = coordinatesOf(*layer.items().at(1));
    EXPECT_NEAR(arc[32], 5.0, 1e-12);
    EXPECT_NEAR(arc[33], 0.0, 1e-12);
    EXPECT_NEAR(arc[64], arcPoint(10, 5)[0], 1e-12);
    EXPECT_NEAR(arc[65], arcPoint(10, 5)[1], 1e-12);
}

} // namespace
