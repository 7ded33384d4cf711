#include "InteractionTestSupport.h"

#include "../GisViewerEditTestAccess.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerVector.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using Core::Shapes::GisShapeType;
using P = GisShapePoint;

QList<P> ringOf(const Core::Layers::GisLayerVector& layer, int id)
{
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(layer.getShape(id));
    return polygon && !polygon->parts().isEmpty() ? polygon->parts().front() : QList<P>();
}

TEST(GisViewerSketchTest, PolygonFromThreeClicksAndADoubleClick)
{
    VerboseLog log;
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::Polygon, true);
    GisViewer& viewer = shown.viewer;
    viewer.setActiveTool(GisViewerTool::AddPolygon);
    shown.click(ShownViewer::pixel(10, 10));
    EXPECT_EQ(viewer.extraInfoText(),
              QStringLiteral("Add polygon: 1 vertices (Enter/double-click to finish, Esc to cancel)"));
    shown.click(ShownViewer::pixel(30, 10));
    shown.click(ShownViewer::pixel(30, 30));
    EXPECT_EQ(Access::sketchPoints(viewer).size(), 3);
    EXPECT_TRUE(viewer.hasActiveEditSketch());
    shown.doubleClick(ShownViewer::pixel(30, 30));

    EXPECT_FALSE(viewer.hasActiveEditSketch());
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polygon added"));
    const QList<P> ring = ringOf(*viewer.layerAt(0), 1);
    ASSERT_EQ(ring.size(), 4) << "three vertices and the closing point";
    EXPECT_EQ(pointText(ring.at(0)), pointText(P(10, 10)));
    EXPECT_EQ(pointText(ring.at(1)), pointText(P(30, 10)));
    EXPECT_EQ(pointText(ring.at(2)), pointText(P(30, 30)));
    EXPECT_EQ(viewer.layerAt(0)->getShape(2), nullptr);

    const QList<LogRow> appended = log.rows(QStringLiteral("viewer.edit"), QStringLiteral("sketch.point.append"));
    ASSERT_EQ(appended.size(), 4) << "three clicks and the press of the double click";
    EXPECT_TRUE(appended.front().fields.contains(QStringLiteral("status=ok")));
    EXPECT_TRUE(appended.front().fields.contains(QStringLiteral("screen=100,400 world=10,10 snapped=false")))
        << appended.front().fields.toStdString();
    const QList<LogRow> finished =
        log.rows(QStringLiteral("viewer.edit"), QStringLiteral("sketch.finish.doubleclick"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.front().fields.contains(QStringLiteral("screen=300,200 message=Polygon added")))
        << finished.front().fields.toStdString();
}

// An L whose inner corner (20, 20), pixel (200, 300), is the nearest point
// of both its edges for a cursor inside the L near it. Polygons are found by
// the hit test only from inside.
const QList<P> lShape = {P(10, 10), P(30, 10), P(30, 20), P(20, 20), P(20, 30), P(10, 30), P(10, 10)};

