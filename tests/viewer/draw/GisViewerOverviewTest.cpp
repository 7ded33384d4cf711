// The overview image against references painted with plain QPainter, the
// per-layer caps over a shapefile written by the test, and the even-odd fill
// of holed polygons.
#include "DrawTestSupport.h"
#include "FeatureSourceTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"

#include "core/layers/layers/GisLayerStyle.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"
#include "viewer/draw/OverviewGeometry.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/widget/GisViewer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <cpl_error.h>

#include <gtest/gtest.h>

#include <set>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Layers::GisLayerStyle;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapeType;
using FeatureSources::GisFeatureGeometry;

const QRgb White = qRgb(255, 255, 255);
const QRectF Target(0, 0, 200, 150);
const GisExtent World(0, 0, 100, 75); // two pixels per unit

GisLayerStyle solidStyle(const QString& fill, const QString& line, const QString& point)
{
    GisLayerStyle style;
    style.setFillColor(fill);
    style.setFillOpacity(255);
    style.setLineColor(line);
    style.setLineWidth(1.0f);
    style.setPointColor(point);
    return style;
}

QImage blankOverview()
{
    QImage image(Target.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

QPen overviewPen(const QColor& colour)
{
    QPen pen(colour);
    pen.setWidthF(1.0);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// World point to overview pixel, as the test states it.
QPointF px(double x, double y)
{
    return QPointF(x * 2.0, 150.0 - y * 2.0);
}

// The pixel whose area holds the world point.
QPoint pixelAt(double x, double y)
{
    const QPointF p = px(x, y);
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

QPolygonF mapped(const Ring& ring)
{
    QPolygonF polygon;
    for (const GisShapePoint& point : ring)
        polygon.append(px(point.x(), point.y()));
    return polygon;
}

class GisViewerOverviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        viewer.resize(200, 150);
    }

    QImage overview(const QRectF& rect = Target, const GisExtent& extent = World)
    {
        QImage image = blankOverview();
        QPainter painter(&image);
        viewer.drawOverview(painter, rect, extent);
        painter.end();
        return image;
    }

    void addMemory(std::unique_ptr<Core::Layers::GisLayerVector> layer, const GisLayerStyle& style)
    {
        layer->style() = style;
        viewer.addLayer(std::unique_ptr<GisLayer>(std::move(layer)));
    }

    QTemporaryDir dir;
    GisViewer viewer;
};

TEST_F(GisViewerOverviewTest, PolygonLineAndPointLayersMatchThePlainPainterReference)
{
    const GisLayerStyle polygonStyle = solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#000080"), {});
    const GisLayerStyle lineStyle = solidStyle({}, QStringLiteral("#0000ff"), {});
    const GisLayerStyle pointStyle = solidStyle({}, QStringLiteral("#202020"), QStringLiteral("#00ff00"));
    const Ring square = rectRing(10, 10, 50, 50);
    const Ring line = {GisShapePoint(5, 30), GisShapePoint(95, 30), GisShapePoint(95, 70)};
    const GisShapePoint point(70, 20);

    // Added last = first entry; the first entry is drawn first (bottom).
    auto polygons = memoryLayer(GisShapeType::Polygon);
    polygons->addShape(polygonOf({square}));
    addMemory(std::move(polygons), polygonStyle);
    auto lines = memoryLayer(GisShapeType::Polyline);
    lines->addShape(polylineOf({line}));
    addMemory(std::move(lines), lineStyle);
    auto points = memoryLayer(GisShapeType::Point);
    points->addShape(std::make_unique<GisShapePoint>(point));
    addMemory(std::move(points), pointStyle);
    ASSERT_EQ(viewer.layerCount(), 3);

    QImage expected = blankOverview();
    {
        QPainter painter(&expected);
        painter.setClipRect(Target);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // points (entry 0), then the line, then the polygon on top
        QPen pointPen(QColor(0x20, 0x20, 0x20));
        pointPen.setWidthF(0.8);
        pointPen.setCapStyle(Qt::SquareCap);
        pointPen.setJoinStyle(Qt::BevelJoin);
        painter.setPen(pointPen);
        painter.setBrush(QColor(0, 255, 0));
        painter.drawEllipse(px(point.x(), point.y()), 1.8, 1.8);
        painter.setPen(overviewPen(Qt::blue));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(mapped(line));
        QPainterPath area;
        area.setFillRule(Qt::OddEvenFill);
        area.addPolygon(mapped(square));
        painter.setPen(overviewPen(QColor(0, 0, 0x80)));
        painter.fillPath(area, QColor(255, 0, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(mapped(square));
    }
    const QImage actual = overview();
    EXPECT_EQ(differingPixels(actual, expected, 0), 0);
    // The polygon lies over the line where they cross.
    EXPECT_EQ(actual.pixel(px(30, 30).toPoint()), qRgb(255, 0, 0));
    EXPECT_EQ(actual.pixel(px(70, 20).toPoint()), qRgb(0, 255, 0));
}

TEST_F(GisViewerOverviewTest, HoleShowsTheBackground)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->addShape(polygonOf({rectRing(10, 10, 90, 65), rectRing(40, 30, 60, 45)}));
    GisLayerStyle style = solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#ff0000"), {});
    style.setFillOpacity(128);
    addMemory(std::move(layer), style);
    const QImage image = overview();
    EXPECT_EQ(image.pixel(px(50, 37.5).toPoint()), White);
    EXPECT_NE(image.pixel(px(20, 37.5).toPoint()), White);
}

TEST_F(GisViewerOverviewTest, LayerOutsideItsScaleRangeIsMissing)
{
    viewer.setViewExtent(World);
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->addShape(polygonOf({rectRing(10, 10, 90, 65)}));
    layer->setMinVisibleScale(1.0e12);
    addMemory(std::move(layer), solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#ff0000"), {}));
    ASSERT_EQ(viewer.layerCount(), 1);
    viewer.setViewExtent(World);
    EXPECT_EQ(differingPixels(overview(), blankOverview(), 0), 0);
    viewer.mapLayerAt(0)->setMinVisibleScale(0.0);
    EXPECT_GT(differingPixels(overview(), blankOverview(), 0), 0);
}

TEST_F(GisViewerOverviewTest, EmptyRectangleOrExtentLeavesThePainterUnchanged)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->addShape(polygonOf({rectRing(10, 10, 90, 65)}));
    addMemory(std::move(layer), solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#ff0000"), {}));
    const struct {
        QRectF rect;
        GisExtent extent;
    } cases[] = {{QRectF(), World}, {QRectF(0, 0, 0, 150), World}, {Target, GisExtent::empty()}};
    for (const auto& c : cases) {
        QImage image = blankOverview();
        QPainter painter(&image);
        const QPainter::RenderHints hints = painter.renderHints();
        viewer.drawOverview(painter, c.rect, c.extent);
        EXPECT_FALSE(painter.hasClipping());
        EXPECT_EQ(painter.renderHints(), hints);
        EXPECT_EQ(painter.pen().style(), Qt::SolidLine);
        EXPECT_EQ(painter.brush().style(), Qt::NoBrush);
        painter.end();
        EXPECT_EQ(differingPixels(image, blankOverview(), 0), 0);
    }
}

TEST_F(GisViewerOverviewTest, ShapefileDrawsOnlyTheFirst2500RecordsOfTheQuery)
{
    // 3000 squares of 0.9 units (1.8 px, above the 1.5 px collapse) on a
    // 60 x 50 grid, at least 2 px apart so antialiased edges stay in their cell.
    QStringList features;
    for (int i = 0; i < 3000; ++i)
        features << squareFeature(0.2 + (i % 60) * 1.6, 0.2 + (i / 60) * 1.45, 0.9);
    const QString path = writeVector(dir, QStringLiteral("cells.shp"), features);
    ASSERT_FALSE(path.isEmpty()) << CPLGetLastErrorMsg();
    auto source = std::make_shared<FeatureSources::GdalShapefileFeatureSource>(
        path, Core::Spatial::SpatialIndexType::RTree, true, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(source->open());
    // A layer without shapes of its own, so only the source is drawn.
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->style() = solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#ff0000"), {});
    viewer.addLayer(std::unique_ptr<GisLayer>(std::move(layer)), source);
    ASSERT_EQ(viewer.layerCount(), 1);

    const QImage image = overview();

    // The same request the overview makes, to learn which records come first.
    FeatureSources::GisFeatureRequest request;
    request.extent = World;
    request.detailMode = 1;
    request.unitsPerPixel = 0.5;
    request.minimumPixelSize = 1.5;
    const QList<int> ids = source->query(request);
    ASSERT_EQ(ids.size(), 3000);
    int drawn = 0;
    int missing = 0;
    for (int i = 0; i < ids.size(); ++i) {
        GisFeatureGeometry geometry;
        ASSERT_TRUE(source->readGeometry(ids.at(i), geometry));
        const GisExtent& e = geometry.extent;
        const QPoint centre = pixelAt((e.xMin() + e.xMax()) / 2, (e.yMin() + e.yMax()) / 2);
        const bool painted = image.pixel(centre) != White;
        if (i < 2500)
            drawn += painted ? 1 : 0;
        else
            missing += painted ? 0 : 1;
    }
    EXPECT_EQ(drawn, 2500);
    EXPECT_EQ(missing, 500);
}

TEST_F(GisViewerOverviewTest, LayerShapesStopAfter2500)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    for (int i = 0; i < 3000; ++i) {
        const double x = 0.2 + (i % 60) * 1.6;
        const double y = 0.2 + (i / 60) * 1.45;
        layer->addShape(polygonOf({rectRing(x, y, x + 0.9, y + 0.9)}));
    }
    addMemory(std::move(layer), solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#ff0000"), {}));
    const QImage image = overview();
    const QList<GisShape*> shapes = viewer.layerAt(0)->query(World);
    ASSERT_EQ(shapes.size(), 3000);
    int painted = 0;
    for (const GisShape* shape : shapes) {
        const GisExtent e = shape->extent();
        painted += image.pixel(pixelAt((e.xMin() + e.xMax()) / 2, (e.yMin() + e.yMax()) / 2)) != White ? 1 : 0;
    }
    EXPECT_EQ(painted, 2500);
    for (int i = 0; i < 2500; ++i) {
        const GisExtent e = shapes.at(i)->extent();
        ASSERT_NE(image.pixel(pixelAt((e.xMin() + e.xMax()) / 2, (e.yMin() + e.yMax()) / 2)), White) << i;
    }
}

// Geometry drawn straight through the helper the overview uses.
class OverviewGeometryTest : public ::testing::Test {
protected:
    QImage draw(const GisFeatureGeometry& geometry, const GisLayerStyle& style)
    {
        QImage image = blankOverview();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        OverviewGeometry::drawGeometry(painter, geometry, style, OverviewGeometry::OverviewMapping{Target, World},
                                       nullptr);
        painter.end();
        return image;
    }
    static GisFeatureGeometry square(int type)
    {
        GisFeatureGeometry geometry;
        geometry.shapeType = GisShapeType(type);
        geometry.partStarts = {0};
        geometry.points = rectRing(10, 10, 60, 60);
        return geometry;
    }
};

TEST_F(OverviewGeometryTest, ClosedTypesAreFilledAndMeasuredPolygonsAreOutlines)
{
    const GisLayerStyle style = solidStyle(QStringLiteral("#ff0000"), QStringLiteral("#0000ff"), {});
    const struct {
        int type;
        bool filled;
    } cases[] = {{5, true}, {15, true}, {25, false}, {3, false}};
    for (const auto& c : cases) {
        const QImage image = draw(square(c.type), style);
        EXPECT_EQ(image.pixel(px(35, 35).toPoint()) == qRgb(255, 0, 0), c.filled) << c.type;
        // The outline is there in every case.
        EXPECT_NE(image.pixel(px(35, 10).toPoint()), White) << c.type;
    }
}

TEST_F(OverviewGeometryTest, PointKindsAreCircles)
{
    const GisLayerStyle style = solidStyle({}, QStringLiteral("#0000ff"), QStringLiteral("#00ff00"));
    for (int type : {1, 8, 11, 18}) {
        GisFeatureGeometry geometry;
        geometry.shapeType = GisShapeType(type);
        geometry.points = {GisShapePoint(20, 20), GisShapePoint(), GisShapePoint(80, 60)};
        const QImage image = draw(geometry, style);
        EXPECT_NE(image.pixel(px(20, 20).toPoint()), White) << type;
        EXPECT_NE(image.pixel(px(80, 60).toPoint()), White) << type;
        EXPECT_EQ(image.pixel(px(50, 40).toPoint()), White) << type;
    }
}

TEST_F(OverviewGeometryTest, PartsAreClosedSimplifiedAndDroppedWhenTooShort)
{
    const OverviewGeometry::OverviewMapping mapping{Target, World};
    GisFeatureGeometry geometry;
    geometry.shapeType = GisShapeType::Polygon;
    // An open ring (closed by the overview), a ring with a non-finite point
    // (left out, then simplified), and a two-point sliver.
    geometry.points = {GisShapePoint(10, 10), GisShapePoint(30, 10), GisShapePoint(30, 30),
                       GisShapePoint(40, 10), GisShapePoint(50, 10), GisShapePoint(60, 10),
                       GisShapePoint(60, 30), GisShapePoint(std::nan(""), 5), GisShapePoint(40, 10),
                       GisShapePoint(70, 10), GisShapePoint(80, 20)};
    geometry.partStarts = {0, 3, 9};
    const QPolygonF first = OverviewGeometry::overviewPart(geometry, 0, 3, true, mapping, nullptr);
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first.front(), first.back());
    const QPolygonF second = OverviewGeometry::overviewPart(geometry, 3, 9, true, mapping, nullptr);
    EXPECT_EQ(second, ScreenGeometry::simplifyScreenPoints(
                          QPolygonF({px(40, 10), px(50, 10), px(60, 10), px(60, 30), px(40, 10)}), 0.65, true));
    for (const QPointF& point : second)
        EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
    EXPECT_TRUE(OverviewGeometry::overviewPart(geometry, 9, 11, true, mapping, nullptr).isEmpty());
    EXPECT_EQ(OverviewGeometry::overviewPart(geometry, 9, 11, false, mapping, nullptr).size(), 2);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
