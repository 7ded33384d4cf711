// Synchronous frame drawing and offscreen rendering of the viewer widget.
#include "../draw/DrawTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "../draw/RecordingRenderBackend.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Layers::GisLayerStyle;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapeType;
using Rendering::RenderContext;

std::unique_ptr<GisLayerVector> framePolygonLayer(const Ring& ring, const QString& fill)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->addShape(polygonOf({ring}));
    layer->style().setFillColor(fill);
    layer->style().setFillOpacity(255);
    layer->style().setLineColor(QStringLiteral("#000000"));
    layer->style().setLineWidth(1.0f);
    return layer;
}

// A layer whose query advances the viewer's render generation, as an edit
// or a cache invalidation on the GUI thread would during a frame.
class InvalidatingLayer : public GisLayerVector {
public:
    explicit InvalidatingLayer(GisViewer& viewer)
        : m_viewer(viewer)
    {
        setName(QStringLiteral("invalidating"));
        addShape(polygonOf({rectRing(1, 1, 9, 9)}));
    }
    QList<Core::Shapes::GisShape*> query(const GisExtent& extent) override
    {
        Access::advanceGeneration(m_viewer);
        return GisLayerVector::query(extent);
    }

private:
    GisViewer& m_viewer;
};

class GisViewerFrameDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(100, 100);
        viewer.setMapBackgroundColor(QColor(10, 20, 30));
    }
    GisViewer viewer;
};

TEST_F(GisViewerFrameDrawingTest, LayersAreDrawnFromTheLastEntryToTheFirst)
{
    // Ring sizes tell the layers apart in the recording: 4, 5 and 6 points.
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(
        framePolygonLayer({GisShapePoint(1, 1), GisShapePoint(2, 1), GisShapePoint(2, 2), GisShapePoint(1, 1)},
                     QStringLiteral("#111111"))));
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(framePolygonLayer(rectRing(3, 3, 6, 6), QStringLiteral("#222222"))));
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(framePolygonLayer(
        {GisShapePoint(7, 7), GisShapePoint(9, 7), GisShapePoint(9, 8), GisShapePoint(8, 9), GisShapePoint(7, 8),
         GisShapePoint(7, 7)},
        QStringLiteral("#333333"))));
    viewer.mapLayerAt(1)->setOpacity(0.5);
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    ASSERT_EQ(context.layers.size(), 3);
    RecordingRenderBackend backend;
    Access::renderMap(viewer, backend, context);
    QStringList parts;
    for (const QString& call : backend.calls) {
        if (call.startsWith(QStringLiteral("addPolygonBatchPart")))
            parts.append(call);
    }
    // The first layer added is the last entry: drawn first.
    EXPECT_EQ(parts, QStringList({QStringLiteral("addPolygonBatchPart:4"), QStringLiteral("addPolygonBatchPart:5"),
                                  QStringLiteral("addPolygonBatchPart:6")}));
    EXPECT_EQ(backend.calls.first(), QStringLiteral("fillRect:#ff0a141e"));
    EXPECT_EQ(backend.count(QStringLiteral("save")), 3);
    EXPECT_EQ(backend.count(QStringLiteral("setOpacity:0.5")), 1);
    EXPECT_EQ(backend.saveDepth, 0);
}

TEST_F(GisViewerFrameDrawingTest, StaleContextDrawsOnlyTheBackground)
{
    auto layer = framePolygonLayer(rectRing(3, 3, 6, 6), QStringLiteral("#222222"));
    layer->style().setShowLabels(true);
    layer->style().setLabelField(QStringLiteral("name"));
    layer->items().front()->attributes().insert(QStringLiteral("name"), QStringLiteral("Square"));
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)));
    GisShapePolygon overlay;
    overlay.parts().append(rectRing(1, 1, 2, 2));
    viewer.addShape(&overlay, GisLayerStyle());
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());

    RecordingRenderBackend fresh;
    Access::renderMap(viewer, fresh, context);
    EXPECT_EQ(fresh.count(QStringLiteral("drawText")), 1);
    EXPECT_EQ(fresh.count(QStringLiteral("drawPolygons")), 1); // the overlay shape
    EXPECT_EQ(fresh.calls.last(), QStringLiteral("restore")); // labels come last

    Access::advanceGeneration(viewer);
    RecordingRenderBackend stale;
    Access::renderMap(viewer, stale, context);
    EXPECT_EQ(stale.calls, QStringList({QStringLiteral("fillRect:#ff0a141e")}));
    viewer.clearShapes();
}

