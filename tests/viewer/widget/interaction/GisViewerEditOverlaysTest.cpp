#include "InteractionTestSupport.h"

#include "../GisViewerEditTestAccess.h"
#include "core/layers/layers/GisLayerVector.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerEditTestAccess;
using P = GisShapePoint;

QImage blank()
{
    QImage image(1000, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
        && std::abs(qBlue(a) - qBlue(b)) <= 2 && std::abs(qAlpha(a) - qAlpha(b)) <= 2;
}

std::string rgb(QRgb c)
{
    return QStringLiteral("%1,%2,%3,%4").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c)).toStdString();
}

void expectProbes(const QImage& drawn, const QImage& reference, const QList<QPoint>& probes)
{
    for (const QPoint& p : probes)
        EXPECT_TRUE(near(drawn.pixel(p), reference.pixel(p)))
            << p.x() << "," << p.y() << ": " << rgb(drawn.pixel(p)) << " vs " << rgb(reference.pixel(p));
}

QImage drawOverlays(const GisViewer& viewer)
{
    QImage image = blank();
    QPainter painter(&image);
    Access::drawEditOverlays(viewer, painter);
    return image;
}

void drawHandle(QPainter& painter, const QPointF& at, bool active)
{
    QPen pen(active ? QColor(255, 255, 255) : QColor(37, 50, 56));
    pen.setWidthF(1.2);
    painter.setPen(pen);
    painter.setBrush(active ? QColor(245, 158, 11) : QColor(255, 255, 255));
    const double r = active ? 5.5 : 4.5;
    painter.drawEllipse(at, r, r);
}

TEST(GisViewerEditOverlaysTest, SketchWithRubberBand)
{
    ShownViewer shown;
    shown.addEmptyLayer(Core::Shapes::GisShapeType::Polyline, true);
    GisViewer& viewer = shown.viewer;
    viewer.setActiveTool(GisViewerTool::AddPolyline);
    shown.click(QPoint(100, 400));
    shown.click(QPoint(300, 400));
    shown.move(QPoint(300, 200), Qt::NoButton);
    const QImage drawn = drawOverlays(viewer);

    QImage reference = blank();
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen line(QColor(35, 110, 230, 230));
        line.setWidthF(2.0);
        line.setCapStyle(Qt::RoundCap);
        line.setJoinStyle(Qt::RoundJoin);
        painter.setPen(line);
        painter.drawPolyline(QPolygonF({QPointF(100, 400), QPointF(300, 400), QPointF(300, 200)}));
        painter.setPen(QPen(QColor(255, 255, 255), 1.0));
        painter.setBrush(QColor(35, 110, 230));
        painter.drawEllipse(QPointF(100, 400), 4.0, 4.0);
        painter.drawEllipse(QPointF(300, 400), 4.0, 4.0);
    }
    EXPECT_EQ(rgb(drawn.pixel(100, 400)), rgb(qRgb(35, 110, 230)));
    EXPECT_EQ(rgb(drawn.pixel(300, 200)), rgb(reference.pixel(300, 200))) << "no vertex at the cursor";
    expectProbes(drawn, reference,
                 {QPoint(100, 400), QPoint(104, 400), QPoint(200, 400), QPoint(200, 399), QPoint(300, 300),
                  QPoint(300, 200), QPoint(301, 300), QPoint(500, 100), QPoint(296, 400)});
    EXPECT_NE(drawn.pixel(200, 400), qRgb(255, 255, 255));
    EXPECT_NE(drawn.pixel(300, 300), qRgb(255, 255, 255));
}

