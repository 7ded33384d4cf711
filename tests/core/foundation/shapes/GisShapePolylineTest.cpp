#include "core/foundation/shapes/GisShapePolyline.h"

#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Shapes;
using Vantrel::Core::Shapes::Testing::coordinatesOf;
using Vantrel::Core::Shapes::Testing::part;
using Vantrel::Core::Shapes::Testing::shapeWithParts;
using Coordinates = QList<std::pair<double, double>>;

namespace {

using Vantrel::Testing::NaN;

} // namespace

TEST(GisShapePolylineTest, DefaultHasNoParts)
{
    const GisShapePolyline line;
    EXPECT_EQ(line.shapeType(), GisShapeType::Polyline);
    EXPECT_TRUE(line.parts().isEmpty());
    EXPECT_TRUE(line.isEmpty());
    EXPECT_TRUE(line.extent().isEmpty());
}

TEST(GisShapePolylineTest, EmptyNeedsAPartOfTwoPoints)
{
    EXPECT_TRUE(shapeWithParts<GisShapePolyline>({part({{1, 1}})}).isEmpty());
    EXPECT_TRUE(shapeWithParts<GisShapePolyline>({part({}), part({{1, 1}})}).isEmpty());
    EXPECT_FALSE(shapeWithParts<GisShapePolyline>({part({{1, 1}, {1, 1}})}).isEmpty());
    EXPECT_FALSE(shapeWithParts<GisShapePolyline>({part({{1, 1}}), part({{0, 0}, {2, 2}})}).isEmpty());
}

TEST(GisShapePolylineTest, ExtentCoversAllParts)
{
    const GisExtent e = shapeWithParts<GisShapePolyline>({part({{1, 5}, {3, -2}}), part({{-4, 0}})}).extent();
    EXPECT_EQ(e.xMin(), -4);
    EXPECT_EQ(e.yMin(), -2);
    EXPECT_EQ(e.xMax(), 3);
    EXPECT_EQ(e.yMax(), 5);
    EXPECT_TRUE(shapeWithParts<GisShapePolyline>({part({})}).extent().isEmpty());

    // A NaN point counts as seen but moves no bound.
    const GisExtent nanBox = shapeWithParts<GisShapePolyline>({part({{NaN, NaN}})}).extent();
    EXPECT_EQ(nanBox.xMin(), -DBL_MAX);
    EXPECT_EQ(nanBox.xMax(), DBL_MAX);
    EXPECT_EQ(nanBox.yMin(), -DBL_MAX);
    EXPECT_EQ(nanBox.yMax(), DBL_MAX);
}

TEST(GisShapePolylineTest, ContainsByDistanceToSegments)
{
    struct Case {
        double x;
        double y;
        double tolerance;
        bool expected;
    };
    const Case cases[] = {
        {5, 1, 1, true},
        {5, 1, 0.999, false},
        {12, 0, 2, true}, // beyond the end: distance to the end point
        {12, 0, 1.9, false},
        {-3, 4, 5, true},
        {NaN, 0, 100, false},
    };
    const GisShapePolyline line = shapeWithParts<GisShapePolyline>({part({{0, 0}, {10, 0}})});
    for (const Case& c : cases)
        EXPECT_EQ(line.contains(GisShapePoint(c.x, c.y), c.tolerance), c.expected) << c.x << " " << c.y;

    // Open parts are not closed, and single points have no segment.
    const GisShapePolyline open = shapeWithParts<GisShapePolyline>({part({{0, 0}, {10, 0}, {10, 10}}), part({{50, 50}})});
    EXPECT_FALSE(open.contains(GisShapePoint(5, 5), 1));
    EXPECT_FALSE(open.contains(GisShapePoint(50, 50), 1));
    // A degenerate segment measures to its point.
    EXPECT_TRUE(shapeWithParts<GisShapePolyline>({part({{2, 2}, {2, 2}})}).contains(GisShapePoint(2, 3), 1));
}

