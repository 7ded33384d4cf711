#include "viewer/interop/ViewerEventBridge.h"

#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

namespace {
struct Received {
    VantrelViewerEvent event;
    bool hasText;
    std::wstring text;
};
void record(const VantrelViewerEvent* event, const wchar_t* text, void* userData)
{
    static_cast<std::vector<Received>*>(userData)->push_back({*event, text != nullptr, text ? text : L""});
}
} // namespace

TEST(ViewerEventBridge, SelectionLayersAndReplacement)
{
    GisViewer viewer;
    std::vector<Received> first;
    std::vector<Received> second;
    VantrelViewer_SetEventCallback(&viewer, &record, &first);
    VantrelViewer_SetEventCallback(&viewer, &record, &second);
    viewer.setSelectedFeature(FeatureSources::FeatureHitTestResult());
    emit viewer.layersChanged();
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].event.eventType, 11);
    EXPECT_EQ(second[0].event.intValue, 0);
    EXPECT_EQ(second[1].event.eventType, 2);
    EXPECT_FALSE(second[1].hasText);
    EXPECT_TRUE(std::isnan(second[1].event.xMin));
    EXPECT_EQ(second[1].event.left, 0);
    EXPECT_EQ(second[1].event.right, -1);
    EXPECT_EQ(second[1].event.bottom, -1);
    second.clear();
    emit viewer.layerRemoved(QStringLiteral("roads"));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].event.intValue, -1);
    EXPECT_EQ(second[0].text, L"roads");
    second.clear();
    emit viewer.mapMouseDown(GisViewerTool(3), QPointF(10.5, -2.5), Vantrel::Core::Shapes::GisShapePoint(4, 5),
                             Qt::RightButton, Qt::ShiftModifier);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].event.eventType, 20);
    EXPECT_EQ(second[0].event.intValue, 3);
    EXPECT_EQ(second[0].event.intValue2, 2);
    EXPECT_EQ(second[0].event.doubleValue, static_cast<double>(0x02000000));
    EXPECT_EQ(second[0].event.left, 11);
    EXPECT_EQ(second[0].event.right, 11);
    EXPECT_EQ(second[0].event.top, -3);
    EXPECT_EQ(second[0].event.bottom, -3);
    EXPECT_EQ(second[0].event.xMax, 4.0);
    second.clear();
    emit viewer.mapSelectionBoxFinished(QRect(QPoint(20, 30), QPoint(10, 5)), Vantrel::Core::Shapes::GisExtent(),
                                        Qt::NoModifier);
    ASSERT_EQ(second.size(), 1u);
    // A rectangle dragged right to left and bottom to top keeps both corners.
    EXPECT_EQ(second[0].event.left, 10);
    EXPECT_EQ(second[0].event.right, 20);
    EXPECT_EQ(second[0].event.top, 5);
    EXPECT_EQ(second[0].event.bottom, 30);
    second.clear();
    VantrelViewer_SetEventCallback(&viewer, nullptr, nullptr);
    emit viewer.layersChanged();
    EXPECT_TRUE(second.empty());
    VantrelViewer_SetEventCallback(nullptr, &record, &second);
}

TEST(ViewerEventBridge, ViewerDeletedWithoutClearingLeavesNoEntry)
{
    auto* old = new GisViewer;
    std::vector<Received> events;
    VantrelViewer_SetEventCallback(old, &record, &events);
    const void* address = old;
    delete old;
    {
        QMutexLocker lock(&viewerEventConnections().mutex);
        EXPECT_FALSE(viewerEventConnections().byViewer.contains(address));
    }
    GisViewer fresh;
    VantrelViewer_SetEventCallback(&fresh, &record, &events);
    emit fresh.viewChanged();
    EXPECT_EQ(events.size(), 1u);
    clearViewerEventConnections(&fresh);
}
