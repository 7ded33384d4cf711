#include "support/viewer/widget/GisViewerTestAccess.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Vantrel::Viewer;
using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Viewer::FeatureSources::FeatureHitTestResult;

namespace {

QList<GisShapePoint> square(double x0, double y0, double x1, double y1)
{
    return {GisShapePoint(x0, y0), GisShapePoint(x1, y0), GisShapePoint(x1, y1), GisShapePoint(x0, y1),
            GisShapePoint(x0, y0)};
}

// A 100 x 100 pixel view of (0,0)-(100,100): one pixel per map unit.
// Layers, top first: 0 points, 1 the polyline on the square's right edge, 2 the square.
struct HitFixture {
    GisViewer viewer;
    HitFixture()
    {
        viewer.resize(100, 100);
        viewer.addPolygonLayer(QStringLiteral("squares"), {square(10, 10, 50, 50)}, GisLayerStyle(), nullptr);
        viewer.addPolylineLayer(QStringLiteral("edge"), {{GisShapePoint(50, 10), GisShapePoint(50, 50)}},
                                GisLayerStyle(), nullptr);
        viewer.addPointLayer(QStringLiteral("points"), {GisShapePoint(70, 70), GisShapePoint(30, 30)},
                             GisLayerStyle(), nullptr);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    }
    QPointF pixel(double x, double y) const { return viewer.worldToScreen(GisShapePoint(x, y)); }
};

QList<int> layerIndexes(const QList<FeatureHitTestResult>& hits)
{
    QList<int> indexes;
    for (const FeatureHitTestResult& hit : hits)
        indexes.append(hit.layerIndex);
    return indexes;
}

} // namespace

TEST(GisViewerHitTesting, ScaleZeroFindsNothing)
{
    GisViewer viewer;
    viewer.addPointLayer(QStringLiteral("p"), {GisShapePoint(1, 1)}, GisLayerStyle(), nullptr);
    EXPECT_TRUE(viewer.hitTestFeaturesAt(QPointF(0, 0), 6).isEmpty());
    EXPECT_FALSE(viewer.hitTestTopFeatureAt(QPointF(0, 0), 6).isValid());
}

TEST(GisViewerHitTesting, PointCasesTable)
{
    HitFixture f;
    ASSERT_NEAR(GisViewerTestAccess::scale(f.viewer), 1.0, 1e-9);
    const struct {
        double x, y;
        int pixels;
        QList<int> layers;
    } cases[] = {
        {52, 30, 6, {1}},        // 2 px outside the polygon: the edge line only
        {30, 30, 6, {0, 2}},     // the inner point and the polygon, top layer first
        {70.8, 70, 0, {0}},      // tolerance 0 counts as one pixel
        {70.8, 70, -5, {0}},     // and so does a negative one
        {71.5, 70, 0, {}},       // beyond one pixel
        {90, 90, 6, {}},
    };
    for (const auto& c : cases) {
        const QList<FeatureHitTestResult> hits = f.viewer.hitTestFeaturesAt(f.pixel(c.x, c.y), c.pixels);
        EXPECT_EQ(layerIndexes(hits), c.layers) << c.x << "," << c.y << " tol " << c.pixels;
        for (const FeatureHitTestResult& hit : hits) {
            EXPECT_TRUE(hit.isValid());
            EXPECT_FALSE(hit.fromFeatureSource);
            EXPECT_NEAR(hit.point.x(), c.x, 1e-9);
        }
    }
    const FeatureHitTestResult top = f.viewer.hitTestTopFeatureAt(f.pixel(30, 30), 6);
    ASSERT_TRUE(top.isValid());
    EXPECT_EQ(top.layerIndex, 0);
    EXPECT_EQ(top.featureId, top.shape->id());
}

TEST(GisViewerHitTesting, ExtentAndScreenRect)
{
    HitFixture f;
    EXPECT_EQ(layerIndexes(f.viewer.hitTestFeaturesInExtent(GisExtent(45, 5, 55, 15))), (QList<int>{1, 2}));
    EXPECT_TRUE(f.viewer.hitTestFeaturesInExtent(GisExtent()).isEmpty());
    const QList<FeatureHitTestResult> hits = f.viewer.hitTestFeaturesInExtent(GisExtent(60, 60, 80, 80));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_DOUBLE_EQ(hits.front().point.x(), 70.0);
    EXPECT_TRUE(f.viewer.hitTestFeaturesInScreenRect(QRect(10, 10, 0, 20)).isEmpty());
    EXPECT_TRUE(f.viewer.hitTestFeaturesInScreenRect(QRect(10, 10, -5, 20)).isEmpty());
    const QPointF a = f.pixel(65, 75);
    EXPECT_EQ(layerIndexes(f.viewer.hitTestFeaturesInScreenRect(QRect(a.toPoint(), QSize(10, 10)))),
              (QList<int>{0}));
}