TEST(GisViewerSketchTest, SnappedClickLandsExactlyOnTheVertex)
{
    ShownViewer shown;
    shown.addPolygons({lShape}, true);
    GisViewer& viewer = shown.viewer;
    viewer.setEditSnappingEnabled(true);
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Snapping enabled"));
    viewer.setActiveTool(GisViewerTool::AddPolygon);
    shown.click(QPoint(197, 300));
    ASSERT_EQ(Access::sketchPoints(viewer).size(), 1);
    EXPECT_EQ(Access::sketchPoints(viewer).front().x(), 20.0);
    EXPECT_EQ(Access::sketchPoints(viewer).front().y(), 20.0);
    EXPECT_EQ(viewer.extraInfoText(),
              QStringLiteral("Add polygon: 1 vertices snapped (Enter/double-click to finish, Esc to cancel)"));

    // The rubber band follows the snapped cursor, with the marker.
    shown.move(QPoint(198, 302), Qt::NoButton);
    EXPECT_TRUE(Access::sketchCursorShown(viewer));
    EXPECT_EQ(pointText(Access::sketchCursor(viewer)), pointText(P(20, 20)));
    EXPECT_TRUE(Access::snapPreviewValid(viewer));
    EXPECT_EQ(pointText(Access::snapPreviewPoint(viewer)), pointText(P(20, 20)));
    shown.move(QPoint(600, 100), Qt::NoButton);
    EXPECT_EQ(pointText(Access::sketchCursor(viewer)), pointText(P(60, 40)));
    EXPECT_FALSE(Access::snapPreviewValid(viewer));

    shown.move(QPoint(198, 302), Qt::NoButton);
    viewer.setEditSnappingEnabled(false);
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Snapping disabled"));
    EXPECT_FALSE(Access::snapPreviewValid(viewer));
    shown.click(QPoint(503, 100));
    EXPECT_EQ(pointText(Access::sketchPoints(viewer).back()), pointText(P(50.3, 40)));
}

TEST(GisViewerSketchTest, SnapPreviewFollowsTheEditToolsOnly)
{
    ShownViewer shown;
    shown.addPolygons({lShape}, true);
    GisViewer& viewer = shown.viewer;
    viewer.setEditSnappingEnabled(true);
    viewer.setActiveTool(GisViewerTool::AddPoint);
    shown.move(QPoint(198, 302), Qt::NoButton);
    EXPECT_TRUE(Access::snapPreviewValid(viewer)) << "the marker shows without a sketch";
    viewer.setActiveTool(GisViewerTool::Identify);
    EXPECT_FALSE(Access::snapPreviewValid(viewer));
    Access::updateSnapPreview(viewer, QPointF(198, 302));
    ASSERT_TRUE(Access::snapPreviewValid(viewer));
    shown.move(QPoint(198, 302), Qt::NoButton);
    EXPECT_FALSE(Access::snapPreviewValid(viewer)) << "other tools' moves hide it";
}

TEST(GisViewerSketchTest, KeysOfTheSketch)
{
    VerboseLog log;
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::Polygon, true);
    GisViewer& viewer = shown.viewer;
    viewer.setActiveTool(GisViewerTool::AddPolygon);
    for (const P& p : {P(10, 10), P(30, 10), P(30, 30)})
        shown.click(ShownViewer::pixel(p.x(), p.y()));

    EXPECT_TRUE(shown.key(Qt::Key_Backspace));
    EXPECT_EQ(Access::sketchPoints(viewer).size(), 2);
    EXPECT_EQ(pointText(Access::sketchCursor(viewer)), pointText(P(30, 10)));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Add polygon: 2 vertices"));

    EXPECT_TRUE(shown.key(Qt::Key_Return));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polygon needs at least three vertices"));
    EXPECT_EQ(Access::sketchPoints(viewer).size(), 2) << "a failed finish keeps the sketch";
    const QList<LogRow> finished = log.rows(QStringLiteral("viewer.edit"), QStringLiteral("sketch.finish.key"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().level, QStringLiteral("warning"));
    EXPECT_TRUE(finished.front().fields.contains(QStringLiteral("key=enter message=Polygon needs at least three")));

    EXPECT_TRUE(shown.key(Qt::Key_Escape));
    EXPECT_FALSE(viewer.hasActiveEditSketch());
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polygon cancelled"));
    ASSERT_EQ(log.rows(QStringLiteral("viewer.edit"), QStringLiteral("sketch.cancel")).size(), 1);

    EXPECT_TRUE(shown.key(Qt::Key_Delete)) << "accepted with an empty sketch as well";
    EXPECT_FALSE(Access::sketchCursorShown(viewer));
    EXPECT_FALSE(shown.key(Qt::Key_A));

    shown.click(ShownViewer::pixel(10, 10));
    shown.click(ShownViewer::pixel(30, 10));
    shown.click(ShownViewer::pixel(30, 30));
    EXPECT_TRUE(shown.key(Qt::Key_Enter));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polygon added"));
    EXPECT_NE(viewer.layerAt(0)->getShape(1), nullptr);
}