TEST(GisViewerEditOverlaysTest, SnapMarkerWithoutASketch)
{
    ShownViewer shown;
    shown.addEmptyLayer(Core::Shapes::GisShapeType::Polyline, true);
    GisViewer& viewer = shown.viewer;
    viewer.setEditSnappingEnabled(true);
    Access::sketchPoints(viewer) = {P(50, 25)};
    Access::updateSnapPreview(viewer, QPointF(503, 251));
    Access::sketchPoints(viewer).clear();
    ASSERT_TRUE(Access::snapPreviewValid(viewer));
    const QImage drawn = drawOverlays(viewer);

    QImage reference = blank();
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor(245, 170, 40, 240));
        pen.setWidthF(2.0);
        painter.setPen(pen);
        const QPointF p(500, 250);
        painter.drawEllipse(p, 7.0, 7.0);
        painter.drawLine(QPointF(490, 250), QPointF(497, 250));
        painter.drawLine(QPointF(503, 250), QPointF(510, 250));
        painter.drawLine(QPointF(500, 240), QPointF(500, 247));
        painter.drawLine(QPointF(500, 253), QPointF(500, 260));
    }
    expectProbes(drawn, reference,
                 {QPoint(507, 250), QPoint(493, 250), QPoint(500, 243), QPoint(491, 250), QPoint(509, 250),
                  QPoint(500, 241), QPoint(500, 259), QPoint(500, 250), QPoint(505, 255), QPoint(520, 250)});
    EXPECT_EQ(rgb(drawn.pixel(500, 250)), rgb(qRgb(255, 255, 255))) << "the centre stays open";
    EXPECT_NE(drawn.pixel(493, 250), qRgb(255, 255, 255));

    QImage snapOnly = blank();
    {
        QPainter painter(&snapOnly);
        Access::drawSnapOverlay(viewer, painter);
    }
    EXPECT_EQ(snapOnly, drawn);
}

TEST(GisViewerEditOverlaysTest, MovePreviewFollowsTheCursor)
{
    ShownViewer shown;
    shown.addPolygons({square(10, 10, 10)}, true);
    GisViewer& viewer = shown.viewer;
    viewer.layerAt(0)->style().setSelectedLineColor(QStringLiteral("#ff0000"));
    viewer.setActiveTool(GisViewerTool::MoveFeature);
    shown.press(QPoint(150, 350));
    EXPECT_EQ(drawOverlays(viewer), blank()) << "nothing before the cursor moves";
    shown.move(QPoint(350, 250));
    const QImage drawn = drawOverlays(viewer);

    QImage reference = blank();
    {
        QPainter painter(&reference);
        painter.fillRect(QRectF(300, 200, 100, 100), QColor(255, 0, 0, 56));
    }
    expectProbes(drawn, reference, {QPoint(350, 250), QPoint(320, 280), QPoint(150, 350), QPoint(450, 250)});
    EXPECT_EQ(qRed(drawn.pixel(300, 250)), 255);
    EXPECT_LT(qGreen(drawn.pixel(300, 250)), 120) << "the outline in the selected-line colour";
    shown.release(QPoint(350, 250));
    EXPECT_EQ(drawOverlays(viewer).pixel(350, 250), qRgb(255, 255, 255)) << "gone after the release";
}

TEST(GisViewerEditOverlaysTest, VertexHandlesWithTheActiveOne)
{
    ShownViewer shown;
    shown.addPolygons({square(10, 10, 10)}, true);
    GisViewer& viewer = shown.viewer;
    viewer.setActiveTool(GisViewerTool::EditVertex);
    // A click on a vertex is a drag to the same place.
    shown.click(QPoint(100, 400));
    ASSERT_EQ(Access::activeVertexIndex(viewer), 0);
    const QImage drawn = drawOverlays(viewer);

    QImage reference = blank();
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawHandle(painter, QPointF(100, 400), true);
        for (const QPointF& p : {QPointF(200, 400), QPointF(200, 300), QPointF(100, 300)})
            drawHandle(painter, p, false);
    }
    EXPECT_EQ(rgb(drawn.pixel(100, 400)), rgb(qRgb(245, 158, 11)));
    expectProbes(drawn, reference,
                 {QPoint(100, 400), QPoint(104, 400), QPoint(105, 400), QPoint(106, 400), QPoint(200, 400),
                  QPoint(204, 400), QPoint(205, 400), QPoint(200, 296), QPoint(100, 304), QPoint(150, 350)});

    // While dragging, the handle follows the target.
    shown.press(QPoint(100, 400));
    shown.move(QPoint(80, 420));
    const QImage dragging = drawOverlays(viewer);
    EXPECT_EQ(rgb(dragging.pixel(80, 420)), rgb(qRgb(245, 158, 11)));
    EXPECT_EQ(rgb(dragging.pixel(100, 400)), rgb(qRgb(255, 255, 255)));
    shown.release(QPoint(80, 420));

    viewer.setActiveTool(GisViewerTool::Select);
    EXPECT_EQ(drawOverlays(viewer), blank()) << "handles belong to the vertex tool";
}

} // namespace
} // namespace Vantrel::Viewer::Tests
