#include "InteractionTestSupport.h"

#include "../GisViewerEditTestAccess.h"
#include "support/EventWait.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;
using Core::Shapes::GisShapePolygon;
using P = GisShapePoint;

QList<P> ringOf(const GisViewer& viewer, int id)
{
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(viewer.layerAt(0)->getShape(id));
    return polygon && !polygon->parts().isEmpty() ? polygon->parts().front() : QList<P>();
}

// Parcel 1 covers pixels 100..200 x 300..400, corner (10, 10) at (100, 400).
class GisViewerEditToolsTest : public ::testing::Test {
protected:
    void SetUp() override { shown.addPolygons({square(10, 10, 10), square(40, 10, 10)}, true); }
    ShownViewer shown;
    GisViewer& viewer = shown.viewer;
};

TEST_F(GisViewerEditToolsTest, FeatureMovesBeyondTwoPixels)
{
    const struct {
        QPoint offset;
        bool moved;
    } cases[] = {{QPoint(2, 0), false}, {QPoint(1, 1), false}, {QPoint(3, 0), true}, {QPoint(0, -3), true}};
    viewer.setActiveTool(GisViewerTool::MoveFeature);
    for (const auto& c : cases) {
        viewer.setExtraInfoText(QString());
        const P before = ringOf(viewer, 1).front();
        const QPoint from = viewer.worldToScreen(P(before.x() + 5, before.y() + 5)).toPoint();
        shown.press(from);
        EXPECT_EQ(viewer.cursor().shape(), Qt::SizeAllCursor);
        EXPECT_TRUE(Access::featureMoveActive(viewer));
        shown.move(from + c.offset);
        shown.release(from + c.offset);
        EXPECT_FALSE(Access::featureMoveActive(viewer));
        EXPECT_EQ(Access::movedFeatureCount(viewer), 0);
        const P after = ringOf(viewer, 1).front();
        EXPECT_NEAR(after.x() - before.x(), c.moved ? c.offset.x() / 10.0 : 0.0, 1e-9);
        EXPECT_NEAR(after.y() - before.y(), c.moved ? -c.offset.y() / 10.0 : 0.0, 1e-9);
        EXPECT_EQ(viewer.extraInfoText(), c.moved ? QStringLiteral("Feature moved") : QString());
    }
    EXPECT_EQ(viewer.cursor().shape(), Qt::SizeAllCursor) << "the tool's own cursor is size-all";
}

TEST_F(GisViewerEditToolsTest, MoveFromEmptyMapDragsTheSelection)
{
    viewer.setActiveTool(GisViewerTool::MoveFeature);
    shown.press(QPoint(450, 350));
    shown.release(QPoint(450, 350));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    shown.drag(QPoint(800, 100), QPoint(820, 100));
    EXPECT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(pointText(ringOf(viewer, 2).front()), pointText(P(42, 10)));
    EXPECT_EQ(pointText(ringOf(viewer, 1).front()), pointText(P(10, 10)));
}

TEST_F(GisViewerEditToolsTest, MoveNeedsAnEditableSelection)
{
    viewer.rollbackEditLayer(0);
    viewer.setActiveTool(GisViewerTool::MoveFeature);
    shown.drag(QPoint(150, 350), QPoint(180, 350));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Select an editable in-memory feature to move"));
    EXPECT_EQ(pointText(ringOf(viewer, 1).front()), pointText(P(10, 10)));
}

