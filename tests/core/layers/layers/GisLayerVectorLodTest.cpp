#include "core/layers/layers/GisLayerVector.h"

#include "LayerTestShapes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace LayerTestShapes;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapeType;

namespace {

const GisExtent Everything(-1000, -1000, 1000, 1000);

QList<int> sortedIds(const QList<GisShape*>& shapes)
{
    QList<int> ids;
    for (const GisShape* s : shapes)
        ids.append(s->id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<GisShape*> asShapes(const QList<GisShapePoint*>& points)
{
    return QList<GisShape*>(points.begin(), points.end());
}

// A polygon with many nearly collinear vertices, so that simplification shows.
std::unique_ptr<GisShapePolygon> wobblySquare(double x, double y)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    GisShapePolygon::Ring ring;
    for (int i = 0; i <= 20; ++i)
        ring.append(GisShapePoint(x + i, y + ((i % 2) ? 0.1 : 0.0)));
    ring.append(GisShapePoint(x + 20, y + 20));
    ring.append(GisShapePoint(x, y + 20));
    ring.append(GisShapePoint(x, y));
    polygon->parts().append(ring);
    return polygon;
}

} // namespace

TEST(GisLayerVectorLod, LevelZeroOrBelowIsTheFullQuery)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    layer->addShape(square(0, 0, 1));
    layer->addShape(square(5, 5, 1));
    const GisExtent window(-1, -1, 2, 2);
    EXPECT_EQ(layer->queryLod(window, 0), layer->query(window));
    EXPECT_EQ(layer->queryLod(window, -3), layer->query(window));
    EXPECT_TRUE(layer->queryLod(GisExtent(), 1).isEmpty());
    EXPECT_TRUE(layer->queryOverviewPoints(GisExtent()).isEmpty());
}

TEST(GisLayerVectorLod, PolygonLevels)
{
    for (bool useIndex : {true, false}) {
        auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
        layer->setUseSpatialIndex(useIndex);
        layer->addShape(named(wobblySquare(0, 0), QStringLiteral("w")));
        layer->addShape(named(square(100, 100, 4), QStringLiteral("s")));

        const QList<GisShape*> level1 = layer->queryLod(Everything, 1);
        ASSERT_EQ(sortedIds(level1), (QList<int>{1, 2})) << useIndex;
        for (const GisShape* simplified : level1) {
            ASSERT_EQ(simplified->shapeType(), GisShapeType::Polygon);
            EXPECT_NE(simplified, layer->getShape(simplified->id()));
            if (simplified->id() == 1) {
                const auto* polygon = static_cast<const GisShapePolygon*>(simplified);
                EXPECT_LT(polygon->parts().first().size(), 24);
            }
        }

        const QList<GisShape*> level2 = layer->queryLod(Everything, 2);
        ASSERT_EQ(sortedIds(level2), (QList<int>{1, 2}));
        for (const GisShape* shape : level2) {
            ASSERT_EQ(shape->shapeType(), GisShapeType::Point);
            const auto* point = static_cast<const GisShapePoint*>(shape);
            const GisShapePoint label = static_cast<GisShapePolygon*>(layer->getShape(shape->id()))->labelPoint();
            EXPECT_DOUBLE_EQ(point->x(), label.x());
            EXPECT_DOUBLE_EQ(point->y(), label.y());
            EXPECT_EQ(point->attributes(), layer->getShape(shape->id())->attributes());
        }
        EXPECT_EQ(sortedIds(layer->queryLod(GisExtent(90, 90, 110, 110), 2)), (QList<int>{2}));
        EXPECT_EQ(sortedIds(layer->queryLod(GisExtent(90, 90, 110, 110), 7)), (QList<int>{2}));
    }
}

// A holed polygon's centre lies in its hole: the overview point is its
// label point, inside the polygon.
TEST(GisLayerVectorLod, HoledPolygonOverviewIsInside)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("h"), GisShapeType::Polygon, GisExtent());
    auto holed = std::make_unique<GisShapePolygon>();
    holed->parts().append(square(0, 0, 10)->parts().first());
    holed->parts().append(square(2, 2, 6)->parts().first());
    const GisShapePolygon copy(*holed);
    layer->addShape(std::move(holed));
    const QList<GisShapePoint*> points = layer->queryOverviewPoints(Everything);
    ASSERT_EQ(points.size(), 1);
    EXPECT_TRUE(copy.contains(*points[0], 0.0));
    EXPECT_FALSE(points[0]->x() > 2 && points[0]->x() < 8 && points[0]->y() > 2 && points[0]->y() < 8);
}

