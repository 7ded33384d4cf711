// Shape drawing on the Qt painter back end, compared pixel by pixel with a
// reference drawn by plain QPainter on a second image.
#include "DrawTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "viewer/render/QtPainterRenderBackend.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;
using Core::Layers::GisLayerStyle;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapeType;
using Rendering::RenderContext;

const QColor Background(255, 255, 255);

QPen referencePen(const QColor& colour, double width)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QImage blankImage()
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Background);
    return image;
}

class GisViewerShapeDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(200, 200);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
    }

    RenderContext context() const { return viewer.createRenderContext(viewer.renderGeneration()); }

    static QPointF map(const RenderContext& c, const GisShapePoint& p)
    {
        return QPointF((p.x() - c.extent.xMin()) * c.scale + c.horizontalPadding,
                       (c.extent.yMax() - p.y()) * c.scale + c.verticalPadding);
    }
    static QPolygonF mapRing(const RenderContext& c, const Ring& ring)
    {
        QPolygonF out;
        for (const GisShapePoint& p : ring)
            out.append(map(c, p));
        return out;
    }

    QImage drawn(GisLayerVector& layer, bool antialias = false)
    {
        QImage image = blankImage();
        Rendering::QtPainterRenderBackend backend;
        EXPECT_TRUE(backend.begin(image));
        backend.setAntialiasing(antialias);
        Access::drawLayer(viewer, backend, LayerEntry{&layer, nullptr}, 0, context());
        backend.end();
        return image;
    }

    GisViewer viewer;
};

TEST_F(GisViewerShapeDrawingTest, HoleStaysEmptyAndTranslucentFillBlendsOnce)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    const Ring outer = rectRing(10, 10, 90, 90);
    const Ring hole = rectRing(40, 40, 60, 60);
    layer->addShape(polygonOf({outer, hole}));
    layer->style().setFillColor(QStringLiteral("#ff0000"));
    layer->style().setFillOpacity(128);
    layer->style().setLineColor(QStringLiteral("#000000"));
    layer->style().setLineWidth(1.0f);
    const QImage image = drawn(*layer);

    EXPECT_EQ(image.pixel(100, 100), Background.rgba()); // centre of the hole
    QImage once(1, 1, QImage::Format_ARGB32_Premultiplied);
    once.fill(Background);
    {
        QPainter p(&once);
        p.fillRect(QRect(0, 0, 1, 1), QColor(255, 0, 0, 128));
    }
    EXPECT_EQ(image.pixel(50, 50), once.pixel(0, 0)); // ring area: one blend

    QImage reference = blankImage();
    {
        const RenderContext c = context();
        QPainter p(&reference);
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(mapRing(c, outer));
        path.closeSubpath();
        path.addPolygon(mapRing(c, hole));
        path.closeSubpath();
        p.fillPath(path, QColor(255, 0, 0, 128));
        p.setPen(referencePen(Qt::black, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(mapRing(c, outer));
        p.drawPolygon(mapRing(c, hole));
    }
    EXPECT_EQ(differingPixels(image, reference, 0), 0);
}

TEST_F(GisViewerShapeDrawingTest, SingleRingPolygonMatchesPlainPainter)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    const Ring ring = {GisShapePoint(10, 10), GisShapePoint(80, 20), GisShapePoint(50, 90), GisShapePoint(10, 10)};
    layer->addShape(polygonOf({ring}));
    layer->style().setFillColor(QStringLiteral("#3366cc"));
    layer->style().setFillOpacity(300); // clamped to 255
    layer->style().setLineColor(QStringLiteral("#202020"));
    layer->style().setLineWidth(2.0f);
    for (const bool antialias : {false, true}) {
        SCOPED_TRACE(antialias);
        const QImage image = drawn(*layer, antialias);
        QImage reference = blankImage();
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::Antialiasing, antialias);
            p.setBrush(QColor(0x33, 0x66, 0xcc, 255));
            p.setPen(referencePen(QColor(0x20, 0x20, 0x20), 2.0));
            p.drawPolygon(mapRing(context(), ring), Qt::OddEvenFill);
        }
        const int tolerance = antialias ? 2 : 0;
        const int allowed = antialias ? 200 : 0; // 0.5 % of 40 000 pixels
        EXPECT_LE(differingPixels(image, reference, tolerance), allowed);
    }
}

struct StyleCase {
    const char* name;
    float lineWidth;
    float pointSize;
    bool validColours;
};

class GisViewerStyleDrawingTest : public GisViewerShapeDrawingTest, public ::testing::WithParamInterface<StyleCase> {
};