TEST_F(GisViewerEditToolsTest, VertexDragMovesAndBackspaceDeletes)
{
    viewer.setActiveTool(GisViewerTool::EditVertex);
    shown.press(QPoint(101, 399));
    EXPECT_TRUE(Access::vertexDragActive(viewer));
    EXPECT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.cursor().shape(), Qt::SizeAllCursor);
    shown.move(QPoint(90, 405));
    shown.move(QPoint(80, 420));
    shown.release(QPoint(80, 420));
    EXPECT_FALSE(Access::vertexDragActive(viewer));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex moved"));
    QList<P> ring = ringOf(viewer, 1);
    ASSERT_EQ(ring.size(), 5);
    EXPECT_EQ(pointText(ring.front()), pointText(P(8, 8)));
    EXPECT_EQ(pointText(ring.back()), pointText(P(8, 8)));
    EXPECT_EQ(Access::activeVertexIndex(viewer), 0) << "the active vertex outlives the drag";

    EXPECT_TRUE(shown.key(Qt::Key_Backspace));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex deleted"));
    ring = ringOf(viewer, 1);
    ASSERT_EQ(ring.size(), 4);
    EXPECT_EQ(pointText(ring.front()), pointText(P(20, 10)));

    EXPECT_TRUE(shown.key(Qt::Key_Delete));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex could not be deleted")) << "a triangle keeps three";
}

TEST_F(GisViewerEditToolsTest, VertexToolMessages)
{
    viewer.setActiveTool(GisViewerTool::EditVertex);
    shown.click(QPoint(800, 100));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex edit: select an editable feature, then drag a vertex"));
    shown.click(QPoint(150, 350));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex edit: select an editable feature, then drag a vertex"))
        << "inside the parcel but no vertex near";
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);

    shown.doubleClick(QPoint(150, 350));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex edit: double-click a selected segment to add a vertex"));
    shown.doubleClick(QPoint(150, 402));
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Vertex inserted"));
    const QList<P> ring = ringOf(viewer, 1);
    ASSERT_EQ(ring.size(), 6);
    EXPECT_EQ(pointText(ring.at(1)), pointText(viewer.screenToWorld(QPointF(150, 402))));
}

TEST_F(GisViewerEditToolsTest, ToolChangeEndsADragWithoutActing)
{
    viewer.setActiveTool(GisViewerTool::EditVertex);
    shown.press(QPoint(100, 400));
    shown.move(QPoint(50, 450));
    ASSERT_TRUE(Access::vertexDragActive(viewer));
    viewer.setActiveTool(GisViewerTool::MoveFeature);
    EXPECT_FALSE(Access::vertexDragActive(viewer));
    EXPECT_EQ(Access::activeVertexIndex(viewer), -1);
    shown.release(QPoint(50, 450));
    EXPECT_EQ(pointText(ringOf(viewer, 1).front()), pointText(P(10, 10)));

    shown.press(QPoint(150, 350));
    shown.move(QPoint(250, 350));
    viewer.setActiveTool(GisViewerTool::Select);
    shown.release(QPoint(250, 350));
    EXPECT_EQ(pointText(ringOf(viewer, 1).front()), pointText(P(10, 10)));
    EXPECT_EQ(viewer.selectedFeatureCount(), 1) << "the selection stays";
}

// A host slot may remove the layer in the middle of a drag: the release must
// not edit through the hits it kept.
TEST_F(GisViewerEditToolsTest, DragsEndWhenTheirLayerGoes)
{
    const struct {
        GisViewerTool tool;
        QPoint from;
        bool clearAll;
    } cases[] = {{GisViewerTool::EditVertex, QPoint(100, 400), false},
                 {GisViewerTool::MoveFeature, QPoint(150, 350), false},
                 {GisViewerTool::EditVertex, QPoint(100, 400), true},
                 {GisViewerTool::MoveFeature, QPoint(150, 350), true}};
    for (const auto& c : cases) {
        ShownViewer other;
        other.addPolygons({square(10, 10, 10)}, true);
        GisViewer& v = other.viewer;
        v.setActiveTool(c.tool);
        other.press(c.from);
        ASSERT_TRUE(Access::vertexDragActive(v) || Access::featureMoveActive(v));
        bool removed = false;
        QObject::connect(&v, &GisViewer::mapMouseMove, &v, [&] {
            if (removed)
                return;
            removed = true;
            if (c.clearAll)
                v.clearAll();
            else
                v.removeLayer(0);
        });
        other.move(c.from + QPoint(30, 30));
        EXPECT_TRUE(removed);
        EXPECT_FALSE(Access::vertexDragActive(v));
        EXPECT_FALSE(Access::featureMoveActive(v));
        other.release(c.from + QPoint(30, 30));
        EXPECT_EQ(v.layerCount(), 0);
        EXPECT_NE(v.extraInfoText(), QStringLiteral("Vertex moved"));
        EXPECT_NE(v.extraInfoText(), QStringLiteral("Feature moved"));
    }
}

