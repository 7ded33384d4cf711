#include "support/viewer/widget/GisViewerTestAccess.h"
#include "RenderHostTestSupport.h"
#include "WidgetTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;

void expectExtent(const GisExtent& actual, double xMin, double yMin, double xMax, double yMax, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.xMin(), xMin, tolerance);
    EXPECT_NEAR(actual.yMin(), yMin, tolerance);
    EXPECT_NEAR(actual.xMax(), xMax, tolerance);
    EXPECT_NEAR(actual.yMax(), yMax, tolerance);
}

void sendResize(GisViewer& viewer, const QSize& size)
{
    const QSize old = viewer.size();
    viewer.resize(size);
    QResizeEvent event(size, old);
    QCoreApplication::sendEvent(&viewer, &event);
}

void sendWheel(GisViewer& viewer, const QPointF& position, const QPoint& pixelDelta, const QPoint& angleDelta)
{
    QWheelEvent event(position, position, pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&viewer, &event);
}

TEST(GisViewerView, ExtentFittingAndMapping)
{
    GisViewer viewer;
    viewer.resize(1000, 500);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    expectExtent(viewer.viewExtent(), -50, 0, 150, 100);
    EXPECT_DOUBLE_EQ(viewer.pixelsPerMapUnit(), 5.0);
    EXPECT_DOUBLE_EQ(Access::horizontalPadding(viewer), 0.0);
    EXPECT_DOUBLE_EQ(Access::verticalPadding(viewer), 0.0);
    EXPECT_EQ(viewer.worldToScreen(GisShapePoint(0, 0)), QPointF(250, 500));
    const GisShapePoint back = viewer.screenToWorld(QPointF(250, 500));
    EXPECT_DOUBLE_EQ(back.x(), 0.0);
    EXPECT_DOUBLE_EQ(back.y(), 0.0);

    GisViewer square;
    square.resize(400, 400);
    square.setViewExtent(GisExtent(10, 20, 10, 20));
    expectExtent(square.viewExtent(), 9.5, 19.5, 10.5, 20.5);

    GisViewer empty;
    empty.resize(400, 400);
    EXPECT_TRUE(empty.screenToWorld(QPointF(1, 1)).isEmpty());
    EXPECT_TRUE(std::isnan(empty.getMapScale()));
}

TEST(GisViewerView, ZoomTable)
{
    const struct {
        const char* name;
        std::function<void(GisViewer&)> action;
        double widthFactor; // new visible width / old
    } cases[] = {
        {"zoomIn(0.5)", [](GisViewer& v) { v.zoomIn(0.5); }, 0.5},
        {"zoomIn(1)", [](GisViewer& v) { v.zoomIn(1.0); }, 0.5},
        {"zoomIn(4)", [](GisViewer& v) { v.zoomIn(4.0); }, 0.25},
        {"zoomOut(4)", [](GisViewer& v) { v.zoomOut(4.0); }, 4.0},
        {"zoomOut(0)", [](GisViewer& v) { v.zoomOut(0.0); }, 2.0},
        {"zoomAtPoint(-1)", [](GisViewer& v) { v.zoomAtPoint(QPoint(10, 10), -1.0); }, 1.0},
        {"zoomAtPoint(0)", [](GisViewer& v) { v.zoomAtPoint(QPoint(10, 10), 0.0); }, 1.0},
        // The corners of a 5 x 5 rectangle are 4 pixels apart.
        {"zoomTo 5x5", [](GisViewer& v) { v.zoomTo(QRect(100, 100, 5, 5)); }, 0.01},
        {"zoomTo 4x100", [](GisViewer& v) { v.zoomTo(QRect(100, 100, 4, 100)); }, 1.0},
    };
    for (const auto& c : cases) {
        GisViewer viewer;
        viewer.resize(400, 400);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
        const GisExtent before = viewer.viewExtent();
        SignalRecorder recorder(viewer);
        c.action(viewer);
        const GisExtent after = viewer.viewExtent();
        EXPECT_NEAR(after.width() / before.width(), c.widthFactor, 1e-9) << c.name;
        if (c.widthFactor == 1.0)
            EXPECT_TRUE(recorder.names.isEmpty()) << c.name;
        else
            EXPECT_EQ(recorder.names.mid(0, 3),
                      (QStringList{QStringLiteral("visibleExtentChanged"), QStringLiteral("zoomChanged"),
                                   QStringLiteral("viewChanged")}))
                << c.name;
    }
}

TEST(GisViewerView, ZoomAtPointKeepsTheWorldPointUnderThePixel)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    const QPoint corner(0, 399);
    const GisShapePoint before = viewer.screenToWorld(QPointF(corner));
    viewer.zoomAtPoint(corner, 3.0);
    const GisShapePoint after = viewer.screenToWorld(QPointF(corner));
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);

    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    viewer.zoomAtPoint(viewer.rect().center(), 2.0);
    const GisExtent zoomed = viewer.viewExtent();
    EXPECT_NEAR(zoomed.width(), 50.0, 1e-9);
    EXPECT_NEAR(zoomed.height(), 50.0, 1e-9);
}