TEST_F(GisViewerFrameDrawingTest, RenderToImageMatchesAPlainPainterReference)
{
    const Ring bottom = rectRing(10, 10, 60, 60);
    const Ring top = {GisShapePoint(40, 20), GisShapePoint(90, 30), GisShapePoint(60, 80), GisShapePoint(40, 20)};
    const Ring shape = rectRing(70, 70, 95, 95);
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(framePolygonLayer(bottom, QStringLiteral("#ff0000"))));
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(framePolygonLayer(top, QStringLiteral("#0000ff"))));
    GisShapePolygon overlay;
    overlay.parts().append(shape);
    GisLayerStyle overlayStyle;
    overlayStyle.setFillColor(QStringLiteral("#00ff00"));
    overlayStyle.setFillOpacity(255);
    overlayStyle.setLineWidth(2.0f);
    overlayStyle.setLineColor(QStringLiteral("#ffffff"));
    viewer.addShape(&overlay, overlayStyle);

    QString error = QStringLiteral("stale");
    const QImage image = viewer.renderToImage(QSize(200, 100), GisExtent(0, 0, 100, 100), &error);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);

    // 1 px per unit, centred horizontally: 50 px of padding on each side.
    QImage reference(200, 100, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.fillRect(QRect(0, 0, 200, 100), QColor(10, 20, 30));
        const auto pen = [](const QColor& colour, double width) {
            QPen out(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            out.setCosmetic(true);
            return out;
        };
        const auto scaled = [](const Ring& ring) {
            QPolygonF out;
            for (const GisShapePoint& q : ring)
                out.append(QPointF(50 + q.x(), 100 - q.y()));
            return out;
        };
        p.setPen(pen(Qt::black, 1.0));
        p.setBrush(QColor(255, 0, 0));
        p.drawPolygon(scaled(bottom), Qt::OddEvenFill);
        p.setBrush(QColor(0, 0, 255));
        p.drawPolygon(scaled(top), Qt::OddEvenFill);
        p.setPen(pen(Qt::white, 2.0));
        p.setBrush(QColor(0, 255, 0));
        p.drawPolygon(scaled(shape), Qt::OddEvenFill);
    }
    EXPECT_LE(differingPixels(image, reference, 2), 100); // 0.5 % of 20 000 pixels
    viewer.clearShapes();
}

TEST_F(GisViewerFrameDrawingTest, RenderToImageErrorsInOrder)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QSize size;
        GisExtent extent;
        const char* error;
    } cases[] = {
        {QSize(0, 10), GisExtent(0, 0, 1, 1), "Render image size must be greater than zero."},
        {QSize(10, -1), GisExtent::empty(), "Render image size must be greater than zero."},
        {QSize(10, 10), GisExtent::empty(), "Render extent is empty and no layer extent is available."},
        {QSize(10, 10), GisExtent(0, 0, inf, 1), "Render extent contains non-finite coordinates."},
        {QSize(10, 10), GisExtent(-1.7e308, 0, 1.7e308, 1),
         "Render extent could not be mapped to the requested image size."},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_TRUE(viewer.renderToImage(c.size, c.extent, &error).isNull()) << c.error;
        EXPECT_EQ(error, QString::fromLatin1(c.error));
    }
    // No error pointer: still a null image, no crash.
    EXPECT_TRUE(viewer.renderToImage(QSize(0, 0), nullptr).isNull());
}

TEST_F(GisViewerFrameDrawingTest, DegenerateExtentIsWidenedByHalfAUnit)
{
    auto layer = memoryLayer(GisShapeType::Point);
    layer->addShape(std::make_unique<GisShapePoint>(5, 5));
    layer->style().setPointSize(2.0f);
    layer->style().setPointColor(QStringLiteral("#ff0000"));
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)));
    QString error;
    const QImage image = viewer.renderToImage(QSize(10, 10), GisExtent(5, 5, 5, 5), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    // The point sits in the middle of the widened 1 x 1 extent.
    EXPECT_GT(qRed(image.pixel(5, 5)), 100);
    EXPECT_EQ(image.pixel(0, 0), QColor(10, 20, 30).rgba());

    // The one-argument form renders the full extent when no view is set.
    const QImage full = viewer.renderToImage(QSize(10, 10), &error);
    EXPECT_FALSE(full.isNull());
}

TEST_F(GisViewerFrameDrawingTest, RenderCancelledUnderTheCallReturnsNoImage)
{
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::make_unique<InvalidatingLayer>(viewer)));
    QString error;
    const QImage image = viewer.renderToImage(QSize(20, 20), GisExtent(0, 0, 10, 10), &error);
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(error, QStringLiteral("Render was cancelled before the image was complete."));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