// A host slot may delete or undo the dragged feature in the middle of a
// drag: the drag ends there and the release edits nothing through the hit it
// kept (ASan sees any read of the shape that went).
TEST_F(GisViewerEditToolsTest, DragsEndWhenTheirFeatureIsEdited)
{
    const struct {
        GisViewerTool tool;
        bool undo;
    } cases[] = {{GisViewerTool::EditVertex, false},
                 {GisViewerTool::MoveFeature, false},
                 {GisViewerTool::EditVertex, true},
                 {GisViewerTool::MoveFeature, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.undo ? "undo" : "delete");
        ShownViewer other;
        other.addPolygons({square(10, 10, 10), square(40, 10, 10)}, true);
        GisViewer& v = other.viewer;
        QPoint from = c.tool == GisViewerTool::EditVertex ? QPoint(100, 400) : QPoint(150, 350);
        if (c.undo) {
            // An edit of parcel 1 to undo: it moves one unit east.
            v.setActiveTool(GisViewerTool::Select);
            other.click(QPoint(150, 350));
            ASSERT_TRUE(v.moveSelectedFeaturesInEditLayer(1.0, 0.0));
            from += QPoint(10, 0);
        }
        v.setActiveTool(c.tool);
        other.press(from);
        ASSERT_TRUE(Access::vertexDragActive(v) || Access::featureMoveActive(v));
        bool edited = false;
        QObject::connect(&v, &GisViewer::mapMouseMove, &v, [&] {
            if (edited)
                return;
            edited = c.undo ? v.undoEditLayer(0) : v.deleteShapeFromEditLayer(0, 1);
        });
        other.move(from + QPoint(30, 30));
        ASSERT_TRUE(edited);
        EXPECT_FALSE(Access::vertexDragActive(v));
        EXPECT_FALSE(Access::featureMoveActive(v));
        EXPECT_EQ(Access::movedFeatureCount(v), 0);
        EXPECT_EQ(v.cursor().shape(), GisViewer::cursorForTool(c.tool).shape());
        other.move(from + QPoint(40, 40));
        other.release(from + QPoint(40, 40));
        EXPECT_NE(v.extraInfoText(), QStringLiteral("Vertex moved"));
        EXPECT_NE(v.extraInfoText(), QStringLiteral("Feature moved"));
        // Ids behind a deleted shape move down by one.
        const QList<P> first = ringOf(v, 1);
        const QList<P> second = ringOf(v, 2);
        ASSERT_FALSE(first.isEmpty());
        if (c.undo) {
            EXPECT_EQ(pointText(first.front()), pointText(P(10, 10)));
            ASSERT_FALSE(second.isEmpty());
            EXPECT_EQ(pointText(second.front()), pointText(P(40, 10)));
        } else {
            EXPECT_EQ(pointText(first.front()), pointText(P(40, 10)));
            EXPECT_TRUE(second.isEmpty());
        }
    }
}

