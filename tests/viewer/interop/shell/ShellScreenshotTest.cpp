// The whole window shell on a real X server: docks and toolbars laid out
// around the map, and the map painted inside it.
#include "ShellTestSupport.h"
#include "support/EventWait.h"

#include "viewer/interop/ControlPanel.h"
#include "viewer/interop/ShellPanels.h"
#include "viewer/interop/ShellToolbars.h"
#include "viewer/widget/GisViewer.h"

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;

extern "C" void ignoreControl(int, double, const wchar_t*, void*) {}

QRect geometryIn(QWidget* widget, QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST(ShellScreenshotTest, DocksAndToolbarsSurroundAPaintedMap)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run through xvfb-run with QT_QPA_PLATFORM=xcb)";
    ShellWindow shell;
    QMainWindow* window = shell.window.get();
    window->resize(1200, 800);
    shell.viewer->setMapBackgroundColor(QColor(255, 255, 255));
    ASSERT_TRUE(createLayerPanel(window, shell.viewer, 3));
    ASSERT_TRUE(createLayerSelector(window, shell.viewer, 1));
    ASSERT_TRUE(createLegendPanel(window, QStringLiteral("Legend")));
    ASSERT_TRUE(createLogPanel(window, QStringLiteral("Log")));
    auto* navigation = new QToolBar(window);
    navigation->setMovable(false);
    navigation->setIconSize(QSize(32, 32));
    navigation->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window->addToolBar(navigation);
    populateNavigationToolbar(navigation, shell.viewer);
    ASSERT_NE(createMeasureToolbar(window, shell.viewer), nullptr);
    ASSERT_TRUE(createControlPanel(window, QStringLiteral(R"({"area":"right","controls":[
        {"id":1,"type":"slider","label":"Opacity"},{"id":2,"type":"button","text":"Apply"}]})"),
                                   ignoreControl, nullptr));

    addSquareLayer(*shell.viewer, QStringLiteral("Square"));
    shell.viewer->mapLayerAt(0)->style().setFillColor(QStringLiteral("#c03020"));
    shell.viewer->mapLayerAt(0)->style().setFillOpacity(255);
    window->show();
    Vantrel::Support::waitUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    shell.viewer->setViewExtent(Core::Shapes::GisExtent(-1, -1, 2, 2));

    const QRect map = geometryIn(shell.viewer, window);
    ASSERT_GT(map.width(), 100);
    ASSERT_GT(map.height(), 100);
    const QRect layerPanel = geometryIn(window->findChild<QDockWidget*>(QStringLiteral("VantrelLayerPanel")), window);
    const QRect legend = geometryIn(window->findChild<QDockWidget*>(QStringLiteral("VantrelLegendDock")), window);
    const QRect log = geometryIn(window->findChild<QDockWidget*>(QStringLiteral("VantrelLogDock")), window);
    const QRect controls = geometryIn(window->findChild<QDockWidget*>(QStringLiteral("VantrelControlPanel")), window);
    const QRect selector = geometryIn(window->findChild<QToolBar*>(QStringLiteral("VantrelLayerSelector")), window);
    for (const QRect& left : {layerPanel, legend})
        EXPECT_LE(left.right(), map.left()) << "left dock overlaps the map";
    for (const QRect& right : {log, controls})
        EXPECT_GE(right.left(), map.right()) << "right dock overlaps the map";
    for (const QRect& toolbar : {selector, geometryIn(navigation, window)})
        EXPECT_LE(toolbar.bottom(), map.top()) << "toolbar overlaps the map";
    EXPECT_GE(layerPanel.width(), 220);
    EXPECT_GE(log.width(), 300);

    // The map is painted: the square's fill covers the centre of the view.
    const QPoint centre = map.center();
    QImage shot;
    Vantrel::Support::waitUntil([&] {
        shot = window->grab().toImage();
        return (shot.pixel(centre) & 0xffffff) == 0xc03020u;
    });
    EXPECT_EQ(shot.pixel(map.left() + 3, map.top() + 3) & 0xffffff, 0xffffffu);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
