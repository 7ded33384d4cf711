#include "InteractionTestSupport.h"

#include "../edit/EditTestSupport.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/interop/VantrelViewerEvents.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Shapes::GisShapePolygon;
using P = GisShapePoint;

// Parcel 1 covers pixels 100..200 x 300..400, parcel 2 pixels 400..500 x 300..400.
class GisViewerMouseTest : public ::testing::Test {
protected:
    void SetUp() override { shown.addPolygons({square(10, 10, 10), square(40, 10, 10)}, false); }
    ShownViewer shown;
    GisViewer& viewer = shown.viewer;
};

struct EventLog {
    std::vector<VantrelViewerEvent> events;
    static void callback(const VantrelViewerEvent* event, const wchar_t*, void* user)
    {
        static_cast<EventLog*>(user)->events.push_back(*event);
    }
    std::vector<int> values(int type) const
    {
        std::vector<int> out;
        for (const VantrelViewerEvent& event : events) {
            if (event.eventType == type)
                out.push_back(event.intValue);
        }
        return out;
    }
};

TEST_F(GisViewerMouseTest, SelectClickReachesTheHostAndControlToggles)
{
    EventLog log;
    VantrelViewer_SetEventCallback(&viewer, &EventLog::callback, &log);
    viewer.setActiveTool(GisViewerTool::Select);
    QSignalSpy clicked(&viewer, &GisViewer::mapClicked);

    shown.click(QPoint(150, 350));
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().shape->id(), 1);
    EXPECT_EQ(log.values(VantrelViewerEvent_SelectionChanged), std::vector<int>{1});

    shown.click(QPoint(450, 350), Qt::ShiftModifier);
    EXPECT_EQ(viewer.selectedFeatureCount(), 2);
    shown.click(QPoint(150, 350), Qt::ControlModifier);
    ASSERT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(viewer.selectedFeatures().front().shape->id(), 2);
    shown.click(QPoint(150, 350), Qt::ControlModifier);
    EXPECT_EQ(viewer.selectedFeatureCount(), 2);
    shown.click(QPoint(450, 350));
    EXPECT_EQ(viewer.selectedFeatureCount(), 1);
    EXPECT_EQ(log.values(VantrelViewerEvent_SelectionChanged), (std::vector<int>{1, 2, 1, 2, 1}));
    ASSERT_EQ(clicked.size(), 5);
    EXPECT_EQ(clicked.at(0).at(0).value<GisViewerTool>(), GisViewerTool::Select);
    EXPECT_EQ(clicked.at(0).at(1).toPointF(), QPointF(150, 350));
    const P world = clicked.at(0).at(2).value<P>();
    EXPECT_DOUBLE_EQ(world.x(), 15.0);
    EXPECT_DOUBLE_EQ(world.y(), 15.0);
    EXPECT_EQ(clicked.at(1).at(3).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    VantrelViewer_SetEventCallback(&viewer, nullptr, nullptr);
}

TEST_F(GisViewerMouseTest, ClickOnNothingClearsUnlessAModifierIsHeld)
{
    const struct {
        Qt::KeyboardModifiers modifiers;
        int remaining;
    } cases[] = {{Qt::NoModifier, 0}, {Qt::AltModifier, 1}, {Qt::ShiftModifier, 1}, {Qt::ControlModifier, 1}};
    viewer.setActiveTool(GisViewerTool::Select);
    for (const auto& c : cases) {
        shown.click(QPoint(150, 350));
        ASSERT_EQ(viewer.selectedFeatureCount(), 1);
        QSignalSpy clicked(&viewer, &GisViewer::mapClicked);
        shown.click(QPoint(800, 100), c.modifiers);
        EXPECT_EQ(viewer.selectedFeatureCount(), c.remaining) << c.modifiers.toInt();
        EXPECT_EQ(clicked.size(), 1);
    }
}

