// The zoom and selection boxes on the widget's real OpenGL frame while the mouse
// drags (runs under Xvfb).
#include "core/layers/layers/GisLayerStyle.h"
#include "support/EventWait.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

namespace Vantrel::Viewer::Tests {
namespace {

QImage frame(GisViewer& viewer)
{
    return viewer.grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
}

// Inside a box the frame is tinted towards the box colour.
TEST(GisViewerInteractionGl, BoxesAreOnScreenWhileDragging)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run through xvfb-run with QT_QPA_PLATFORM=xcb)";
    GisViewer viewer;
    viewer.setMapBackgroundColor(QColor(255, 255, 255));
    viewer.resize(1000, 500);
    // A frame without a view extent draws only the background.
    const QList<GisShapePoint> ring = {GisShapePoint(90, 40), GisShapePoint(99, 40), GisShapePoint(99, 49),
                                       GisShapePoint(90, 40)};
    viewer.addPolygonLayer(QStringLiteral("corner"), {ring}, Core::Layers::GisLayerStyle(), nullptr);
    viewer.setViewExtent(GisExtent(0, 0, 100, 50));
    viewer.show();
    Vantrel::Support::waitUntil([&] { return viewer.windowHandle() && viewer.windowHandle()->isExposed(); });
    Vantrel::Support::waitUntil([&] { return viewer.isValid(); });
    const QImage before = frame(viewer);
    const QRgb plain = before.pixel(300, 300);

    viewer.setActiveTool(GisViewerTool::ZoomBox);
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 400), viewer.mapToGlobal(QPointF(400, 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &move);
    QImage zoom = frame(viewer);
    EXPECT_GT(qBlue(zoom.pixel(300, 300)), qRed(zoom.pixel(300, 300))) << "blue fill";
    EXPECT_EQ(zoom.pixel(600, 450), before.pixel(600, 450));
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));

    viewer.setActiveTool(GisViewerTool::Select);
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QApplication::sendEvent(&viewer, &move);
    const QImage selection = frame(viewer);
    EXPECT_GT(qRed(selection.pixel(300, 300)), qBlue(selection.pixel(300, 300))) << "red fill";
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
    EXPECT_EQ(frame(viewer).pixel(300, 300), plain);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