TEST(GisShapePolylineTest, SimplifyDouglasPeucker)
{
    struct Case {
        Coordinates input;
        double tolerance;
        Coordinates expected;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}}, 0.2, {{0, 0}, {4, 0}}},
        // a distance equal to the tolerance is dropped
        {{{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}}, 0.1, {{0, 0}, {4, 0}}},
        {{{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}}, 0.05, {{0, 0}, {1, 0.1}, {2, 0}, {3, 0.1}, {4, 0}}},
        // the first of equal maxima wins, then the right side is examined
        {{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, 0.5, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}},
        {{{0, 0}, {1, 5}, {2, 0}, {3, 1}, {4, 0}}, 1.5, {{0, 0}, {1, 5}, {2, 0}, {4, 0}}},
        {{{0, 0}, {1, 5}, {2, 0}, {3, 1}, {4, 0}}, 2, {{0, 0}, {1, 5}, {4, 0}}},
        // distances are to the segment, not to the line through it
        {{{0, 0}, {-3, 0}, {1, 0}}, 2, {{0, 0}, {-3, 0}, {1, 0}}},
        {{{0, 0}, {1, 1}, {2, 0}}, 0, {{0, 0}, {1, 1}, {2, 0}}},
        {{{0, 0}, {1, 1}, {2, 0}}, -1, {{0, 0}, {1, 1}, {2, 0}}},
        {{{0, 0}, {9, 9}}, 100, {{0, 0}, {9, 9}}},
    };
    for (const Case& c : cases) {
        GisShapePolyline line;
        QList<GisShapePoint> points;
        for (const auto& [x, y] : c.input)
            points.append(GisShapePoint(x, y));
        line.parts().append(points);
        const std::unique_ptr<GisShape> simplified = line.simplify(c.tolerance);
        const auto* result = dynamic_cast<const GisShapePolyline*>(simplified.get());
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->parts().size(), 1);
        EXPECT_EQ(coordinatesOf(result->parts().first()), c.expected) << "tolerance " << c.tolerance;
    }
}

TEST(GisShapePolylineTest, SimplifyDropsShortPartsAndKeepsIdentity)
{
    GisShapePolyline line = shapeWithParts<GisShapePolyline>({part({}), part({{1, 1}}), part({{0, 0}, {1, 1}}), part({{0, 0}, {5, 0.1}, {10, 0}})});
    line.setId(9);
    line.attributes().insert(QStringLiteral("road"), QStringLiteral("A1"));
    const std::unique_ptr<GisShape> simplified = line.simplify(1);
    const auto& result = dynamic_cast<const GisShapePolyline&>(*simplified);
    ASSERT_EQ(result.parts().size(), 2);
    EXPECT_EQ(coordinatesOf(result.parts()[0]), (Coordinates{{0, 0}, {1, 1}}));
    EXPECT_EQ(coordinatesOf(result.parts()[1]), (Coordinates{{0, 0}, {10, 0}}));
    EXPECT_EQ(result.id(), 9);
    EXPECT_EQ(result.attributes().value(QStringLiteral("road")).toString(), QStringLiteral("A1"));
    EXPECT_EQ(result.shapeType(), GisShapeType::Polyline);
}

TEST(GisShapePolylineTest, SimplifyLongZigZagKeepsEveryCorner)
{
    GisShapePolyline line;
    QList<GisShapePoint> points;
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        points.append(GisShapePoint(i, (i % 2) * 10.0));
    line.parts().append(points);
    const auto simplified = line.simplify(1);
    EXPECT_EQ(dynamic_cast<const GisShapePolyline&>(*simplified).parts().first().size(), count);
}

TEST(GisShapePolylineTest, CopyMoveAndCloneSemantics)
{
    GisShapePolyline original = shapeWithParts<GisShapePolyline>({part({{0, 0}, {1, 1}})});
    original.setId(5);
    original.attributes().insert(QStringLiteral("k"), 1);

    const GisShapePolyline copy = original;
    EXPECT_EQ(copy.parts().constData(), original.parts().constData()); // shared
    EXPECT_EQ(copy.id(), 5);

    const std::unique_ptr<GisShape> cloned = original.clone();
    const auto& clone = dynamic_cast<const GisShapePolyline&>(*cloned);
    EXPECT_EQ(clone.parts().constData(), original.parts().constData());
    EXPECT_EQ(clone.id(), 5);
    EXPECT_EQ(clone.attributes().value(QStringLiteral("k")).toInt(), 1);

    original.parts()[0][0].setX(42); // copy on write
    EXPECT_EQ(copy.parts()[0][0].x(), 0);
    EXPECT_EQ(clone.parts()[0][0].x(), 0);

    GisShapePolyline moved(std::move(original));
    EXPECT_EQ(moved.parts()[0][0].x(), 42);
    EXPECT_TRUE(original.parts().isEmpty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(original.attributes().size(), 1); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(original.id(), 5); // NOLINT(bugprone-use-after-move)

    GisShapePolyline target = shapeWithParts<GisShapePolyline>({part({{7, 7}, {8, 8}})});
    target = std::move(moved);
    EXPECT_EQ(target.parts()[0][0].x(), 42);
    EXPECT_EQ(target.id(), 5);
    EXPECT_TRUE(moved.parts().isEmpty()); // NOLINT(bugprone-use-after-move)

    GisShapePolyline assigned;
    assigned = copy;
    EXPECT_EQ(assigned.parts().constData(), copy.parts().constData());
    EXPECT_EQ(assigned.shapeType(), GisShapeType::Polyline);
}