TEST_F(GisViewerMouseTest, SelectionBoxStartsBeyondFourPixels)
{
    const struct {
        QPoint to;
        bool box;
    } cases[] = {{QPoint(605, 200), true}, {QPoint(603, 202), true}, {QPoint(604, 200), false},
                 {QPoint(602, 202), false}};
    viewer.setActiveTool(GisViewerTool::Select);
    for (const auto& c : cases) {
        QSignalSpy boxes(&viewer, &GisViewer::mapSelectionBoxFinished);
        QSignalSpy clicked(&viewer, &GisViewer::mapClicked);
        shown.drag(QPoint(600, 200), c.to);
        EXPECT_EQ(boxes.size(), c.box ? 1 : 0) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(clicked.size(), c.box ? 0 : 1) << c.to.x() << "," << c.to.y();
    }
    QSignalSpy boxes(&viewer, &GisViewer::mapSelectionBoxFinished);
    shown.drag(QPoint(100, 250), QPoint(300, 450), Qt::ShiftModifier);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).at(0).toRect(), QRect(QPoint(100, 250), QPoint(300, 450)));
    const GisExtent extent = boxes.at(0).at(1).value<GisExtent>();
    EXPECT_DOUBLE_EQ(extent.xMin(), 10.0);
    EXPECT_DOUBLE_EQ(extent.yMin(), 5.0);
    EXPECT_DOUBLE_EQ(extent.xMax(), 30.0);
    EXPECT_DOUBLE_EQ(extent.yMax(), 25.0);
    EXPECT_EQ(boxes.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(viewer.selectedFeatureCount(), 0) << "the widget selects nothing itself";
}

TEST_F(GisViewerMouseTest, RightButtonOnlyReportsDownAndUp)
{
    for (const GisViewerTool tool : {GisViewerTool::Pan, GisViewerTool::Select, GisViewerTool::Identify}) {
        viewer.setActiveTool(tool);
        QSignalSpy down(&viewer, &GisViewer::mapMouseDown);
        QSignalSpy up(&viewer, &GisViewer::mapMouseUp);
        QSignalSpy clicked(&viewer, &GisViewer::mapClicked);
        QSignalSpy extent(&viewer, &GisViewer::visibleExtentChanged);
        shown.press(QPoint(150, 350), Qt::NoModifier, Qt::RightButton);
        shown.move(QPoint(250, 300), Qt::RightButton);
        shown.release(QPoint(250, 300), Qt::NoModifier, Qt::RightButton);
        ASSERT_EQ(down.size(), 1);
        EXPECT_EQ(down.at(0).at(3).value<Qt::MouseButton>(), Qt::RightButton);
        EXPECT_EQ(up.size(), 1);
        EXPECT_EQ(clicked.size(), 0);
        EXPECT_EQ(extent.size(), 0);
        EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    }
}

TEST_F(GisViewerMouseTest, MovesReportTheCursor)
{
    QSignalSpy moves(&viewer, &GisViewer::mapMouseMove);
    QSignalSpy coordinates(&viewer, &GisViewer::mouseCoordinatesChanged);
    shown.move(QPoint(250, 100), Qt::NoButton, Qt::ShiftModifier);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.at(0).at(4).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    ASSERT_EQ(coordinates.size(), 1);
    EXPECT_EQ(coordinates.at(0).at(1).toPointF(), QPointF(25, 40));
}

TEST_F(GisViewerMouseTest, PanDragsTheViewWithoutZooming)
{
    QSignalSpy extents(&viewer, &GisViewer::visibleExtentChanged);
    QSignalSpy views(&viewer, &GisViewer::viewChanged);
    QSignalSpy zooms(&viewer, &GisViewer::zoomChanged);
    shown.press(QPoint(500, 250));
    EXPECT_EQ(viewer.cursor().shape(), Qt::ClosedHandCursor);
    shown.move(QPoint(500, 250));
    EXPECT_EQ(extents.size(), 0) << "no movement, no pan";
    shown.move(QPoint(520, 240));
    shown.move(QPoint(530, 230));
    shown.release(QPoint(530, 230));
    EXPECT_EQ(extents.size(), 2);
    EXPECT_EQ(views.size(), 2);
    EXPECT_EQ(zooms.size(), 0);
    const GisExtent extent = viewer.viewExtent();
    EXPECT_DOUBLE_EQ(extent.xMin(), -3.0);
    EXPECT_DOUBLE_EQ(extent.xMax(), 97.0);
    EXPECT_DOUBLE_EQ(extent.yMin(), -2.0);
    EXPECT_DOUBLE_EQ(extent.yMax(), 48.0);
    EXPECT_EQ(viewer.cursor().shape(), Qt::OpenHandCursor);
}