TEST(GisViewerSketchTest, KeysOfOtherToolsGoToTheWidget)
{
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::Polygon, true);
    for (const int tool : {0, 1, 3, 4, 7}) {
        shown.viewer.setActiveTool(static_cast<GisViewerTool>(tool));
        EXPECT_FALSE(shown.key(Qt::Key_Escape)) << tool;
        EXPECT_FALSE(shown.key(Qt::Key_Backspace)) << tool;
        EXPECT_FALSE(shown.key(Qt::Key_Return)) << tool;
    }
}

TEST(GisViewerSketchTest, ToolsAcceptTheirLayerKinds)
{
    const struct {
        GisViewerTool tool;
        GisShapeType type;
        bool editing;
        QString message;
    } cases[] = {
        {GisViewerTool::AddPolyline, GisShapeType::Polygon, true, QStringLiteral("No active editable polyline layer")},
        {GisViewerTool::AddPolyline, GisShapeType::None, true,
         QStringLiteral("Add polyline: 1 vertices (Enter/double-click to finish, Esc to cancel)")},
        {GisViewerTool::AddPolyline, GisShapeType::Polyline, true,
         QStringLiteral("Add polyline: 1 vertices (Enter/double-click to finish, Esc to cancel)")},
        {GisViewerTool::AddPolygon, GisShapeType::Polyline, true, QStringLiteral("No active editable polygon layer")},
        {GisViewerTool::AddPolygon, GisShapeType::Polygon, false, QStringLiteral("No active editable polygon layer")},
    };
    for (const auto& c : cases) {
        VerboseLog log;
        ShownViewer shown;
        shown.addEmptyLayer(c.type, c.editing);
        shown.viewer.setActiveTool(c.tool);
        shown.click(QPoint(100, 100));
        EXPECT_EQ(shown.viewer.extraInfoText(), c.message);
        const QList<LogRow> rows = log.rows(QStringLiteral("viewer.edit"), QStringLiteral("sketch.point.append"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front().fields.contains(QStringLiteral("status=failed")), !c.message.startsWith(u"Add"));
    }
}

TEST(GisViewerSketchTest, PolylineFinishesByEnterAndTheToolChangeRules)
{
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::None, true);
    GisViewer& viewer = shown.viewer;
    QSignalSpy tools(&viewer, &GisViewer::activeToolChanged);
    viewer.setActiveTool(GisViewerTool::AddPolyline);
    shown.click(ShownViewer::pixel(10, 10));
    shown.click(ShownViewer::pixel(10, 10));
    EXPECT_EQ(Access::sketchPoints(viewer).size(), 1) << "a repeated point is kept once";
    EXPECT_TRUE(shown.key(Qt::Key_Return));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polyline needs at least two vertices"));

    viewer.setActiveTool(GisViewerTool::AddPolygon);
    EXPECT_TRUE(viewer.hasActiveEditSketch()) << "5 to 6 keeps the sketch";
    viewer.setActiveTool(GisViewerTool::AddPolyline);
    shown.click(ShownViewer::pixel(20, 10));
    EXPECT_TRUE(shown.key(Qt::Key_Enter));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Polyline added"));
    const auto* line = dynamic_cast<const GisShapePolyline*>(viewer.layerAt(0)->getShape(1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->parts().front().size(), 2);

    shown.click(ShownViewer::pixel(20, 20));
    viewer.setActiveTool(GisViewerTool::Pan);
    EXPECT_FALSE(viewer.hasActiveEditSketch()) << "leaving the sketching tools clears it";
    EXPECT_EQ(tools.size(), 4);
    viewer.setActiveTool(GisViewerTool::Pan);
    EXPECT_EQ(tools.size(), 4);
}

TEST(GisViewerSketchTest, CancelEditSketchEmptiesIt)
{
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::Polygon, true);
    shown.viewer.setActiveTool(GisViewerTool::AddPolygon);
    shown.click(ShownViewer::pixel(10, 10));
    ASSERT_TRUE(shown.viewer.hasActiveEditSketch());
    shown.viewer.cancelEditSketch();
    EXPECT_FALSE(shown.viewer.hasActiveEditSketch());
    EXPECT_FALSE(Access::sketchCursorShown(shown.viewer));
}