// A layer in degrees shown in metres moves by the drag's offset in degrees.
TEST(GisViewerMoveCrsTest, MoveOffsetIsTakenInTheLayerSystem)
{
    ShownViewer shown;
    GisViewer& viewer = shown.viewer;
    auto layer = memoryLayer(QStringLiteral("parcels"), {square(1, 1, 1)});
    const auto degrees = CoordinateSystemFactory::fromEpsg(4326);
    layer->setCoordinateSystem(degrees);
    viewer.addLayer(std::unique_ptr<GisLayer>(layer.release()));
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    ASSERT_TRUE(viewer.beginEditLayer(0));
    const CoordinateTransformer toView(*degrees, *viewer.coordinateSystem());
    const CoordinateTransformer toLayer(*viewer.coordinateSystem(), *degrees);
    const P low = toView.transform(P(0, 0));
    const P high = toView.transform(P(3, 3));
    viewer.setViewExtent(Core::Shapes::GisExtent(low.x(), low.y(), high.x(), high.y()));

    viewer.setActiveTool(GisViewerTool::MoveFeature);
    const QPoint from = viewer.worldToScreen(toView.transform(P(1.5, 1.5))).toPoint();
    const QPoint to = from + QPoint(60, -40);
    shown.press(from);
    ASSERT_TRUE(Access::featureMoveActive(viewer));
    shown.move(to);
    QImage preview(1000, 500, QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::white);
    {
        QPainter painter(&preview);
        Access::drawEditOverlays(viewer, painter);
    }
    EXPECT_NE(preview.pixel(to), qRgb(255, 255, 255)) << "the preview lies under the cursor";
    shown.release(to);
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("Feature moved"));
    const P a = toLayer.transform(viewer.screenToWorld(QPointF(from)));
    const P b = toLayer.transform(viewer.screenToWorld(QPointF(to)));
    const P corner = ringOf(viewer, 1).front();
    EXPECT_NEAR(corner.x(), 1.0 + b.x() - a.x(), 1e-9);
    EXPECT_NEAR(corner.y(), 1.0 + b.y() - a.y(), 1e-9);
    EXPECT_GT(corner.x(), 1.1);
    EXPECT_LT(corner.x(), 3.0) << "an offset in metres would throw it far away";
}

// A tool change cuts a pan or a zoom box short: its interaction still ends
// and the box does not zoom.
TEST_F(GisViewerEditToolsTest, ToolChangeCompletesAViewDrag)
{
    for (const GisViewerTool tool : {GisViewerTool::Pan, GisViewerTool::ZoomBox}) {
        VerboseLog log;
        viewer.setActiveTool(tool);
        const Core::Shapes::GisExtent before = viewer.viewExtent();
        shown.press(QPoint(500, 250));
        shown.move(QPoint(600, 300));
        ASSERT_TRUE(Access::interactionActive(viewer));
        viewer.setActiveTool(GisViewerTool::Select);
        EXPECT_FALSE(Access::interactionActive(viewer));
        EXPECT_EQ(log.rows(QStringLiteral("viewer.render.step"), QStringLiteral("interaction.complete")).size(), 1);
        shown.release(QPoint(600, 300));
        if (tool == GisViewerTool::ZoomBox)
            EXPECT_DOUBLE_EQ(viewer.viewExtent().width(), before.width());
        shown.showExtent();
    }
}

TEST_F(GisViewerEditToolsTest, PanReleaseCompletesTheInteraction)
{
    VerboseLog log;
    viewer.setActiveTool(GisViewerTool::Pan);
    shown.press(QPoint(500, 250));
    EXPECT_TRUE(Access::interactionActive(viewer));
    shown.move(QPoint(510, 250));
    EXPECT_TRUE(Access::deferredRender(viewer));
    shown.release(QPoint(510, 250));
    EXPECT_FALSE(Access::interactionActive(viewer));
    EXPECT_FALSE(Access::deferredRender(viewer));
    const QList<LogRow> rows = log.rows(QStringLiteral("viewer.render.step"), QStringLiteral("interaction.complete"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.front().fields.contains(QStringLiteral("deferredRender=1"))) << rows.front().fields.toStdString();
    const QList<LogRow> pans = log.rows(QStringLiteral("viewer.render.step"), QStringLiteral("view.extent.changed"));
    ASSERT_EQ(pans.size(), 1);
    EXPECT_TRUE(pans.front().fields.contains(QStringLiteral("reason=pan"))) << pans.front().fields.toStdString();
}

TEST_F(GisViewerEditToolsTest, InteractionTimerCompletesAScheduledRender)
{
    VerboseLog log;
    viewer.refreshLayers();
    viewer.setLayerVisible(0, false);
    const auto completions = [&log] {
        return log.rows(QStringLiteral("viewer.render.step"), QStringLiteral("interaction.complete")).size();
    };
    Vantrel::Support::waitUntil([&] { return completions() > 0; });
    EXPECT_EQ(completions(), 1);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
