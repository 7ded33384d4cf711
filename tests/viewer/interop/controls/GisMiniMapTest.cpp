// The minimap: anchoring, recentring, the overview cache and its pixels.
#include "viewer/interop/controls/GisMiniMap.h"

#include "core/layers/layers/GisLayerStyle.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Controls::Minimap::GisMiniMap;
using Controls::Minimap::GisMiniMapAnchor;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;

GisShapePoint centreOf(const GisExtent& e)
{
    return GisShapePoint((e.xMin() + e.xMax()) / 2, (e.yMin() + e.yMax()) / 2);
}

class GisMiniMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(400, 300);
        Core::Layers::GisLayerStyle style;
        style.setFillColor(QStringLiteral("#ff0000"));
        style.setFillOpacity(255);
        style.setLineColor(QStringLiteral("#ff0000"));
        ASSERT_EQ(viewer.addPolygonLayer(QStringLiteral("land"),
                                         {{GisShapePoint(0, 0), GisShapePoint(1000, 0), GisShapePoint(1000, 500),
                                           GisShapePoint(0, 500)}},
                                         style, nullptr),
                  0);
        viewer.setViewExtent(GisExtent(400, 200, 600, 350));
        map.resize(220, 150);
        map.setViewer(&viewer);
    }

    void press(const QPointF& at, QEvent::Type type = QEvent::MouseButtonPress,
               Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, at, map.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&map, &event);
    }

    QImage paint()
    {
        QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        map.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    GisViewer viewer;
    GisMiniMap map;
};

TEST_F(GisMiniMapTest, AnchorsInTheParentCorners)
{
    QWidget parent;
    parent.resize(800, 600);
    auto* child = new GisMiniMap(&parent);
    child->resize(220, 150);
    child->setAnchor(GisMiniMapAnchor::BottomRight);
    EXPECT_EQ(child->pos(), QPoint(564, 434));
    child->setAnchor(GisMiniMapAnchor::TopLeft);
    EXPECT_EQ(child->pos(), QPoint(16, 16));
    child->setAnchor(GisMiniMapAnchor::BottomRight);
    parent.resize(100, 600);
    QResizeEvent resize(parent.size(), QSize(800, 600));
    QCoreApplication::sendEvent(&parent, &resize);
    EXPECT_EQ(child->pos(), QPoint(0, 434));
    EXPECT_EQ(child->sizeHint(), QSize(220, 150));
    EXPECT_EQ(child->minimumSizeHint(), QSize(140, 90));
}

TEST_F(GisMiniMapTest, ClickRecentresTheViewerAndTheBorderIsIgnored)
{
    const GisExtent before = viewer.viewExtent();
    press(QPointF(4, 4));
    EXPECT_TRUE(GisMiniMap::sameExtent(viewer.viewExtent(), before));

    // The inner area's centre is the overview's centre.
    const QRectF inner = QRectF(map.rect()).adjusted(8, 8, -8, -8);
    press(inner.center());
    const GisShapePoint centre = centreOf(viewer.viewExtent());
    const GisShapePoint expected = centreOf(map.adjustedOverviewExtent(inner));
    EXPECT_NEAR(centre.x(), expected.x(), 1e-6);
    EXPECT_NEAR(centre.y(), expected.y(), 1e-6);
    EXPECT_NEAR(viewer.viewExtent().width(), before.width(), 1e-6);

    // Moving without a button does nothing; dragging keeps recentring.
    const GisExtent held = viewer.viewExtent();
    press(inner.center() + QPointF(30, 0), QEvent::MouseMove, Qt::NoButton);
    EXPECT_TRUE(GisMiniMap::sameExtent(viewer.viewExtent(), held));
    press(inner.center() + QPointF(30, 0), QEvent::MouseMove, Qt::LeftButton);
    EXPECT_GT(centreOf(viewer.viewExtent()).x(), centre.x());
}

TEST_F(GisMiniMapTest, OverviewExtentKeepsTheAspectRatio)
{
    const QRectF inner(8, 8, 203, 133);
    const GisExtent e = map.adjustedOverviewExtent(inner);
    EXPECT_NEAR(e.width() / e.height(), inner.width() / inner.height(), 1e-9);
    EXPECT_NEAR(e.xMin(), 0.0, 1e-9);
    EXPECT_NEAR(e.xMax(), 1000.0, 1e-9);
}

TEST_F(GisMiniMapTest, CachedOverviewIsRedrawnOnLayerChangesOnly)
{
    paint();
    EXPECT_EQ(map.overviewRenderCount(), 1);
    paint();
    viewer.setViewExtent(GisExtent(100, 100, 300, 250));
    paint();
    EXPECT_EQ(map.overviewRenderCount(), 1);
    viewer.setLayerVisible(0, false);
    paint();
    EXPECT_EQ(map.overviewRenderCount(), 2);
}

TEST_F(GisMiniMapTest, PaintsTheLayersAndTheViewRectangle)
{
    viewer.setViewExtent(GisExtent(400, 200, 600, 350));
    const QImage image = paint();
    const QRectF inner = QRectF(map.rect().adjusted(0, 0, -1, -1)).adjusted(8, 8, -8, -8);
    const GisExtent e = map.adjustedOverviewExtent(inner);
    const auto toMap = [&](double x, double y) {
        return QPointF((x - e.xMin()) / e.width() * inner.width() + inner.left(),
                       inner.bottom() - (y - e.yMin()) / e.height() * inner.height())
            .toPoint();
    };
    // Land away from the view rectangle is red.
    EXPECT_EQ(image.pixel(toMap(100, 100)), qRgb(255, 0, 0));
    // The view rectangle's outline is orange.
    const GisExtent view = viewer.viewExtent();
    const QRgb edge = image.pixel(toMap(view.xMin(), (view.yMin() + view.yMax()) / 2));
    EXPECT_GT(qRed(edge), 200);
    EXPECT_GT(qGreen(edge), 120);
    EXPECT_LT(qBlue(edge), 80);
    // The frame is the map background.
    EXPECT_GE(qRed(image.pixel(3, 3)), 245);
    EXPECT_GE(qGreen(image.pixel(3, 3)), 245);
}

TEST_F(GisMiniMapTest, WithoutLayersTheOverviewIsTheView)
{
    GisViewer empty;
    empty.resize(400, 300);
    empty.setViewExtent(GisExtent(0, 0, 400, 300));
    GisMiniMap local;
    local.resize(220, 150);
    local.setViewer(&empty);
    EXPECT_TRUE(GisMiniMap::sameExtent(local.overviewExtent(), empty.viewExtent()));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
