#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Shapes;
using Vantrel::Core::Shapes::Testing::coordinatesOf;
using Vantrel::Core::Shapes::Testing::part;
using Vantrel::Core::Shapes::Testing::shapeWithParts;
using Coordinates = QList<std::pair<double, double>>;

namespace {

using Vantrel::Testing::NaN;

const QList<GisShapePoint> OpenSquare = part({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
const QList<GisShapePoint> ClosedSquare = part({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
// A U whose centroid (about 5, 3.6) lies in the notch.
const QList<GisShapePoint> UShape = part({{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {2, 2}, {2, 10}, {0, 10}, {0, 0}});

void expectPoint(const GisShapePoint& point, double x, double y)
{
    EXPECT_NEAR(point.x(), x, 1e-12);
    EXPECT_NEAR(point.y(), y, 1e-12);
}

} // namespace

TEST(GisShapePolygonTest, DefaultAndEmptiness)
{
    const GisShapePolygon empty;
    EXPECT_EQ(empty.shapeType(), GisShapeType::Polygon);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(shapeWithParts<GisShapePolygon>({part({})}).extent().isEmpty());
    EXPECT_TRUE(shapeWithParts<GisShapePolygon>({part({{1, 1}})}).isEmpty());
    EXPECT_FALSE(shapeWithParts<GisShapePolygon>({part({{1, 1}, {2, 2}})}).isEmpty());
    // Neither class accepts the other in a type test.
    const std::unique_ptr<GisShape> shape = std::make_unique<GisShapePolygon>();
    EXPECT_EQ(dynamic_cast<const GisShapePolyline*>(shape.get()), nullptr);
}

TEST(GisShapePolygonTest, ContainsOpenClosedAndHoleRings)
{
    for (const auto& ring : {OpenSquare, ClosedSquare}) {
        const GisShapePolygon square = shapeWithParts<GisShapePolygon>({ring});
        EXPECT_TRUE(square.contains(GisShapePoint(5, 5), 0));
        EXPECT_FALSE(square.contains(GisShapePoint(15, 5), 100)); // tolerance unused
        EXPECT_FALSE(square.contains(GisShapePoint(NaN, 5), 0));
    }
    // A point in a hole is outside, as the map draws it, whichever way the
    // hole winds; a ring inside the hole (an island) is inside again.
    const QList<GisShapePoint> holeSameWay = part({{4, 4}, {6, 4}, {6, 6}, {4, 6}});
    const QList<GisShapePoint> holeOtherWay = part({{4, 4}, {4, 6}, {6, 6}, {6, 4}});
    for (const QList<GisShapePoint>& hole : {holeSameWay, holeOtherWay}) {
        const GisShapePolygon withHole = shapeWithParts<GisShapePolygon>({ClosedSquare, hole});
        EXPECT_FALSE(withHole.contains(GisShapePoint(5, 5), 0));
        EXPECT_TRUE(withHole.contains(GisShapePoint(2, 2), 0));
        const GisShapePolygon withIsland =
            shapeWithParts<GisShapePolygon>({ClosedSquare, hole, part({{4.5, 4.5}, {5.5, 4.5}, {5.5, 5.5}, {4.5, 5.5}})});
        EXPECT_TRUE(withIsland.contains(GisShapePoint(5, 5), 0));
        EXPECT_FALSE(withIsland.contains(GisShapePoint(4.2, 4.2), 0));
        // A part that fills the hole exactly (an enclave stored as a part of
        // its own) is inside; the same hole twice in a part stored twice is not.
        const GisShapePolygon withEnclave
            = shapeWithParts<GisShapePolygon>({ClosedSquare, hole, part({{6, 4}, {6, 6}, {4, 6}, {4, 4}})});
        EXPECT_TRUE(withEnclave.contains(GisShapePoint(5, 5), 0));
        EXPECT_TRUE(withEnclave.contains(GisShapePoint(2, 2), 0));
        const GisShapePolygon twice = shapeWithParts<GisShapePolygon>({ClosedSquare, hole, ClosedSquare, hole});
        EXPECT_FALSE(twice.contains(GisShapePoint(5, 5), 0));
        EXPECT_TRUE(twice.contains(GisShapePoint(2, 2), 0));
    }
    EXPECT_FALSE(shapeWithParts<GisShapePolygon>({part({{0, 0}, {10, 10}})}).contains(GisShapePoint(5, 5), 0));
}

TEST(GisShapePolygonTest, Centroid)
{
    expectPoint(shapeWithParts<GisShapePolygon>({OpenSquare}).centroid(), 5, 5);
    expectPoint(shapeWithParts<GisShapePolygon>({ClosedSquare}).centroid(), 5, 5);
    // The first ring with an area decides; later rings do not contribute.
    expectPoint(shapeWithParts<GisShapePolygon>({part({{0, 0}, {1, 1}}), part({{2, 2}, {4, 2}, {4, 4}, {2, 4}}), ClosedSquare}).centroid(),
                3, 3);
    // Collinear rings fall back to the mean of all points.
    expectPoint(shapeWithParts<GisShapePolygon>({part({{0, 0}, {1, 1}, {2, 2}})}).centroid(), 1, 1);
    expectPoint(shapeWithParts<GisShapePolygon>({part({{0, 0}, {1, 1}, {2, 2}}), part({{7, 7}})}).centroid(), 2.5, 2.5);
    EXPECT_TRUE(shapeWithParts<GisShapePolygon>({part({})}).centroid().isEmpty());
    EXPECT_TRUE(GisShapePolygon().centroid().isEmpty());
}

TEST(GisShapePolygonTest, LabelPoint)
{
    expectPoint(shapeWithParts<GisShapePolygon>({ClosedSquare}).labelPoint(), 5, 5);

    // The centroid of the U lies in its notch: the grid candidate farthest
    // from the boundary wins (first in order among equals).
    const GisShapePolygon u = shapeWithParts<GisShapePolygon>({UShape});
    const GisShapePoint centroid = u.centroid();
    EXPECT_FALSE(u.contains(centroid, 0));
    const GisShapePoint label = u.labelPoint();
    EXPECT_TRUE(u.contains(label, 0));
    expectPoint(label, 1, 1);

    // No candidate inside (a ring of zero area): the centroid comes back.
    const GisShapePolygon flat = shapeWithParts<GisShapePolygon>({part({{0, 0}, {5, 5}, {10, 10}})});
    expectPoint(flat.labelPoint(), 5, 5);
    EXPECT_TRUE(GisShapePolygon().labelPoint().isEmpty());
}

TEST(GisShapePolygonTest, SimplifyRings)
{
    struct Case {
        Coordinates ring;
        double tolerance;
        bool kept;
        Coordinates expected;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 1, true, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 8, false, {}},
        {{{0, 0}, {1, 1}, {0, 0}}, 0, false, {}}, // (a, b, a) is always dropped
        {{{0, 0}, {5, 0.1}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 1, true, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
        {{{0, 0}, {5, 0.1}, {10, 0}, {10, 10}}, 1, true, {{0, 0}, {10, 0}, {10, 10}}}, // open stays open
        {{{0, 0}, {1, 1}}, 0, false, {}},
        {{{0, 0}, {NaN, 1}, {2, 0}, {0, 0}}, 0, true, {{0, 0}, {NaN, 1}, {2, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        GisShapePolygon shape;
        QList<GisShapePoint> ring;
        for (const auto& [x, y] : c.ring)
            ring.append(GisShapePoint(x, y));
        shape.parts().append(ring);
        const auto simplified = shape.simplify(c.tolerance);
        const auto& result = dynamic_cast<const GisShapePolygon&>(*simplified);
        ASSERT_EQ(result.parts().size(), c.kept ? 1 : 0) << "tolerance " << c.tolerance;
        if (c.kept) {
            const Coordinates actual = coordinatesOf(result.parts().first());
            ASSERT_EQ(actual.size(), c.expected.size());
            for (qsizetype i = 0; i < actual.size(); ++i) {
                EXPECT_EQ(std::isnan(actual[i].first), std::isnan(c.expected[i].first));
                if (!std::isnan(c.expected[i].first)) {
                    EXPECT_EQ(actual[i], c.expected[i]);
                }
            }
        }
    }
}

TEST(GisShapePolygonTest, SimplifyKeepsIdentityAndOtherRings)
{
    GisShapePolygon shape = shapeWithParts<GisShapePolygon>({ClosedSquare, part({{0, 0}, {1, 1}}), OpenSquare});
    shape.setId(3);
    shape.attributes().insert(QStringLiteral("zone"), 4);
    const auto simplified = shape.simplify(0);
    const auto& result = dynamic_cast<const GisShapePolygon&>(*simplified);
    ASSERT_EQ(result.parts().size(), 2);
    EXPECT_EQ(coordinatesOf(result.parts()[0]), coordinatesOf(ClosedSquare));
    EXPECT_EQ(coordinatesOf(result.parts()[1]), coordinatesOf(OpenSquare));
    EXPECT_EQ(result.id(), 3);
    EXPECT_EQ(result.attributes().value(QStringLiteral("zone")).toInt(), 4);
}

TEST(GisShapePolygonTest, CloneSharesRingsUntilEdited)
{
    GisShapePolygon shape = shapeWithParts<GisShapePolygon>({ClosedSquare});
    shape.setId(8);
    const auto cloned = shape.clone();
    const auto& clone = dynamic_cast<const GisShapePolygon&>(*cloned);
    EXPECT_EQ(clone.parts().constData(), shape.parts().constData());
    EXPECT_EQ(clone.id(), 8);
    shape.parts()[0][1].setY(-1);
    EXPECT_EQ(clone.parts()[0][1].y(), 0);

    GisShapePolygon moved(std::move(shape));
    EXPECT_EQ(moved.parts().size(), 1);
    EXPECT_TRUE(shape.parts().isEmpty()); // NOLINT(bugprone-use-after-move)
    GisShapePolygon assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.parts().size(), 1);
    EXPECT_EQ(assigned.id(), 8);
    EXPECT_TRUE(moved.parts().isEmpty()); // NOLINT(bugprone-use-after-move)
}
