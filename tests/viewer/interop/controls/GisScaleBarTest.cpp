// The scale bar: ground metres per pixel, round lengths, labels and pixels.
#include "viewer/interop/controls/GisScaleBar.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "viewer/widget/GisViewer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace Vantrel::Viewer::Tests {
namespace {

using Controls::ScaleBar::GisScaleBar;
using Controls::ScaleBar::GisScaleBarAnchor;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::Shapes::GisExtent;

class GisScaleBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(400, 300);
        bar.resize(180, 52);
        bar.setViewer(&viewer);
    }

    QImage paint()
    {
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    GisViewer viewer;
    GisScaleBar bar;
};

TEST_F(GisScaleBarTest, TwoUnitsPerPixelGivesAHundredMetresOverFiftyPixels)
{
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    viewer.setViewExtent(GisExtent(0, 0, 800, 600));
    EXPECT_NEAR(bar.metersPerPixel(), 2.0, 1e-9);
    const auto metrics = bar.calculateMetrics();
    ASSERT_TRUE(metrics.valid);
    EXPECT_EQ(metrics.distanceMeters, 100.0);
    EXPECT_NEAR(metrics.lengthPixels, 50.0, 1e-9);
    EXPECT_EQ(metrics.label, QStringLiteral("100 m"));

    // The bar is painted at y = height - 16 from x 12 to 62, over the box.
    const QImage image = paint();
    const QRgb line = image.pixel(30, 36);
    EXPECT_LT(qRed(line), 120);
    EXPECT_EQ(image.pixel(100, 36), image.pixel(100, 40)); // box background only
    EXPECT_NE(image.pixel(100, 40), qRgb(255, 255, 255));
}

TEST_F(GisScaleBarTest, RoundDistancesAndLabels)
{
    const struct {
        double target;
        double nice;
        const char* label;
    } cases[] = {{4999.0, 2000.0, "2 km"},  {12000.0, 10000.0, "10 km"}, {180.96, 100.0, "100 m"},
                 {7.3, 5.0, "5.0 m"},       {0.37, 0.2, "0.2 m"},       {1500.0, 1000.0, "1 km"},
                 {0.0, 0.0, nullptr},       {-3.0, 0.0, nullptr},       {NAN, 0.0, nullptr}};
    for (const auto& c : cases) {
        const double nice = GisScaleBar::niceDistance(c.target);
        EXPECT_NEAR(nice, c.nice, 1e-12) << c.target;
        if (c.label)
            EXPECT_EQ(GisScaleBar::formatDistance(nice), QString::fromLatin1(c.label)) << c.target;
    }
    EXPECT_EQ(GisScaleBar::formatDistance(2500.0), QStringLiteral("2.5 km"));
}

TEST_F(GisScaleBarTest, NothingIsPaintedWithoutAUsableSystem)
{
    viewer.setViewExtent(GisExtent(0, 0, 800, 600));
    EXPECT_TRUE(std::isnan(bar.metersPerPixel()));
    EXPECT_FALSE(bar.calculateMetrics().valid);
    const QImage image = paint();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
}

TEST_F(GisScaleBarTest, GeographicViewUsesTheMiddleLatitude)
{
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
    viewer.setViewExtent(GisExtent(0, 55, 4, 65));
    const double unitsPerPixel = viewer.viewExtent().width() / viewer.width();
    const double middle = (viewer.viewExtent().yMin() + viewer.viewExtent().yMax()) / 2;
    EXPECT_NEAR(bar.metersPerPixel(),
                unitsPerPixel * std::cos(middle * M_PI / 180.0) * 111319.49079327357, 1e-6);
}

TEST_F(GisScaleBarTest, AnchorsTopRight)
{
    QWidget parent;
    parent.resize(640, 480);
    auto* child = new GisScaleBar(&parent);
    child->resize(180, 52);
    child->setAnchor(GisScaleBarAnchor::TopRight);
    EXPECT_EQ(child->pos(), QPoint(444, 16));
    child->setAnchorMargins(QMargins(4, 4, 4, 4));
    EXPECT_EQ(child->pos(), QPoint(456, 4));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