TEST(GisViewerSketchTest, DoubleClickWithThePointToolAddsTwoPoints)
{
    VerboseLog log;
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::Point, true);
    shown.viewer.setActiveTool(GisViewerTool::AddPoint);
    shown.doubleClick(ShownViewer::pixel(40, 20));
    EXPECT_NE(shown.viewer.layerAt(0)->getShape(1), nullptr);
    EXPECT_NE(shown.viewer.layerAt(0)->getShape(2), nullptr);
    EXPECT_EQ(shown.viewer.layerAt(0)->getShape(3), nullptr);
    EXPECT_EQ(shown.viewer.extraInfoText(), QStringLiteral("Point added"));
    const QList<LogRow> rows = log.rows(QStringLiteral("viewer.edit"), QStringLiteral("point.add"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.front().fields.contains(QStringLiteral("screen=400,300 world=40,20")));

    shown.viewer.rollbackEditLayer(0);
    shown.click(ShownViewer::pixel(40, 20));
    EXPECT_EQ(shown.viewer.extraInfoText(), QStringLiteral("No active editable point layer"));
}

TEST(GisViewerSketchTest, SnappingTolerance)
{
    const struct {
        double given;
        double stored;
    } cases[] = {{0.5, 1.0},
                 {100.0, 64.0},
                 {12.5, 12.5},
                 {std::nan(""), 12.5},
                 {std::numeric_limits<double>::infinity(), 12.5},
                 {-std::numeric_limits<double>::infinity(), 12.5},
                 {1.0, 1.0}};
    GisViewer viewer;
    EXPECT_FALSE(viewer.editSnappingEnabled());
    EXPECT_EQ(viewer.editSnappingTolerancePixels(), 10.0);
    for (const auto& c : cases) {
        viewer.setEditSnappingTolerancePixels(c.given);
        EXPECT_EQ(viewer.editSnappingTolerancePixels(), c.stored) << c.given;
    }
    viewer.setExtraInfoText(QStringLiteral("x"));
    viewer.setEditSnappingEnabled(false);
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("x")) << "an unchanged setting says nothing";
}

TEST(GisViewerSketchTest, SnappingOffReturnsThePlainPoint)
{
    ShownViewer shown;
    shown.addPolygons({square(10, 10, 10)}, true);
    bool snapped = true;
    const P point = Access::snapped(shown.viewer, QPointF(101.5, 399.25), &snapped);
    EXPECT_FALSE(snapped);
    EXPECT_EQ(pointText(point), pointText(shown.viewer.screenToWorld(QPointF(101.5, 399.25))));
}

TEST(GisViewerSketchTest, LaterSketchSegmentWinsATie)
{
    ShownViewer shown;
    shown.addEmptyLayer(GisShapeType::Polyline, true);
    GisViewer& viewer = shown.viewer;
    viewer.setEditSnappingEnabled(true);
    // Two sketch points 3 pixels apart, the cursor on the second.
    Access::sketchPoints(viewer) = {P(10, 10), P(10.3, 10)};
    bool snapped = false;
    const P point = Access::snapped(viewer, QPointF(103, 400), &snapped);
    EXPECT_TRUE(snapped);
    EXPECT_EQ(pointText(point), pointText(viewer.screenToWorld(viewer.worldToScreen(P(10.3, 10)))));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