TEST(GisViewerView, ThreeWheelNotchesZoomOnceAroundTheFirst)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    const double width = viewer.viewExtent().width();
    const GisShapePoint anchorWorld = viewer.screenToWorld(QPointF(100, 120));
    sendWheel(viewer, QPointF(100.4, 119.6), QPoint(), QPoint(0, 120));
    sendWheel(viewer, QPointF(300, 300), QPoint(), QPoint(0, 120));
    sendWheel(viewer, QPointF(310, 310), QPoint(), QPoint(0, 120));
    EXPECT_DOUBLE_EQ(Access::pendingWheelSteps(viewer), 3.0);
    EXPECT_EQ(Access::wheelAnchor(viewer), QPoint(100, 120));
    waitUntil([&viewer] { return Access::pendingWheelSteps(viewer) == 0.0; });
    EXPECT_NEAR(width / viewer.viewExtent().width(), 1.953125, 1e-12);
    const GisShapePoint after = viewer.screenToWorld(QPointF(100, 120));
    EXPECT_NEAR(after.x(), anchorWorld.x(), 1e-9);
    EXPECT_NEAR(after.y(), anchorWorld.y(), 1e-9);
}

TEST(GisViewerView, PixelDeltasAccumulateToATwelfthOfAStep)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    sendWheel(viewer, QPointF(10, 10), QPoint(0, 10), QPoint());
    EXPECT_EQ(Access::pendingWheelSteps(viewer), 0.0);
    sendWheel(viewer, QPointF(10, 10), QPoint(0, 10), QPoint());
    EXPECT_NEAR(Access::pendingWheelSteps(viewer), 20.0 / 240.0, 1e-15);
}

TEST(GisViewerView, ResizeKeepsScaleAndCentre)
{
    GisViewer viewer;
    sendResize(viewer, QSize(800, 600));
    viewer.setViewExtent(GisExtent(0, 0, 800, 600));
    const double scale = viewer.pixelsPerMapUnit();
    SignalRecorder recorder(viewer);
    sendResize(viewer, QSize(1000, 600));
    EXPECT_DOUBLE_EQ(viewer.pixelsPerMapUnit(), scale);
    expectExtent(viewer.viewExtent(), -100, 0, 900, 600);
    EXPECT_EQ(recorder.names,
              (QStringList{QStringLiteral("visibleExtentChanged"), QStringLiteral("zoomChanged"),
                           QStringLiteral("viewChanged")}));

    sendResize(viewer, QSize(0, 600));
    // Refitted to the (empty) widget: adjusting leaves the extent as it was.
    expectExtent(viewer.viewExtent(), -100, 0, 900, 600);

    GisViewer noView;
    sendResize(noView, QSize(300, 200));
    SignalRecorder quiet(noView);
    sendResize(noView, QSize(500, 200));
    EXPECT_TRUE(quiet.names.isEmpty());
}

TEST(GisViewerView, MapScaleAtNinetySixDpi)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    viewer.setViewExtent(GisExtent(0, 0, 400, 400));
    ASSERT_DOUBLE_EQ(viewer.pixelsPerMapUnit(), 1.0);
    const double dpi = viewer.logicalDpiX();
    EXPECT_NEAR(viewer.getMapScale(), dpi / 0.0254, 1e-6);
    if (dpi == 96)
        EXPECT_NEAR(viewer.getMapScale(), 3779.5, 0.1);
    EXPECT_NEAR(viewer.property("MapScale").toDouble(), viewer.getMapScale(), 1e-9);

    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
    viewer.setViewExtent(GisExtent(0, -1, 1, 1));
    const double metres = std::cos(0.0) * 111319.49079327357;
    EXPECT_NEAR(viewer.getMapScale(), (1.0 / viewer.pixelsPerMapUnit()) * metres / (0.0254 / dpi), 1e-6);

    GisViewer none;
    none.resize(400, 400);
    none.setViewExtent(GisExtent(0, 0, 400, 400));
    EXPECT_TRUE(std::isnan(none.getMapScale()));
}

TEST(GisViewerView, NullCoordinateSystemChangesNothing)
{
    GisViewer viewer;
    viewer.resize(400, 400);
    viewer.setViewExtent(GisExtent(0, 0, 1, 1));
    SignalRecorder recorder(viewer);
    const int generation = viewer.renderGeneration();
    viewer.setCoordinateSystem(nullptr);
    EXPECT_TRUE(recorder.names.isEmpty());
    EXPECT_EQ(viewer.renderGeneration(), generation);
    EXPECT_TRUE(viewer.hasViewExtent());
}

TEST(GisViewerView, WorldRasterInWebMercatorMatchesGdalTransform)
{
    QTemporaryDir folder;
    WidgetFixtures fixtures;
    ASSERT_TRUE(makeFixtures(folder.path(), fixtures));
    GisViewer viewer;
    viewer.resize(512, 512);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(fixtures.worldTiff, &error)) << error.toStdString();
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    const GisExtent projected = viewer.layerProjectedExtent(0);
    ASSERT_FALSE(projected.isEmpty());

    QProcess gdal;
    gdal.start(QStringLiteral("gdaltransform"),
               {QStringLiteral("-s_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-t_srs"),
                QStringLiteral("EPSG:3857"), QStringLiteral("-output_xy")});
    ASSERT_TRUE(gdal.waitForStarted(-1));
    gdal.write("-180 -85.0511287798066\n180 85.0511287798066\n");
    gdal.closeWriteChannel();
    ASSERT_TRUE(gdal.waitForFinished(-1));
    const QStringList lines = QString::fromUtf8(gdal.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList low = lines.at(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList high = lines.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    expectExtent(projected, low.at(0).toDouble(), low.at(1).toDouble(), high.at(0).toDouble(), high.at(1).toDouble(),
                 1.0);
    // The full extent covers it, and zooming to the layer adds 5 % margins.
    EXPECT_TRUE(viewer.zoomToLayer(0));
    EXPECT_FALSE(viewer.zoomToLayer(1));
    EXPECT_LE(viewer.viewExtent().xMin(), projected.xMin() - 0.05 * projected.width() + 1.0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
