// Map controls and point markers through the viewer's C functions: the
// controls each viewer keeps, the measure texts a host reads, the markers.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/VantrelViewerMapControls.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "viewer/interop/PointOverlayWidget.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/interop/controls/GisMiniMap.h"
#include "viewer/interop/controls/GisScaleBar.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

using Controls::Measure::GisMeasureTool;
using Controls::Minimap::GisMiniMap;
using Controls::Minimap::GisMiniMapAnchor;
using Controls::ScaleBar::GisScaleBar;
using Controls::ScaleBar::GisScaleBarAnchor;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Interop::PointOverlayWidget;

// The controls have no meta-object of their own, so findChild cannot tell them apart.
template <typename T>
QList<T*> childrenOf(const QWidget* parent)
{
    QList<T*> found;
    for (QObject* child : parent->children()) {
        if (auto* typed = dynamic_cast<T*>(child))
            found.append(typed);
    }
    return found;
}

template <typename T>
T* childOf(const QWidget* parent)
{
    const QList<T*> found = childrenOf<T>(parent);
    return found.isEmpty() ? nullptr : found.front();
}

std::wstring resultText(void* viewer)
{
    const int length = VantrelViewer_GetMeasureResultText(viewer, nullptr, 0);
    std::wstring text(std::size_t(length) + 1, L'#');
    EXPECT_EQ(VantrelViewer_GetMeasureResultText(viewer, text.data(), length + 1), length);
    text.resize(std::size_t(length));
    return text;
}

class MapControlFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = VantrelViewer_Create(800, 600);
        ASSERT_NE(handle, nullptr);
        viewer = static_cast<GisViewer*>(handle);
        viewer->setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
        viewer->setViewExtent(GisExtent(0, 0, 40000, 30000));
    }
    void TearDown() override { VantrelViewer_Destroy(handle); }

    GisMeasureTool* tool() const { return childOf<GisMeasureTool>(viewer); }

    void click(double x, double y)
    {
        const QPointF local = viewer->worldToScreen(GisShapePoint(x, y));
        QMouseEvent event(QEvent::MouseButtonPress, local, tool()->mapToGlobal(local), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tool(), &event);
    }

    void* handle = nullptr;
    GisViewer* viewer = nullptr;
};

TEST_F(MapControlFunctions, ReadsCreateNothing)
{
    EXPECT_EQ(VantrelViewer_GetMeasureTotalDistance(handle), 0.0);
    EXPECT_EQ(VantrelViewer_GetMeasureArea(handle), 0.0);
    EXPECT_FALSE(VantrelViewer_GetMiniMapVisible(handle));
    EXPECT_FALSE(VantrelViewer_GetScaleBarVisible(handle));
    VantrelViewer_FinishMeasure(handle);
    VantrelViewer_ClearMeasure(handle);
    EXPECT_FALSE(VantrelViewer_RemoveOverlayShape(handle, L"a"));
    VantrelViewer_ClearOverlayShapes(handle);
    EXPECT_EQ(tool(), nullptr);
    EXPECT_EQ(childOf<GisMiniMap>(viewer), nullptr);
    EXPECT_EQ(childOf<GisScaleBar>(viewer), nullptr);
}

TEST_F(MapControlFunctions, MeasureTextsFromPlacedPoints)
{
    struct Case {
        double length;
        const wchar_t* text;
    };
    for (const Case& row : std::vector<Case>{{1500.0, L"1.5 km"},
                                             {12.34, L"12.3 m"},
                                             {0.5, L"0.50 m"},
                                             {25000.0, L"25.0 km"}}) {
        VantrelViewer_StartMeasureDistance(handle);
        ASSERT_NE(tool(), nullptr);
        click(1000, 1000);
        click(1000 + row.length, 1000);
        VantrelViewer_FinishMeasure(handle);
        EXPECT_NEAR(VantrelViewer_GetMeasureTotalDistance(handle), row.length, 1e-6);
        EXPECT_EQ(resultText(handle), std::wstring(row.text)) << row.length;
    }
    // A square of 1581.14 m sides: 2.5 km2, then the perimeter line.
    const double side = std::sqrt(2.5e6);
    VantrelViewer_StartMeasureArea(handle);
    EXPECT_EQ(VantrelViewer_GetMeasureMode(handle), 1);
    click(1000, 1000);
    click(1000 + side, 1000);
    click(1000 + side, 1000 + side);
    click(1000, 1000 + side);
    VantrelViewer_FinishMeasure(handle);
    EXPECT_NEAR(VantrelViewer_GetMeasureArea(handle), 2.5e6, 1.0);
    EXPECT_EQ(resultText(handle), std::wstring(L"2.5 km2\nPerimeter: 6.32 km"));
    // A short buffer gets a NUL-terminated head and the full length.
    wchar_t head[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(VantrelViewer_GetMeasureResultText(handle, head, 3), 26);
    EXPECT_EQ(std::wstring(head), std::wstring(L"2."));
    VantrelViewer_ClearMeasure(handle);
    EXPECT_EQ(VantrelViewer_GetMeasureArea(handle), 0.0);
    EXPECT_TRUE(resultText(handle).empty());
}

TEST_F(MapControlFunctions, OneToolPerViewerWithModeActiveAndColours)
{
    VantrelViewer_SetMeasureMode(handle, 1);
    GisMeasureTool* first = tool();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(VantrelViewer_GetMeasureToolActive(handle));
    VantrelViewer_SetMeasureToolActive(handle, true);
    EXPECT_TRUE(VantrelViewer_GetMeasureToolActive(handle));
    VantrelViewer_SetMeasureColors(handle, 0xff112233u, 0x80445566u, 0xff778899u, 0x40aabbccu);
    EXPECT_EQ(first->lineColor(), QColor(0x11, 0x22, 0x33, 0xff));
    EXPECT_EQ(first->fillColor(), QColor(0x44, 0x55, 0x66, 0x80));
    EXPECT_EQ(first->textColor(), QColor(0x77, 0x88, 0x99, 0xff));
    EXPECT_EQ(first->labelBackgroundColor(), QColor(0xaa, 0xbb, 0xcc, 0x40));
    VantrelViewer_StartMeasureDistance(handle);
    EXPECT_EQ(tool(), first);
    EXPECT_EQ(childrenOf<GisMeasureTool>(viewer).size(), 1);
    EXPECT_EQ(VantrelViewer_GetMeasureMode(handle), 0);
    // Deleted elsewhere: the next setter makes a new one.
    delete first;
    EXPECT_FALSE(VantrelViewer_GetMeasureToolActive(handle));
    VantrelViewer_StartMeasureArea(handle);
    EXPECT_NE(tool(), nullptr);
    EXPECT_TRUE(VantrelViewer_GetMeasureToolActive(handle));
}

TEST_F(MapControlFunctions, MiniMapAndScaleBarAnchorsAndColours)
{
    VantrelViewer_SetMiniMapVisible(handle, true);
    auto* miniMap = childOf<GisMiniMap>(viewer);
    ASSERT_NE(miniMap, nullptr);
    EXPECT_TRUE(VantrelViewer_GetMiniMapVisible(handle));
    EXPECT_EQ(miniMap->anchor(), GisMiniMapAnchor::TopRight);
    VantrelViewer_SetMiniMapAnchor(handle, 3);
    EXPECT_EQ(miniMap->anchor(), GisMiniMapAnchor::BottomLeft);
    // Anything but 1 to 4 stops the automatic placement.
    VantrelViewer_SetMiniMapAnchor(handle, 7);
    EXPECT_EQ(miniMap->anchor(), GisMiniMapAnchor::Free);
    const QPoint kept = miniMap->pos();
    viewer->resize(500, 400);
    EXPECT_EQ(miniMap->pos(), kept);
    VantrelViewer_SetMiniMapBackgroundColor(handle, 0x7f010203u);
    EXPECT_EQ(miniMap->mapBackgroundColor(), QColor(1, 2, 3, 0x7f));
    VantrelViewer_SetMiniMapVisible(handle, false);
    EXPECT_FALSE(VantrelViewer_GetMiniMapVisible(handle));

    VantrelViewer_SetScaleBarColors(handle, 0xff000001u, 0xff000002u, 0xff000003u);
    auto* scaleBar = childOf<GisScaleBar>(viewer);
    ASSERT_NE(scaleBar, nullptr);
    EXPECT_EQ(scaleBar->anchor(), GisScaleBarAnchor::BottomRight);
    EXPECT_EQ(scaleBar->mapBackgroundColor(), QColor(0, 0, 1));
    EXPECT_EQ(scaleBar->lineColor(), QColor(0, 0, 2));
    EXPECT_EQ(scaleBar->textColor(), QColor(0, 0, 3));
    VantrelViewer_SetScaleBarAnchor(handle, -1);
    EXPECT_EQ(scaleBar->anchor(), GisScaleBarAnchor::Free);
    VantrelViewer_SetScaleBarVisible(handle, true);
    EXPECT_TRUE(VantrelViewer_GetScaleBarVisible(handle));
}

TEST_F(MapControlFunctions, MarkersByTrimmedIdFollowTheView)
{
    ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L" a ", 10000, 10000, L"{\"pointSize\":10,\"lineWidth\":1}"));
    ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L"a", 20000, 15000, L"{\"pointSize\":10,\"lineWidth\":1}"));
    const QList<PointOverlayWidget*> markers = childrenOf<PointOverlayWidget>(viewer);
    ASSERT_EQ(markers.size(), 1);
    PointOverlayWidget* marker = markers.front();
    EXPECT_EQ(marker->point().x(), 20000.0);
    EXPECT_EQ(marker->size(), QSize(16, 16)); // ceil(2 (5 + 1 + 2))
    EXPECT_EQ(marker->geometry().topLeft(), QPoint(400 - 8, 300 - 8));
    viewer->setViewExtent(GisExtent(20000, 15000, 60000, 45000));
    EXPECT_EQ(marker->geometry().topLeft(), QPoint(-8, 600 - 8));

    EXPECT_FALSE(VantrelViewer_SetOverlayPoint(handle, L"b", std::nan(""), 1.0, nullptr));
    EXPECT_EQ(childrenOf<PointOverlayWidget>(viewer).size(), 1);
    EXPECT_FALSE(VantrelViewer_RemoveOverlayShape(handle, L"unknown"));
    EXPECT_TRUE(VantrelViewer_RemoveOverlayShape(handle, L"a"));
    EXPECT_TRUE(childrenOf<PointOverlayWidget>(viewer).isEmpty());
}

TEST_F(MapControlFunctions, MarkerSizesAreSaneAndBounded)
{
    struct Case {
        const wchar_t* style;
        int side;
    };
    // Negative sizes count as a radius of 1 and a width of 0:
    // ceil(2 (max(size / 2, 1) + max(width, 0) + 2)). A size that overflows a
    // float reads as the default (point size 8, line width 0.9):
    // ceil(2 (4 + 0.9 + 2)) = 14. A huge but finite size is bounded by twice
    // the viewer's larger side.
    for (const Case& row : std::vector<Case>{{L"{\"pointSize\":-20,\"lineWidth\":-5}", 6},
                                             {L"{\"pointSize\":4,\"lineWidth\":-1}", 8},
                                             {L"{\"pointSize\":1e300}", 14},
                                             {L"{\"pointSize\":1e30}", 1600},
                                             {L"{\"pointSize\":0,\"lineWidth\":0}", 6},
                                             {L"not json", 14}}) {
        ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L"m", 20000, 15000, row.style));
        auto* marker = childOf<PointOverlayWidget>(viewer);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->width(), row.side) << QString::fromWCharArray(row.style).toStdString();
        marker->grab(); // paints without fault
    }
}

TEST_F(MapControlFunctions, ClearingMarkersKeepsTheOtherControls)
{
    VantrelViewer_SetScaleBarVisible(handle, true);
    ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L"a", 1, 1, nullptr));
    ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L"b", 2, 2, nullptr));
    delete childrenOf<PointOverlayWidget>(viewer).front();
    VantrelViewer_ClearOverlayShapes(handle);
    EXPECT_TRUE(childrenOf<PointOverlayWidget>(viewer).isEmpty());
    EXPECT_TRUE(VantrelViewer_GetScaleBarVisible(handle));
    // An entry whose widget died elsewhere is removed and answers false.
    ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L"c", 3, 3, nullptr));
    delete childOf<PointOverlayWidget>(viewer);
    EXPECT_FALSE(VantrelViewer_RemoveOverlayShape(handle, L"c"));
    ASSERT_TRUE(VantrelViewer_SetOverlayPoint(handle, L"c", 3, 3, nullptr));
    EXPECT_EQ(childrenOf<PointOverlayWidget>(viewer).size(), 1);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
