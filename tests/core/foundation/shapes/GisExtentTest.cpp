#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/support/TestNumbers.h"

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;

namespace {

using Vantrel::Testing::NaN;

void expectBox(const GisExtent& e, double xMin, double yMin, double xMax, double yMax)
{
    EXPECT_DOUBLE_EQ(e.xMin(), xMin);
    EXPECT_DOUBLE_EQ(e.yMin(), yMin);
    EXPECT_DOUBLE_EQ(e.xMax(), xMax);
    EXPECT_DOUBLE_EQ(e.yMax(), yMax);
}

} // namespace

TEST(GisExtentTest, DefaultAndEmptyAreEmptyWithNaNSize)
{
    for (const GisExtent& e : {GisExtent(), GisExtent::empty()}) {
        EXPECT_TRUE(e.isEmpty());
        EXPECT_TRUE(std::isnan(e.width()));
        EXPECT_TRUE(std::isnan(e.height()));
        EXPECT_EQ(e.toString(), QStringLiteral("nan, nan, nan, nan"));
    }
}

TEST(GisExtentTest, ConstructorOrdersCorners)
{
    expectBox(GisExtent(10, 5, 0, 0), 0, 0, 10, 5);
    expectBox(GisExtent(0, 5, 10, 0), 0, 0, 10, 5);
    const GisExtent e(1, 2, 4, 8);
    EXPECT_DOUBLE_EQ(e.width(), 3);
    EXPECT_DOUBLE_EQ(e.height(), 6);
}

TEST(GisExtentTest, NaNSecondCornerCollapsesOntoFirst)
{
    const GisExtent collapsed(0, 0, NaN, NaN);
    expectBox(collapsed, 0, 0, 0, 0);
    EXPECT_FALSE(collapsed.isEmpty());
    EXPECT_TRUE(GisExtent(NaN, NaN, 0, 0).isEmpty());
    EXPECT_FALSE(GisExtent(0, 0, 1, NaN).isEmpty());
    EXPECT_TRUE(GisExtent(0, NaN, 1, 1).isEmpty());
}

TEST(GisExtentTest, CenterIsMidpoint)
{
    const GisShapePoint c = GisExtent(0, 2, 10, 4).center();
    EXPECT_DOUBLE_EQ(c.x(), 5);
    EXPECT_DOUBLE_EQ(c.y(), 3);
    EXPECT_EQ(c.id(), 0);
    EXPECT_TRUE(c.attributes().isEmpty());
    EXPECT_TRUE(GisExtent().center().isEmpty());
}

TEST(GisExtentTest, ContainsIncludesBoundary)
{
    const GisExtent e(0, 0, 10, 10);
    EXPECT_TRUE(e.contains(GisShapePoint(10, 0)));
    EXPECT_TRUE(e.contains(GisShapePoint(0, 10)));
    EXPECT_FALSE(e.contains(GisShapePoint(10.000001, 0)));
    EXPECT_FALSE(e.contains(GisShapePoint(NaN, 5)));
    EXPECT_FALSE(e.contains(GisShapePoint()));
    EXPECT_FALSE(GisExtent().contains(GisShapePoint(0, 0)));
}

TEST(GisExtentTest, Intersects)
{
    struct Case {
        GisExtent a;
        GisExtent b;
        bool expected;
    };
    const Case cases[] = {
        {GisExtent(0, 0, 1, 1), GisExtent(1, 1, 2, 2), true}, // shared corner
        {GisExtent(0, 0, 1, 1), GisExtent(0.5, -1, 0.7, 3), true},
        {GisExtent(0, 0, 1, 1), GisExtent(1.1, 0, 2, 1), false},
        {GisExtent(0, 0, 1, 1), GisExtent(0, 1.1, 1, 2), false},
        {GisExtent(0, 0, 1, 1), GisExtent(-2, 0, -1, 1), false},
        {GisExtent(0, 0, 1, 1), GisExtent(0, -2, 1, -1), false},
        {GisExtent(0, 0, 1, 1), GisExtent(), false},
        {GisExtent(), GisExtent(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.expected) << c.a.toString().toStdString() << " / "
                                                  << c.b.toString().toStdString();
        EXPECT_EQ(c.b.intersects(c.a), c.expected);
    }
}

TEST(GisExtentTest, ExpandIgnoresEmptySide)
{
    const GisExtent a(0, 0, 1, 1);
    const GisExtent b(-1, 0.5, 0.5, 3);
    expectBox(a.expand(b), -1, 0, 1, 3);
    expectBox(a.expand(GisExtent()), 0, 0, 1, 1);
    expectBox(GisExtent().expand(b), -1, 0.5, 0.5, 3);
    EXPECT_TRUE(GisExtent().expand(GisExtent()).isEmpty());
}

TEST(GisExtentTest, InflateGrowsShrinksAndMirrors)
{
    const GisExtent e(0, 0, 4, 4);
    expectBox(e.inflate(1, 2), -1, -2, 5, 6);
    expectBox(e.inflate(-3, 0), 1, 0, 3, 4);
    expectBox(e.inflate(-5, 0), -1, 0, 5, 4); // beyond half the size: mirrored, never empty
    EXPECT_TRUE(GisExtent().inflate(1, 1).isEmpty());
}

TEST(GisExtentTest, ToStringUsesSixSignificantDigits)
{
    EXPECT_EQ(GisExtent(0, -1.5, 1234567, 0.1).toString(), QStringLiteral("0, -1.5, 1.23457e+06, 0.1"));
}

TEST(GisExtentTest, IsPlainCopyableValue)
{
    static_assert(sizeof(GisExtent) == 4 * sizeof(double));
    GisExtent a(1, 2, 3, 4);
    GisExtent b = a;
    a = GisExtent();
    expectBox(b, 1, 2, 3, 4);
    EXPECT_TRUE(a.isEmpty());
}