TEST_P(GisViewerStyleDrawingTest, LinesPointsAndPolygonsFollowTheStyle)
{
    const StyleCase s = GetParam();
    auto layer = memoryLayer(GisShapeType::None);
    const QList<Ring> lineParts = {{GisShapePoint(5, 95), GisShapePoint(40, 60), GisShapePoint(60, 70)},
                                   {GisShapePoint(70, 90), GisShapePoint(95, 95)}};
    const Ring ring = rectRing(10, 10, 40, 40);
    const QList<GisShapePoint> points = {GisShapePoint(60, 30), GisShapePoint(80, 20)};
    layer->addShape(polygonOf({ring}));
    layer->addShape(polylineOf(lineParts));
    for (const GisShapePoint& p : points)
        layer->addShape(std::make_unique<GisShapePoint>(p));
    GisLayerStyle& style = layer->style();
    style.setLineWidth(s.lineWidth);
    style.setPointSize(s.pointSize);
    style.setFillOpacity(255);
    style.setFillColor(s.validColours ? QStringLiteral("#00ff00") : QStringLiteral("no colour"));
    style.setLineColor(s.validColours ? QStringLiteral("#0000ff") : QStringLiteral("#zz"));
    style.setPointColor(s.validColours ? QStringLiteral("#ff00ff") : QString());
    const QImage image = drawn(*layer);

    const QColor fill = s.validColours ? QColor(0, 255, 0) : QColor(200, 214, 210);
    const QColor line = s.validColours ? QColor(0, 0, 255) : QColor(111, 131, 128);
    const QColor pointFill = s.validColours ? QColor(255, 0, 255) : QColor(47, 128, 194);
    const RenderContext c = context();
    QImage reference = blankImage();
    {
        QPainter p(&reference);
        const QPen pen = s.lineWidth > 0 ? referencePen(line, std::max(1.0f, s.lineWidth)) : QPen(Qt::NoPen);
        p.setPen(pen);
        p.setBrush(fill);
        p.drawPolygon(mapRing(c, ring), Qt::OddEvenFill);
        p.setBrush(Qt::NoBrush);
        for (const Ring& part : lineParts)
            p.drawPolyline(mapRing(c, part));
        const double size = std::max(1.0f, s.pointSize);
        p.setPen(referencePen(line, std::max(0.0f, s.lineWidth)));
        p.setBrush(pointFill);
        for (const GisShapePoint& point : points) {
            const QPointF centre = map(c, point);
            p.drawEllipse(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size));
        }
    }
    EXPECT_EQ(differingPixels(image, reference, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Styles, GisViewerStyleDrawingTest,
                         ::testing::Values(StyleCase{"plain", 2.0f, 6.0f, true},
                                           StyleCase{"invalid colours", 1.0f, 8.0f, false},
                                           StyleCase{"no outline, tiny points", 0.0f, 0.5f, true}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); },
                                             '_');
                             return name;
                         });