TEST(GisLayerVectorLod, PolylineOverviewIsExtentCentre)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("l"), GisShapeType::Polyline, GisExtent());
    auto bent = std::make_unique<GisShapePolyline>();
    bent->parts().append(GisShapePolyline::Part{GisShapePoint(0, 0), GisShapePoint(10, 0), GisShapePoint(10, 10)});
    layer->addShape(std::move(bent));
    const QList<GisShapePoint*> points = layer->queryOverviewPoints(Everything);
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0]->x(), 5.0); // off the line
    EXPECT_EQ(points[0]->y(), 5.0);
    EXPECT_EQ(points[0]->id(), 1);
    EXPECT_EQ(layer->queryLod(Everything, 1).size(), 1);
}

TEST(GisLayerVectorLod, PointLayerKeepsItsCache)
{
    for (bool useIndex : {true, false}) {
        auto layer = GisLayerVector::createInMemory(QStringLiteral("p"), GisShapeType::Point, GisExtent());
        layer->setUseSpatialIndex(useIndex);
        layer->addShape(named(point(1, 1), QStringLiteral("one")));
        layer->addShape(named(point(2, 2), QStringLiteral("two")));

        EXPECT_TRUE(layer->queryLod(Everything, 1).isEmpty());
        const QList<GisShapePoint*> first = layer->queryOverviewPoints(Everything);
        ASSERT_EQ(sortedIds(asShapes(first)), (QList<int>{1, 2}));
        for (const GisShapePoint* p : first)
            EXPECT_EQ(p->attributes().value(QStringLiteral("name")).toString(),
                      p->id() == 1 ? QStringLiteral("one") : QStringLiteral("two"));

        // No change of the layer: the same cached points, so earlier pointers stay valid.
        const QList<GisShapePoint*> second = layer->queryOverviewPoints(Everything);
        EXPECT_EQ(second, first);
        EXPECT_EQ(asShapes(second), layer->queryLod(Everything, 2));

        layer->addShape(point(3, 3));
        EXPECT_EQ(sortedIds(asShapes(layer->queryOverviewPoints(Everything))), (QList<int>{1, 2, 3}));
    }
}

TEST(GisLayerVectorLod, EmptyLayerAndExplicitBuild)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("e"), GisShapeType::Polygon, GisExtent());
    layer->buildLodCache();
    EXPECT_TRUE(layer->queryOverviewPoints(Everything).isEmpty());
    EXPECT_TRUE(layer->queryLod(Everything, 1).isEmpty());
    layer->addShape(square(0, 0, 1));
    EXPECT_EQ(layer->queryOverviewPoints(Everything).size(), 1);
    layer->clearLodCache();
    EXPECT_EQ(layer->queryLod(Everything, 1).size(), 1);
}

TEST(GisLayerVectorLod, IndexSettingsRebuildTheCache)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    for (int i = 0; i < 200; ++i)
        layer->addShape(square((i % 20) * 3, (i / 20) * 3, 2));
    const GisExtent window(10, 10, 20, 20);
    const QList<int> withRTree = sortedIds(layer->queryLod(window, 1));
    const QList<int> overviewRTree = sortedIds(layer->queryLod(window, 2));
    layer->setSpatialIndexType(Vantrel::Core::Spatial::SpatialIndexType::QuadTree);
    EXPECT_EQ(sortedIds(layer->queryLod(window, 1)), withRTree);
    EXPECT_EQ(sortedIds(layer->queryLod(window, 2)), overviewRTree);
    layer->setUseSpatialIndex(false);
    EXPECT_EQ(sortedIds(layer->queryLod(window, 1)), withRTree);
    EXPECT_EQ(sortedIds(layer->queryLod(window, 2)), overviewRTree);
    EXPECT_FALSE(withRTree.isEmpty());
}

TEST(GisLayerVectorLod, ViewportHooksAreNoOps)
{
    GisLayerVector layer;
    bool called = false;
    layer.setRequestedAttributeFields({QStringLiteral("name")});
    layer.configureViewportQuery(3, 8, [&] { called = true; return true; }, [&] { called = true; });
    layer.cancelPendingQuery();
    EXPECT_FALSE(layer.hasPendingViewportBatches());
    EXPECT_FALSE(called);
}