TEST(GisViewerMouseEmpty, PanWithoutLayersChangesNothing)
{
    ShownViewer shown;
    QSignalSpy extents(&shown.viewer, &GisViewer::visibleExtentChanged);
    QSignalSpy views(&shown.viewer, &GisViewer::viewChanged);
    shown.drag(QPoint(500, 250), QPoint(600, 300));
    EXPECT_EQ(extents.size(), 0);
    EXPECT_EQ(views.size(), 0);
    EXPECT_TRUE(shown.viewer.viewExtent().isEmpty());
}

TEST_F(GisViewerMouseTest, ZoomBoxZoomsToTheDraggedBox)
{
    viewer.setActiveTool(GisViewerTool::ZoomBox);
    QSignalSpy zooms(&viewer, &GisViewer::zoomChanged);
    shown.drag(QPoint(300, 200), QPoint(100, 300));
    EXPECT_EQ(zooms.size(), 1);
    const GisExtent extent = viewer.viewExtent();
    EXPECT_NEAR(extent.xMin(), 10.0, 1e-9);
    EXPECT_NEAR(extent.xMax(), 30.0, 1e-9);
    EXPECT_NEAR(extent.yMin() + extent.yMax(), 50.0, 1e-9) << "centred on the box";
}

TEST_F(GisViewerMouseTest, ThinZoomBoxCompletesWithoutZooming)
{
    viewer.setActiveTool(GisViewerTool::ZoomBox);
    QSignalSpy zooms(&viewer, &GisViewer::zoomChanged);
    // QRect counts both corners: 3 pixels apart is 4 wide.
    shown.drag(QPoint(300, 200), QPoint(303, 400));
    shown.drag(QPoint(300, 200), QPoint(500, 203));
    EXPECT_EQ(zooms.size(), 0);
    EXPECT_DOUBLE_EQ(viewer.viewExtent().xMin(), 0.0);
    EXPECT_DOUBLE_EQ(viewer.viewExtent().xMax(), 100.0);
}

TEST_F(GisViewerMouseTest, IdentifyAndPickReportClicksOnly)
{
    for (const GisViewerTool tool : {GisViewerTool::Identify, GisViewerTool::PickPoint}) {
        viewer.setActiveTool(tool);
        QSignalSpy clicked(&viewer, &GisViewer::mapClicked);
        shown.click(QPoint(150, 350));
        shown.drag(QPoint(150, 350), QPoint(160, 350));
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked.at(0).at(0).value<GisViewerTool>(), tool);
        EXPECT_EQ(viewer.selectedFeatureCount(), 0);
    }
}

TEST_F(GisViewerMouseTest, UnknownToolOnlyReportsDownMoveAndUp)
{
    viewer.setActiveTool(static_cast<GisViewerTool>(42));
    QSignalSpy down(&viewer, &GisViewer::mapMouseDown);
    QSignalSpy moved(&viewer, &GisViewer::mapMouseMove);
    QSignalSpy up(&viewer, &GisViewer::mapMouseUp);
    QSignalSpy clicked(&viewer, &GisViewer::mapClicked);
    QSignalSpy extents(&viewer, &GisViewer::visibleExtentChanged);
    shown.drag(QPoint(150, 350), QPoint(300, 300));
    EXPECT_EQ(down.size(), 1);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(up.size(), 1);
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_EQ(extents.size(), 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
