// The measure tool over a real viewer: clicks, keys, units and painting.
#include "viewer/interop/controls/GisMeasureTool.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Controls::Measure::GisMeasureMode;
using Controls::Measure::GisMeasureTool;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;

class GisMeasureToolTest : public ::testing::Test {
protected:
    void SetUp() override { viewer.resize(800, 600); }

    void view(int epsg, const GisExtent& extent)
    {
        if (epsg > 0)
            viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(epsg));
        viewer.setViewExtent(extent);
    }

    // Sends a mouse event at the exact screen position of a world point.
    void mouse(QEvent::Type type, const GisShapePoint& world, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF local = viewer.worldToScreen(world);
        QMouseEvent event(type, local, tool.mapToGlobal(local), button,
                          type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(&tool, &event);
    }
    void click(double x, double y) { mouse(QEvent::MouseButtonPress, GisShapePoint(x, y)); }
    bool key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(&tool, &event);
        return event.isAccepted();
    }

    GisViewer viewer;
    GisMeasureTool tool{&viewer};
};

TEST_F(GisMeasureToolTest, SquareOf1500MetresReadsSquareKilometresAndPerimeter)
{
    view(3857, GisExtent(0, 0, 4000, 3000));
    tool.startArea();
    ASSERT_TRUE(tool.active());
    EXPECT_EQ(tool.viewer(), &viewer);
    for (const auto& [x, y] : {std::pair{500.0, 500.0}, {2000.0, 500.0}, {2000.0, 2000.0}, {500.0, 2000.0}})
        click(x, y);
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_NEAR(tool.area(), 2.25e6, 1e-3);
    EXPECT_NEAR(tool.totalDistance(), 6000.0, 1e-6);
    EXPECT_EQ(tool.resultText(), QStringLiteral("2.25 km2\nPerimeter: 6 km"));
}

TEST_F(GisMeasureToolTest, BackspaceAndEscape)
{
    view(3857, GisExtent(0, 0, 4000, 3000));
    tool.startDistance();
    click(0, 0);
    click(300, 400);
    click(300, 1400);
    EXPECT_NEAR(tool.totalDistance(), 1500.0, 1e-6);
    EXPECT_EQ(tool.resultText(), QStringLiteral("1.5 km"));
    EXPECT_TRUE(key(Qt::Key_Backspace));
    ASSERT_EQ(tool.points().size(), 2);
    EXPECT_EQ(tool.resultText(), QStringLiteral("500.0 m"));
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_TRUE(tool.points().isEmpty());
    EXPECT_TRUE(tool.resultText().isEmpty());
    // Nothing to remove: passed on to the default handler.
    EXPECT_FALSE(key(Qt::Key_Backspace));
}

TEST_F(GisMeasureToolTest, PreviewJoinsTheResultUntilTheMeasurementCloses)
{
    view(3857, GisExtent(0, 0, 4000, 3000));
    tool.startDistance();
    click(0, 0);
    EXPECT_TRUE(tool.resultText().isEmpty()); // one point, no preview
    mouse(QEvent::MouseMove, GisShapePoint(0, 5));
    EXPECT_EQ(tool.resultText(), QStringLiteral("5.00 m"));
    EXPECT_EQ(tool.totalDistance(), 0.0);
    mouse(QEvent::MouseButtonPress, GisShapePoint(0, 5), Qt::RightButton);
    EXPECT_TRUE(tool.resultText().isEmpty());
    // The next left click starts a new measurement.
    click(100, 100);
    EXPECT_EQ(tool.points().size(), 1);
}

TEST_F(GisMeasureToolTest, WithoutCoordinateSystemResultsAreMapUnits)
{
    view(0, GisExtent(0, 0, 800, 600));
    tool.startDistance();
    click(10, 10);
    click(40, 50);
    EXPECT_EQ(tool.resultText(), QStringLiteral("50.0 map units"));
    tool.startArea();
    click(0, 0);
    click(2, 0);
    click(2, 2);
    tool.finish();
    EXPECT_EQ(tool.resultText(), QStringLiteral("2.00 map units^2\nPerimeter: 6.83 map units"));
}

TEST_F(GisMeasureToolTest, GeographicDistanceIsHaversine)
{
    view(4326, GisExtent(-10, -10, 10, 10));
    tool.startDistance();
    click(0, 0);
    click(1, 0);
    EXPECT_NEAR(tool.totalDistance(), 111319.49, 0.01);
    EXPECT_EQ(tool.resultText(), QStringLiteral("111.3 km"));
    // Two points in area mode: no area and no label.
    tool.startArea();
    click(0, 0);
    click(1, 0);
    EXPECT_EQ(tool.area(), 0.0);
    EXPECT_TRUE(tool.resultText().isEmpty());
}

TEST_F(GisMeasureToolTest, PaintsTheLineAndVerticesOverTheViewer)
{
    view(3857, GisExtent(0, 0, 4000, 3000));
    tool.startDistance();
    // Activation fits the tool over the whole viewer.
    EXPECT_EQ(tool.geometry(), viewer.rect());
    click(500, 1500);
    click(2500, 1500);
    tool.finish();
    QImage image(tool.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    tool.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPointF a = viewer.worldToScreen(GisShapePoint(500, 1500));
    const QPointF middle = viewer.worldToScreen(GisShapePoint(1500, 1500));
    // The vertex circle is white inside; the line has the line colour.
    EXPECT_EQ(image.pixel(a.toPoint()), qRgb(255, 255, 255));
    const QRgb line = image.pixel(middle.toPoint());
    EXPECT_LT(qRed(line), 100);
    EXPECT_GT(qBlue(line), 100);
    // Away from the path nothing is painted.
    EXPECT_EQ(image.pixel(5, 590), qRgb(0, 0, 0));
}

TEST_F(GisMeasureToolTest, InactiveToolIsHiddenAndKeepsItsPoints)
{
    view(3857, GisExtent(0, 0, 4000, 3000));
    tool.startDistance();
    EXPECT_FALSE(tool.isHidden());
    click(0, 0);
    tool.setActive(false);
    EXPECT_TRUE(tool.isHidden());
    EXPECT_EQ(tool.points().size(), 1);
    tool.setMode(GisMeasureMode::Area);
    EXPECT_TRUE(tool.points().isEmpty());
}

TEST_F(GisMeasureToolTest, MovesToAnotherViewerAndStaysShown)
{
    view(3857, GisExtent(0, 0, 4000, 3000));
    QWidget holder;
    GisMeasureTool moved(&holder);
    EXPECT_EQ(moved.viewer(), nullptr);
    moved.startDistance();
    moved.setViewer(&viewer);
    EXPECT_EQ(moved.parentWidget(), &viewer);
    EXPECT_FALSE(moved.isHidden());
    EXPECT_EQ(moved.geometry(), viewer.rect());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