TEST_F(GisViewerShapeDrawingTest, LineWidthZeroGivesNoPenAndAHairlinePoint)
{
    GisLayerStyle style;
    style.setLineWidth(0.0f);
    EXPECT_EQ(Access::makeLinePen(style).style(), Qt::NoPen);
    style.setLineWidth(0.4f);
    const QPen thin = Access::makeLinePen(style);
    EXPECT_EQ(thin.widthF(), 1.0);
    EXPECT_TRUE(thin.isCosmetic());
    EXPECT_EQ(thin.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(thin.capStyle(), Qt::RoundCap);

    style.setLineWidth(0.0f);
    style.setPointSize(0.5f);
    RecordingRenderBackend backend;
    Access::drawPoint(viewer, backend, GisShapePoint(50, 50), style, nullptr, context(), nullptr);
    ASSERT_EQ(backend.ellipses.size(), 1);
    EXPECT_EQ(backend.ellipses.front(), QRectF(99.5, 99.5, 1.0, 1.0));
}

TEST_F(GisViewerShapeDrawingTest, GeographicLayerIsProjectedIntoAWebMercatorView)
{
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    const auto geographic = CoordinateSystemFactory::fromEpsg(4326);
    const CoordinateTransformer toView(*geographic, *CoordinateSystemFactory::fromEpsg(3857));
    const GisShapePoint low = toView.transform(GisShapePoint(0, 0));
    const GisShapePoint high = toView.transform(GisShapePoint(10, 10));
    viewer.setViewExtent(GisExtent(low.x(), low.y(), high.x(), high.y()));

    auto layer = memoryLayer(GisShapeType::None);
    layer->setCoordinateSystem(geographic);
    const Ring ring = rectRing(1, 1, 6, 8);
    const Ring line = {GisShapePoint(2, 9), GisShapePoint(9, 2)};
    layer->addShape(polygonOf({ring}));
    layer->addShape(polylineOf({line}));
    layer->addShape(std::make_unique<GisShapePoint>(8, 8));
    layer->style().setFillColor(QStringLiteral("#808000"));
    layer->style().setFillOpacity(255);
    layer->style().setLineColor(QStringLiteral("#000080"));
    layer->style().setLineWidth(1.0f);
    layer->style().setPointColor(QStringLiteral("#800000"));
    layer->style().setPointSize(6.0f);
    const QImage image = drawn(*layer);

    const RenderContext c = context();
    const auto project = [&](const Ring& r) {
        Ring out;
        for (const GisShapePoint& p : r)
            out.append(toView.transform(p));
        return mapRing(c, out);
    };
    QImage reference = blankImage();
    {
        QPainter p(&reference);
        const QPen pen = referencePen(QColor(0, 0, 0x80), 1.0);
        p.setPen(pen);
        p.setBrush(QColor(0x80, 0x80, 0));
        p.drawPolygon(project(ring), Qt::OddEvenFill);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(project(line));
        p.setBrush(QColor(0x80, 0, 0));
        const QPointF centre = map(c, toView.transform(GisShapePoint(8, 8)));
        p.drawEllipse(QRectF(centre.x() - 3, centre.y() - 3, 6, 6));
    }
    EXPECT_EQ(differingPixels(image, reference, 0), 0);
}

TEST_F(GisViewerShapeDrawingTest, PointThatCannotBeTransformedIsNotDrawn)
{
    viewer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    viewer.setViewExtent(GisExtent(-1e6, -1e6, 1e6, 1e6));
    auto layer = memoryLayer(GisShapeType::Point);
    layer->setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
    RecordingRenderBackend backend;
    Access::drawPoint(viewer, backend, GisShapePoint(0, 95), GisLayerStyle(), layer.get(), context(), nullptr);
    Access::drawPoint(viewer, backend, GisShapePoint(1, 1), GisLayerStyle(), layer.get(), context(), nullptr);
    EXPECT_EQ(backend.ellipses.size(), 1);
}

TEST_F(GisViewerShapeDrawingTest, OverlayShapeIsDrawnInItsOwnContext)
{
    const Ring ring = rectRing(20, 20, 70, 50);
    GisShapePolygon polygon;
    polygon.parts().append(ring);
    GisLayerStyle style;
    style.setFillColor(QStringLiteral("#ffaa00"));
    style.setFillOpacity(255);
    style.setLineColor(QStringLiteral("#000000"));
    style.setLineWidth(3.0f);
    viewer.addShape(&polygon, style);
    QImage image = blankImage();
    {
        Rendering::QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(image));
        Access::drawShapeEntry(viewer, backend, ShapeEntry{&polygon, style});
        backend.end();
    }
    QImage reference = blankImage();
    {
        QPainter p(&reference);
        p.setPen(referencePen(Qt::black, 3.0));
        p.setBrush(QColor(0xff, 0xaa, 0));
        p.drawPolygon(mapRing(context(), ring), Qt::OddEvenFill);
    }
    EXPECT_EQ(differingPixels(image, reference, 0), 0);

    // Outside the view nothing reaches the back end.
    GisShapePolygon far;
    far.parts().append(rectRing(500, 500, 600, 600));
    RecordingRenderBackend recording;
    Access::drawShapeEntry(viewer, recording, ShapeEntry{&far, style});
    Access::drawShapeEntry(viewer, recording, ShapeEntry{nullptr, style});
    EXPECT_TRUE(recording.calls.isEmpty());
    viewer.clearShapes();
}

TEST_F(GisViewerShapeDrawingTest, DrawPolygonWithoutOutlineDrawsDegenerateRingsInTheFill)
{
    GisShapePolygon polygon;
    polygon.parts() = {rectRing(10, 10, 40, 40),
                       {GisShapePoint(50, 50), GisShapePoint(90, 50), GisShapePoint(90, 50.0001), GisShapePoint(50, 50)}};
    GisLayerStyle style;
    RecordingRenderBackend backend;
    Access::drawPolygon(viewer, backend, polygon, style, context(), false);
    EXPECT_EQ(backend.calls, QStringList({QStringLiteral("drawPolygons:1"), QStringLiteral("drawPolylines:1")}));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
