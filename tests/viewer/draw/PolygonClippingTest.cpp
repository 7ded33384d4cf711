#include "viewer/draw/PolygonClipping.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

TEST(PolygonClipping, EdgeTests)
{
    const struct {
        const char* name;
        ClipEdge edge;
        QPointF on;
        QPointF out;
    } cases[] = {{"left", leftClipEdge(10), QPointF(10, 0), QPointF(9.999, 0)},
                 {"right", rightClipEdge(10), QPointF(10, 0), QPointF(10.001, 0)},
                 {"top", topClipEdge(10), QPointF(0, 10), QPointF(0, 9.999)},
                 {"bottom", bottomClipEdge(10), QPointF(0, 10), QPointF(0, 10.001)}};
    for (const auto& c : cases) {
        EXPECT_TRUE(c.edge.inside(c.on)) << c.name;
        EXPECT_FALSE(c.edge.inside(c.out)) << c.name;
    }
}

TEST(PolygonClipping, Intersections)
{
    const struct {
        const char* name;
        ClipEdge edge;
        QPointF start;
        QPointF end;
        QPointF expected;
    } cases[] = {
        {"left crossing", leftClipEdge(0), QPointF(-2, 0), QPointF(2, 4), QPointF(0, 2)},
        {"left near-vertical", leftClipEdge(5), QPointF(1, 3), QPointF(1 + 1e-13, 9), QPointF(5, 3)},
        {"right crossing", rightClipEdge(1), QPointF(0, 0), QPointF(2, 2), QPointF(1, 1)},
        {"top horizontal", topClipEdge(7), QPointF(3, 2), QPointF(9, 2), QPointF(3, 7)},
        {"top crossing", topClipEdge(0), QPointF(0, -2), QPointF(4, 2), QPointF(2, 0)},
        {"bottom horizontal", bottomClipEdge(7), QPointF(3, 9), QPointF(5, 9), QPointF(3, 7)},
    };
    for (const auto& c : cases) {
        const QPointF p = c.edge.intersection(c.start, c.end);
        EXPECT_DOUBLE_EQ(p.x(), c.expected.x()) << c.name;
        EXPECT_DOUBLE_EQ(p.y(), c.expected.y()) << c.name;
    }
}

TEST(PolygonClipping, AppendDistinctPoint)
{
    QList<QPointF> points;
    appendDistinctPoint(points, QPointF(1, 1.0000000000001));
    EXPECT_EQ(points.size(), 1);
    appendDistinctPoint(points, QPointF(1, 1));
    EXPECT_EQ(points.size(), 1);
    QList<QPointF> zeros{QPointF(0, 0)};
    appendDistinctPoint(zeros, QPointF(0, 1e-11));
    EXPECT_EQ(zeros.size(), 2);
}

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests
