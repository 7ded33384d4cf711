// The per-viewer registry of controls and overlay points, text shapes, the
// attribution label, object names and web layer cache options.
#include "viewer/interop/AttributionOverlayEventFilter.h"
#include "viewer/interop/HostObjectNames.h"
#include "viewer/interop/PointOverlayWidget.h"
#include "viewer/interop/TextShapes.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/WebLayerCacheOptions.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/interop/controls/GisMiniMap.h"
#include "viewer/interop/controls/GisScaleBar.h"

#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;

void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ViewerOverlayRegistryTest, ControlsAreCreatedOncePerViewerAndAgainAfterDeletion)
{
    GisViewer viewer;
    viewer.resize(800, 600);
    EXPECT_EQ(scaleBarForViewer(nullptr), nullptr);
    EXPECT_EQ(findViewerOverlayRecord(&viewer), nullptr);
    auto* bar = scaleBarForViewer(&viewer);
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(findViewerOverlayRecord(&viewer), nullptr);
    EXPECT_EQ(scaleBarForViewer(&viewer), bar);
    EXPECT_EQ(bar->parentWidget(), &viewer);
    EXPECT_EQ(bar->viewer(), &viewer);
    EXPECT_EQ(bar->anchor(), Controls::ScaleBar::GisScaleBarAnchor::BottomRight);
    delete bar;
    auto* again = scaleBarForViewer(&viewer);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->anchor(), Controls::ScaleBar::GisScaleBarAnchor::BottomRight);

    auto* map = miniMapForViewer(&viewer);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->anchor(), Controls::Minimap::GisMiniMapAnchor::TopRight);
    EXPECT_EQ(miniMapForViewer(&viewer), map);
    auto* tool = measureToolForViewer(&viewer);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->viewer(), &viewer);
    EXPECT_EQ(measureToolForViewer(&viewer), tool);
    removeViewerOverlays(&viewer);
}

TEST(ViewerOverlayRegistryTest, RemovingDeletesEachWidgetOnce)
{
    GisViewer viewer;
    QPointer<QWidget> bar = scaleBarForViewer(&viewer);
    QPointer<QWidget> map = miniMapForViewer(&viewer);
    auto* point = new PointOverlayWidget(&viewer, GisShapePoint(1, 1), Core::Layers::GisLayerStyle());
    QPointer<QWidget> guardedPoint = point;
    viewerOverlayRecord(&viewer).overlayPoints.insert(QStringLiteral("a"), point);
    // One deleted elsewhere first, one never created.
    delete map.data();
    removeViewerOverlays(&viewer);
    EXPECT_TRUE(bar.isNull());
    EXPECT_TRUE(guardedPoint.isNull());
    EXPECT_EQ(findViewerOverlayRecord(&viewer), nullptr);
    // Nothing left: a second removal and a null viewer are no-ops.
    removeViewerOverlays(&viewer);
    removeViewerOverlays(nullptr);
}

TEST(ViewerOverlayRegistryTest, RecordsStayPutWhileOthersComeAndGo)
{
    std::vector<std::unique_ptr<QWidget>> widgets;
    for (int i = 0; i < 4; ++i)
        widgets.push_back(std::make_unique<QWidget>());
    ViewerOverlayRecord& first = viewerOverlayRecord(widgets[0].get());
    for (int i = 1; i < 4; ++i)
        viewerOverlayRecord(widgets[i].get());
    for (int i = 0; i < 200; ++i)
        viewerOverlayRecord(reinterpret_cast<QWidget*>(std::uintptr_t(0x1000 + i * 16)));
    EXPECT_EQ(&viewerOverlayRecord(widgets[0].get()), &first);
    for (int i = 0; i < 200; ++i)
        removeViewerOverlays(reinterpret_cast<QWidget*>(std::uintptr_t(0x1000 + i * 16)));
    for (auto& widget : widgets)
        removeViewerOverlays(widget.get());
}

TEST(ViewerOverlayRegistryTest, OverlayPointFollowsTheView)
{
    GisViewer viewer;
    viewer.resize(400, 300);
    Core::Layers::GisLayerStyle style;
    style.setPointSize(10.0f);
    style.setLineWidth(1.0f);
    PointOverlayWidget point(&viewer, GisShapePoint(50, 50), style);
    placeOverlayPoint(point);
    EXPECT_TRUE(point.isHidden()); // no view yet
    viewer.setViewExtent(GisExtent(0, 0, 400, 300));
    EXPECT_FALSE(point.isHidden());
    const QPointF screen = viewer.worldToScreen(GisShapePoint(50, 50));
    EXPECT_EQ(point.width(), 16); // ceil(2 (5 + 1 + 2))
    EXPECT_EQ(point.geometry().center(), QPoint(int(std::lround(screen.x())) - 1, int(std::lround(screen.y())) - 1));
}

TEST(TextShapesTest, HiddenUntilTheViewProjectsThenCentred)
{
    GisViewer viewer;
    viewer.resize(400, 300);
    auto* label = new QLabel(QStringLiteral("Harbour"), &viewer);
    attachTextShape(&viewer, label, 100, 100);
    EXPECT_TRUE(label->isHidden());
    viewer.setViewExtent(GisExtent(0, 0, 400, 300));
    EXPECT_FALSE(label->isHidden());
    const QPointF screen = viewer.worldToScreen(GisShapePoint(100, 100));
    EXPECT_EQ(label->x(), int(std::lround(screen.x() - label->width() / 2.0)));
    EXPECT_EQ(label->y(), int(std::lround(screen.y() - label->height() / 2.0)));
}

TEST(TextShapesTest, ClearingLeavesOtherLabels)
{
    GisViewer viewer;
    viewer.resize(400, 300);
    viewer.setViewExtent(GisExtent(0, 0, 400, 300));
    QPointer<QLabel> shape = new QLabel(QStringLiteral("a"), &viewer);
    attachTextShape(&viewer, shape, 10, 10);
    auto* holder = new QWidget(&viewer);
    QPointer<QLabel> nested = new QLabel(QStringLiteral("b"), holder);
    nested->setProperty("VantrelTextShape", true);
    QPointer<QLabel> attribution = new QLabel(QStringLiteral("(c) data"), &viewer);
    clearTextShapes(&viewer);
    EXPECT_TRUE(shape->isHidden());
    runDeferredDeletes();
    EXPECT_TRUE(shape.isNull());
    EXPECT_TRUE(nested.isNull());
    EXPECT_FALSE(attribution.isNull());
}

TEST(AttributionOverlayTest, PlacedInTheBottomRightCornerOnResize)
{
    QWidget watched;
    watched.resize(400, 300);
    auto* label = new QLabel(QStringLiteral("(c) contributors"), &watched);
    watched.installEventFilter(new AttributionOverlayEventFilter(&watched, label));
    watched.resize(500, 200);
    QResizeEvent resize(QSize(500, 200), QSize(400, 300));
    QCoreApplication::sendEvent(&watched, &resize);
    EXPECT_EQ(label->x(), 500 - label->width() - 8);
    EXPECT_EQ(label->y(), 200 - label->height() - 8);
    // Never closer than 8 to the top-left.
    watched.resize(10, 10);
    QResizeEvent shrink(QSize(10, 10), QSize(500, 200));
    QCoreApplication::sendEvent(&watched, &shrink);
    EXPECT_EQ(label->pos(), QPoint(8, 8));
}

TEST(HostObjectNamesTest, PlainDecimalIds)
{
    EXPECT_EQ(commandObjectName(7), QStringLiteral("VantrelCommand_7"));
    EXPECT_EQ(controlObjectName(-1), QStringLiteral("VantrelControl_-1"));
    EXPECT_EQ(controlObjectName(120), QStringLiteral("VantrelControl_120"));
}

TEST(WebLayerCacheOptionsTest, BlankDirectoryKeepsTheDefault)
{
    Formats::Raster::Xyz::GisLayerXYZ layer(QStringLiteral("tiles"), QStringLiteral("http://127.0.0.1/{z}/{x}/{y}.png"),
                                            0, 19, 256, QString());
    const QString original = layer.cacheDirectory();
    applyWebLayerCacheOptions(layer, false, L"   ");
    EXPECT_FALSE(layer.localCacheEnabled());
    EXPECT_EQ(layer.cacheDirectory(), original);
    applyWebLayerCacheOptions(layer, true, nullptr);
    EXPECT_TRUE(layer.localCacheEnabled());
    EXPECT_EQ(layer.cacheDirectory(), original);
    const QString folder = QDir::temp().filePath(QStringLiteral("vantrel-tiles"));
    const std::wstring wide = (QStringLiteral("  ") + folder + QStringLiteral(" ")).toStdWString();
    applyWebLayerCacheOptions(layer, true, wide.c_str());
    EXPECT_EQ(QDir::cleanPath(layer.cacheDirectory()), QDir::cleanPath(folder));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
