#include "viewer/widget/GisViewer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

TEST(GisViewerToolsTest, StartsWithPanAndTheOpenHand)
{
    GisViewer viewer;
    EXPECT_EQ(viewer.activeTool(), GisViewerTool::Pan);
    EXPECT_EQ(viewer.cursor().shape(), Qt::OpenHandCursor);
}

TEST(GisViewerToolsTest, CursorPerToolNumber)
{
    const struct {
        int tool;
        Qt::CursorShape cursor;
    } cases[] = {
        {0, Qt::OpenHandCursor},  {1, Qt::CrossCursor}, {2, Qt::WhatsThisCursor}, {3, Qt::PointingHandCursor},
        {4, Qt::CrossCursor},     {5, Qt::CrossCursor}, {6, Qt::CrossCursor},     {7, Qt::SizeAllCursor},
        {8, Qt::CrossCursor},     {9, Qt::CrossCursor}, {10, Qt::ArrowCursor},    {-1, Qt::ArrowCursor},
    };
    GisViewer viewer;
    for (const auto& c : cases) {
        const auto tool = static_cast<GisViewerTool>(c.tool);
        EXPECT_EQ(GisViewer::cursorForTool(tool).shape(), c.cursor) << c.tool;
        viewer.setActiveTool(tool);
        EXPECT_EQ(static_cast<int>(viewer.activeTool()), c.tool) << "numbers outside 0..9 are kept";
        EXPECT_EQ(viewer.cursor().shape(), c.cursor) << c.tool;
    }
}

TEST(GisViewerToolsTest, ChangeEmitsOnceAndTheSameToolNothing)
{
    GisViewer viewer;
    QSignalSpy spy(&viewer, &GisViewer::activeToolChanged);
    viewer.setActiveTool(GisViewerTool::Select);
    viewer.setActiveTool(GisViewerTool::Select);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<GisViewerTool>(), GisViewerTool::Select);
    viewer.setActiveTool(GisViewerTool::Pan);
    EXPECT_EQ(spy.size(), 2);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