// In-memory shapes take the same rectangle test as records read from a file:
// their boxes alone do not make a hit.
TEST(GisViewerHitTesting, ExtentMissesEmptyCornersOfBoxes)
{
    GisViewer viewer;
    viewer.resize(100, 100);
    const QList<GisShapePoint> ell{GisShapePoint(0, 0),  GisShapePoint(10, 0), GisShapePoint(10, 2),
                                   GisShapePoint(2, 2),  GisShapePoint(2, 10), GisShapePoint(0, 10),
                                   GisShapePoint(0, 0)};
    viewer.addPolygonLayer(QStringLiteral("ell"), {ell}, GisLayerStyle(), nullptr);
    viewer.addPolylineLayer(QStringLiteral("diagonal"), {{GisShapePoint(20, 0), GisShapePoint(30, 10)}},
                            GisLayerStyle(), nullptr);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    const struct {
        GisExtent rect;
        QList<int> layers; // 0 the diagonal, 1 the L
    } cases[] = {
        {GisExtent(5, 5, 9, 9), {}},
        {GisExtent(1, 5, 9, 9), {1}},
        {GisExtent(26, 1, 29, 3), {}},
        {GisExtent(24, 4, 26, 6), {0}},
        {GisExtent(22, 2, 23, 3), {0}},       // the line through the box's corners
        {GisExtent(8, 3, 21.5, 8), {}},
        {GisExtent(-5, -5, 0, 0), {1}},       // touching counts
        {GisExtent(-5, -5, 40, 40), {0, 1}},  // both wholly inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(layerIndexes(viewer.hitTestFeaturesInExtent(c.rect)), c.layers)
            << c.rect.xMin() << "," << c.rect.yMin() << "," << c.rect.xMax() << "," << c.rect.yMax();
}

// Points on a window's edges are in it, as in OGR's spatial filter: each
// edge's points at coordinates that a product of tenths gives (0.4 * 3 is
// 1.2000000000000002), which a distance to the edge does not meet exactly.
TEST(GisViewerHitTesting, PointsOnTheEdgesOfAWindowAreIn)
{
    GisViewer viewer;
    viewer.resize(100, 100);
    QList<GisShapePoint> points;
    for (int k = 0; k <= 12; ++k) {
        const double along = k * 0.4;
        points.append({GisShapePoint(5.0, along), GisShapePoint(0.0, along), GisShapePoint(along, 5.0),
                       GisShapePoint(along, 0.0)});
    }
    viewer.addPointLayer(QStringLiteral("edges"), points, GisLayerStyle(), nullptr);
    viewer.setViewExtent(GisExtent(-1, -1, 6, 6));
    EXPECT_EQ(viewer.hitTestFeaturesInExtent(GisExtent(0, 0, 5, 5)).size(), points.size());
    EXPECT_EQ(viewer.hitTestFeaturesInExtent(GisExtent(0, 0, 4.99, 5)).size(), points.size() - 13);
    EXPECT_TRUE(viewer.hitTestFeaturesInExtent(GisExtent(5.000001, 0, 6, 5)).isEmpty());
}

TEST(GisViewerHitTesting, EditModePrefersTheActiveEditLayer)
{
    HitFixture f;
    auto* polygonLayer = f.viewer.layerAt(2);
    ASSERT_TRUE(polygonLayer->beginEdit());
    GisViewerTestAccess::activeEditLayerIndex(f.viewer) = 2;
    const FeatureHitTestResult top = f.viewer.hitTestTopFeatureAt(f.pixel(30, 30), 6);
    ASSERT_TRUE(top.isValid());
    EXPECT_EQ(top.layerIndex, 2);
}

TEST(GisViewerHitTesting, SegmentDistance)
{
    const struct {
        QPointF p, a, b;
        double expected;
    } cases[] = {
        {{3, 4}, {0, 0}, {0, 0}, 25},
        {{5, 3}, {0, 0}, {10, 0}, 9},
        {{-3, 4}, {0, 0}, {10, 0}, 25},
        {{13, 4}, {0, 0}, {10, 0}, 25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GisViewerTestAccess::segmentDistance(c.p, c.a, c.b), c.expected);
}

TEST(GisViewerHitTesting, EditableVerticesAndSegmentsOfAClosedRing)
{
    HitFixture f;
    ASSERT_TRUE(f.viewer.layerAt(2)->beginEdit());
    const FeatureHitTestResult polygon = GisViewerTestAccess::firstInLayer(f.viewer, 2, GisShapePoint(30, 30), 1.0);
    ASSERT_TRUE(polygon.isValid());
    f.viewer.setSelectedFeature(polygon);
    FeatureHitTestResult hit;
    int part = -1;
    int vertex = -1;
    // Vertex 0 and the closing copy sit at (10,10): only 0 is offered.
    ASSERT_TRUE(GisViewerTestAccess::editableVertexAt(f.viewer, f.pixel(10, 10), 4, hit, part, vertex));
    EXPECT_EQ(vertex, 0);
    ASSERT_TRUE(GisViewerTestAccess::editableVertexAt(f.viewer, f.pixel(10, 50), 4, hit, part, vertex));
    EXPECT_EQ(vertex, 3);
    // The closing segment 3 -> 0 (left edge) inserts at 4.
    ASSERT_TRUE(GisViewerTestAccess::editableSegmentAt(f.viewer, f.pixel(10, 30), 4, hit, part, vertex));
    EXPECT_EQ(vertex, 4);
    ASSERT_TRUE(GisViewerTestAccess::editableSegmentAt(f.viewer, f.pixel(30, 10), 4, hit, part, vertex));
    EXPECT_EQ(vertex, 1);
    part = 7;
    EXPECT_FALSE(GisViewerTestAccess::editableVertexAt(f.viewer, f.pixel(30, 30), 4, hit, part, vertex));
    EXPECT_EQ(part, 7); // untouched when nothing is found
}

TEST(GisViewerSelection, AddToggleAndSameFeature)
{
    HitFixture f;
    const QList<FeatureHitTestResult> hits = f.viewer.hitTestFeaturesAt(f.pixel(30, 30), 6);
    ASSERT_EQ(hits.size(), 2);
    QList<int> spy;
    QObject::connect(&f.viewer, &GisViewer::selectionChanged, [&spy](int count) { spy.append(count); });
    f.viewer.addSelectedFeature(hits[0]);
    f.viewer.addSelectedFeature(hits[0]);
    f.viewer.addSelectedFeature(FeatureHitTestResult());
    EXPECT_EQ(f.viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(spy.count(), 1);
    f.viewer.toggleSelectedFeature(hits[1]);
    f.viewer.toggleSelectedFeature(hits[0]);
    ASSERT_EQ(f.viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(spy.last(), 1);
    f.viewer.toggleSelectedFeature(hits[0]);
    EXPECT_EQ(f.viewer.selectedFeatures().last().layerIndex, 0); // appended at the end again
    f.viewer.toggleSelectedFeature(FeatureHitTestResult());
    EXPECT_EQ(spy.count(), 4);

    // The same-feature rule.
    GisShapePoint p1(1, 1);
    GisShapePoint p2(1, 1);
    FeatureHitTestResult a;
    a.layer = f.viewer.layerAt(0);
    a.shape = &p1;
    FeatureHitTestResult b = a;
    b.shape = &p2;
    const struct {
        int idA, idB;
        bool providerA, providerB;
        bool sameShape;
        bool expected;
    } cases[] = {
        {0, 0, false, false, false, false}, {0, 0, false, false, true, true}, {7, 7, false, false, false, true},
        {7, 8, false, false, true, false},  {3, 3, true, true, false, true},   {0, 0, true, true, true, false},
        {3, 3, true, false, true, false},
    };
    for (const auto& c : cases) {
        a.featureId = c.idA;
        b.featureId = c.idB;
        a.fromFeatureSource = c.providerA;
        b.fromFeatureSource = c.providerB;
        b.shape = c.sameShape ? &p1 : &p2;
        EXPECT_EQ(GisViewerTestAccess::sameFeatureHit(a, b), c.expected) << c.idA << " " << c.idB;
    }
}

TEST(GisViewerSelection, ToggleAwayClearsTheActiveEditVertex)
{
    HitFixture f;
    const FeatureHitTestResult hit = f.viewer.hitTestTopFeatureAt(f.pixel(70, 70), 4);
    ASSERT_TRUE(hit.isValid());
    f.viewer.addSelectedFeature(hit);
    GisViewerTestAccess::activeEditVertex(f.viewer) = hit;
    f.viewer.toggleSelectedFeature(hit);
    EXPECT_FALSE(GisViewerTestAccess::activeEditVertex(f.viewer).isValid());
}

TEST(GisViewerSelection, OverlayMatchesTheSameShapeDrawnWithQPainter)
{
    HitFixture f;
    f.viewer.setSelectedFeature(f.viewer.hitTestFeaturesAt(f.pixel(30, 30), 1).last()); // the square
    ASSERT_EQ(f.viewer.selectedFeatureCount(), 1);
    const Rendering::RenderContext context = f.viewer.createRenderContext(f.viewer.renderGeneration());
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        GisViewerTestAccess::drawSelectionOverlay(f.viewer, painter, context);
    }
    QImage expected(100, 100, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        QColor amber(QStringLiteral("#F59E0B"));
        QColor fill = amber;
        fill.setAlpha(48);
        const QPointF a = f.pixel(10, 10);
        const QPointF b = f.pixel(50, 50);
        painter.fillRect(QRectF(a, b).normalized(), fill);
    }
    for (const QPointF probe : {f.pixel(30, 30), f.pixel(20, 40), f.pixel(80, 80)}) {
        const QColor got = image.pixelColor(probe.toPoint());
        const QColor want = expected.pixelColor(probe.toPoint());
        EXPECT_NEAR(got.red(), want.red(), 2);
        EXPECT_NEAR(got.green(), want.green(), 2);
        EXPECT_NEAR(got.blue(), want.blue(), 2);
    }
    // The outline is the selected-line colour.
    const QColor edge = image.pixelColor(f.pixel(50, 30).toPoint());
    EXPECT_NEAR(edge.red(), 0xF5, 2);
    EXPECT_NEAR(edge.green(), 0x9E, 2);
    EXPECT_NEAR(edge.blue(), 0x0B, 2);
}
