#include "core/foundation/shapes/GisShapePoint.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Shapes;

namespace {
using Vantrel::Testing::NaN;
}

TEST(GisShapePointTest, DefaultIsEmpty)
{
    const GisShapePoint point;
    EXPECT_EQ(point.shapeType(), GisShapeType::Point);
    EXPECT_TRUE(point.isEmpty());
    EXPECT_TRUE(point.extent().isEmpty());
    EXPECT_FALSE(point.intersects(GisExtent(-1e300, -1e300, 1e300, 1e300)));
    EXPECT_TRUE(GisShapePoint(1, NaN).isEmpty());
    EXPECT_TRUE(GisShapePoint(NaN, 1).isEmpty());
    EXPECT_FALSE(GisShapePoint(0, 0).isEmpty());
}

TEST(GisShapePointTest, ExtentIsTwoNanometreSquare)
{
    const GisShapePoint point(10, 20);
    const GisExtent e = point.extent();
    EXPECT_DOUBLE_EQ(e.xMin(), 10 - 1e-9);
    EXPECT_DOUBLE_EQ(e.yMin(), 20 - 1e-9);
    EXPECT_DOUBLE_EQ(e.xMax(), 10 + 1e-9);
    EXPECT_DOUBLE_EQ(e.yMax(), 20 + 1e-9);
    EXPECT_TRUE(point.intersects(GisExtent(10 + 0.5e-9, 0, 11, 30)));
    EXPECT_FALSE(point.intersects(GisExtent(10 + 2e-9, 0, 11, 30)));
}

TEST(GisShapePointTest, ContainsByDistance)
{
    struct Case {
        GisShapePoint other;
        double tolerance;
        bool expected;
    };
    const Case cases[] = {
        {GisShapePoint(1, 1), 0, true},
        {GisShapePoint(1, 1.5), 0.5, true},
        {GisShapePoint(1, 1.5), 0.4999, false},
        {GisShapePoint(4, 5), 5, true},
        {GisShapePoint(NaN, 1), 1e300, false},
    };
    const GisShapePoint point(1, 1);
    for (const Case& c : cases)
        EXPECT_EQ(point.contains(c.other, c.tolerance), c.expected) << c.other.y() << " " << c.tolerance;
    EXPECT_FALSE(GisShapePoint().contains(GisShapePoint(1, 1), 1e300));
}

TEST(GisShapePointTest, CloneKeepsIdAndAttributesSimplifyGivesNothing)
{
    GisShapePoint point(3, 4);
    point.setId(12);
    point.attributes().insert(QStringLiteral("name"), QStringLiteral("well"));
    const std::unique_ptr<GisShape> clone = point.clone();
    const auto* copy = dynamic_cast<const GisShapePoint*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->x(), 3);
    EXPECT_EQ(copy->y(), 4);
    EXPECT_EQ(copy->id(), 12);
    EXPECT_EQ(copy->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("well"));
    EXPECT_EQ(point.simplify(1.0), nullptr);
}

TEST(GisShapePointTest, MoveIsCopy)
{
    GisShapePoint source(5, 6);
    source.setId(2);
    source.attributes().insert(QStringLiteral("k"), 1);
    GisShapePoint moved(std::move(source));
    EXPECT_EQ(moved.x(), 5);
    EXPECT_EQ(moved.attributes().size(), 1);
    EXPECT_EQ(source.x(), 5); // NOLINT(bugprone-use-after-move): the source keeps its values
    EXPECT_EQ(source.attributes().size(), 1);

    GisShapePoint assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.y(), 6);
    EXPECT_EQ(assigned.id(), 2);
    EXPECT_EQ(moved.y(), 6); // NOLINT(bugprone-use-after-move)
    assigned.setX(7);
    assigned.setY(8);
    EXPECT_EQ(assigned.x(), 7);
    EXPECT_EQ(assigned.y(), 8);
}
