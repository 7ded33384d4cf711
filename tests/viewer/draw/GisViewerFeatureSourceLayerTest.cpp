// The feature-source layer pass over GeoPackages written by the test: batch
// splitting, tiny records, cancellation, the clip policy and pixels.
#include "DrawTestSupport.h"
#include "FeatureSourceTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"

#include <QTemporaryDir>

#include <QPainter>
#include <QPainterPath>

#include <cpl_error.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <functional>

#include <gtest/gtest.h>


namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Rendering::RenderBackendKind;
using Rendering::RenderContext;

// Records the clip rectangles, drawn rectangles and point pens as well.
class ClipRecordingBackend : public RecordingRenderBackend {
public:
    QList<QRect> clips;
    QList<QRectF> rects;
    QList<QPen> pointPens;
    void setClipRect(const QRect& rect) override
    {
        clips.append(rect);
        RecordingRenderBackend::setClipRect(rect);
    }
    void drawRect(const QRectF& rect, const QColor& fill, const QPen& pen) override
    {
        rects.append(rect);
        RecordingRenderBackend::drawRect(rect, fill, pen);
    }
    void drawPoints(const QPointF* list, int count, const QPen& pen) override
    {
        pointPens.append(pen);
        RecordingRenderBackend::drawPoints(list, count, pen);
    }
};

// A source that is open but not GDAL-backed.
class PlainSource : public FeatureSources::GisFeatureSource {
public:
    bool open() override { return true; }
    bool isOpen() const override { return true; }
    QString path() const override { return QStringLiteral("memory"); }
    Core::Shapes::GisShapeType shapeType() const override { return Core::Shapes::GisShapeType::Polygon; }
    GisExtent extent() const override { return GisExtent(0, 0, 80, 80); }
    int featureCount() const override { return 1; }
    using GisFeatureSource::query;
    QList<int> query(const GisExtent&) const override
    {
        ++queries;
        return {0};
    }
    mutable int queries = 0;
};

// The polygons of the file read with OGR and filled with a plain QPainter:
// `toScreen` maps a file coordinate to a pixel.
QImage referenceImage(const QString& path, const QSize& size, const QColor& fill,
                      const std::function<QPointF(double, double)>& toScreen)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset)
        return {};
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH polygon = OGR_F_GetGeometryRef(feature);
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (int r = 0; polygon && r < OGR_G_GetGeometryCount(polygon); ++r) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(polygon, r);
            QPolygonF screen;
            for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
                screen.append(toScreen(OGR_G_GetX(ring, i), OGR_G_GetY(ring, i)));
            path.addPolygon(screen);
            path.closeSubpath();
        }
        painter.fillPath(path, fill);
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return image;
}

// Pixels where the rendered image shows the fill colour but the reference
// has no coverage, or the other way round (half coverage is the border).
int mismatchedPixels(const QImage& rendered, const QImage& reference, const QColor& fill)
{
    const QImage image = rendered.convertToFormat(QImage::Format_ARGB32);
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const bool filled = qAlpha(p) > 200 && std::abs(qRed(p) - fill.red()) < 40
                && std::abs(qGreen(p) - fill.green()) < 40 && std::abs(qBlue(p) - fill.blue()) < 40;
            const int coverage = qAlpha(reference.pixel(x, y));
            if ((filled && coverage < 32) || (!filled && coverage > 224))
                ++mismatches;
        }
    }
    return mismatches;
}

class GisViewerFeatureSourceLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        viewer.resize(160, 160);
    }

    // Loads the file and shows 0..80 x 0..80 (2 pixels per unit).
    void load(const QString& path)
    {
        ASSERT_FALSE(path.isEmpty()) << CPLGetLastErrorMsg();
        QString error;
        ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
        viewer.setViewExtent(GisExtent(0, 0, 80, 80));
    }

    RenderContext context(bool metrics = false)
    {
        RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
        if (metrics)
            c.metrics = viewer.createRenderMetrics(c);
        return c;
    }

    bool drawPass(Rendering::IRenderBackend& backend, const RenderContext& c)
    {
        return Access::drawFeatureSourceLayer(viewer, backend, c.layers.front(), 0, c);
    }

    QImage render(const RenderContext& c)
    {
        QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        Rendering::QtPainterRenderBackend painter;
        EXPECT_TRUE(painter.begin(image));
        EXPECT_TRUE(drawPass(painter, c));
        painter.end();
        return image;
    }

    // A newer render starts when the first polygon part reaches the back end.
    void supersedeAtFirstPart(RecordingRenderBackend& backend)
    {
        backend.onCall = [this, advanced = false](const QString& call) mutable {
            if (!advanced && call.startsWith(QLatin1String("addPolygonBatchPart"))) {
                advanced = true;
                Access::advanceGeneration(viewer);
            }
        };
    }

    QTemporaryDir dir;
    GisViewer viewer;
};

TEST_F(GisViewerFeatureSourceLayerTest, HoleStaysEmptyUnderASemiTransparentFill)
{
    const QString holed = QStringLiteral(
        R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[10,10],[70,10],[70,70],[10,70],[10,10]],[[30,30],[50,30],[50,50],[30,50],[30,30]]]}})");
    load(writeVector(dir, QStringLiteral("holed.gpkg"), {holed}));
    auto& style = viewer.layerAt(0)->style();
    style.setFillColor(QStringLiteral("#ff0000"));
    style.setFillOpacity(128);
    style.setLineWidth(0.0f);
    const RenderContext c = context();
    ASSERT_EQ(c.layers.size(), 1);
    ASSERT_TRUE(c.layers.front().featureSource);
    const QImage image = render(c);
    // View y grows upwards: map (40, 40) is pixel (80, 80); (20, 20) is (40, 120).
    EXPECT_EQ(image.pixel(80, 80), qRgb(255, 255, 255));
    const QColor ring = image.pixelColor(40, 120);
    EXPECT_NEAR(ring.red(), 255, 1);
    EXPECT_NEAR(ring.green(), 127, 2);
    EXPECT_NEAR(ring.blue(), 127, 2);

    ClipRecordingBackend recording;
    EXPECT_TRUE(drawPass(recording, c));
    EXPECT_EQ(recording.count(QStringLiteral("addPolygonBatchRings:2")), 1);
    EXPECT_EQ(recording.saveDepth, 0);
}

TEST_F(GisViewerFeatureSourceLayerTest, ATileTakesOnlyThePartsOfAMultiPartFeatureItReaches)
{
    // One feature with a part in each corner of the view: a tile over the
    // lower left corner gets that part only, in the pass of every part kind.
    const auto corners = [](const char* type, const char* ring) {
        QStringList parts;
        for (const QPointF& at : {QPointF(5, 5), QPointF(65, 5), QPointF(5, 65), QPointF(65, 65)}) {
            QString part = QString::fromLatin1(ring);
            for (const double d : {0.0, 10.0})
                part.replace(QStringLiteral("x%1").arg(d), QString::number(at.x() + d))
                    .replace(QStringLiteral("y%1").arg(d), QString::number(at.y() + d));
            parts.append(part);
        }
        return QStringLiteral(R"({"type":"Feature","properties":{},"geometry":{"type":"%1","coordinates":[%2]}})")
            .arg(QString::fromLatin1(type), parts.join(QLatin1Char(',')));
    };
    const struct {
        const char* name;
        QString feature;
    } cases[] = {
        {"polygons", corners("MultiPolygon", "[[[x0,y0],[x10,y0],[x10,y10],[x0,y10],[x0,y0]]]")},
        {"lines", corners("MultiLineString", "[[x0,y0],[x10,y0],[x10,y10]]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GisViewer local;
        local.resize(160, 160);
        QString error;
        const QString path = writeVector(dir, QString::fromLatin1(c.name) + QStringLiteral(".gpkg"), {c.feature});
        ASSERT_TRUE(local.addLayerFromPath(path, &error)) << error.toStdString();
        local.setViewExtent(GisExtent(0, 0, 80, 80));
        RenderContext tile = local.createRenderContext(local.renderGeneration());
        tile.queryExtent = GisExtent(0, 0, 20, 20);
        ClipRecordingBackend backend;
        EXPECT_TRUE(Access::drawFeatureSourceLayer(local, backend, tile.layers.front(), 0, tile));
        QList<QPolygonF> drawn = backend.polylines;
        for (const QList<QPolygonF>& batch : std::as_const(backend.polygonBatches))
            drawn.append(batch);
        ASSERT_EQ(drawn.size(), 1) << backend.calls.join(QLatin1Char(' ')).toStdString();
        // View y grows upwards: map (5..15, 5..15) is pixels 10..30 x 130..150.
        EXPECT_TRUE(QRectF(9, 129, 22, 22).contains(drawn.front().boundingRect()));
    }
}

TEST_F(GisViewerFeatureSourceLayerTest, The513thPartFlushesTheBatchOf512)
{
    QStringList features;
    for (int i = 0; i < 513; ++i)
        features.append(squareFeature((i % 30) * 2.5, (i / 30) * 2.5 + 1, 1.0));
    load(writeVector(dir, QStringLiteral("squares.gpkg"), features));
    ClipRecordingBackend backend;
    const RenderContext c = context(true);
    EXPECT_TRUE(drawPass(backend, c));
    ASSERT_EQ(backend.polygonBatches.size(), 2);
    EXPECT_EQ(backend.polygonBatches[0].size(), 512);
    EXPECT_EQ(backend.polygonBatches[1].size(), 1);
    EXPECT_EQ(backend.saveDepth, 0);
    ASSERT_EQ(backend.clips.size(), 1);
    EXPECT_EQ(backend.clips.front(), QRect(0, 0, 160, 160).adjusted(-1000, -1000, 1000, 1000));
    EXPECT_EQ(c.metrics->featureCount, 513);
    EXPECT_EQ(c.metrics->drawnFeatureCount, 513);
}

TEST_F(GisViewerFeatureSourceLayerTest, TinyThresholdIsOneAndAHalfPixels)
{
    // 0.75 units are 1.5 pixels: one point at the centre; 0.8 units are read.
    for (const double size : {0.75, 0.8}) {
        GisViewer local;
        local.resize(160, 160);
        const QString path = writeVector(dir, QStringLiteral("tiny%1.gpkg").arg(size * 100), {squareFeature(40, 40, size)});
        QString error;
        ASSERT_TRUE(local.addLayerFromPath(path, &error)) << error.toStdString();
        local.setViewExtent(GisExtent(0, 0, 80, 80));
        local.layerAt(0)->style().setLineWidth(0.0f);
        RenderContext c = local.createRenderContext(local.renderGeneration());
        ClipRecordingBackend backend;
        EXPECT_TRUE(Access::drawFeatureSourceLayer(local, backend, c.layers.front(), 0, c));
        int visiblePointDraws = 0;
        for (const QPen& pen : backend.pointPens)
            visiblePointDraws += pen.style() != Qt::NoPen ? 1 : 0;
        if (size == 0.75) {
            EXPECT_EQ(visiblePointDraws, 1);
            EXPECT_EQ(backend.count(QStringLiteral("beginPolygonBatch")), 0);
            ASSERT_EQ(backend.points.size(), 1);
            EXPECT_NEAR(backend.points.front().x(), 80.75, 1e-6);
        } else {
            EXPECT_EQ(visiblePointDraws, 0) << backend.calls.join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST_F(GisViewerFeatureSourceLayerTest, NonGdalSourceReturnsFalseWithTheBackEndUntouched)
{
    auto layer = memoryLayer(Core::Shapes::GisShapeType::Polygon);
    auto source = std::make_shared<PlainSource>();
    viewer.setViewExtent(GisExtent(0, 0, 80, 80));
    RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    const LayerEntry entry{layer.get(), source};
    ClipRecordingBackend backend;
    EXPECT_FALSE(Access::drawFeatureSourceLayer(viewer, backend, entry, 0, c));
    EXPECT_EQ(source->queries, 1);
    EXPECT_TRUE(backend.calls.isEmpty());
}

TEST_F(GisViewerFeatureSourceLayerTest, CancellationIsTestedEvery64Candidates)
{
    QStringList features;
    for (int i = 0; i < 200; ++i)
        features.append(squareFeature((i % 30) * 2.5, (i / 30) * 2.5 + 1, 1.0));
    load(writeVector(dir, QStringLiteral("cancel.gpkg"), features));

    // Superseded before the pass: the first candidate is tested.
    {
        const RenderContext c = context(true);
        Access::advanceGeneration(viewer);
        ClipRecordingBackend backend;
        EXPECT_TRUE(drawPass(backend, c));
        EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchPart")), 0);
        EXPECT_EQ(backend.count(QStringLiteral("discardPolygonBatch")), 1);
        EXPECT_EQ(backend.saveDepth, 0);
        EXPECT_EQ(c.metrics->featureCount, 0);
    }
    // Superseded at the first part: records 1..64 are drawn, the test at 64 stops.
    {
        const RenderContext c = context(true);
        ClipRecordingBackend backend;
        supersedeAtFirstPart(backend);
        EXPECT_TRUE(drawPass(backend, c));
        EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchPart")), 64);
        EXPECT_EQ(backend.count(QStringLiteral("endPolygonBatch")), 0);
        EXPECT_EQ(backend.saveDepth, 0);
        EXPECT_EQ(c.metrics->featureCount, 0);
    }
}

TEST_F(GisViewerFeatureSourceLayerTest, CancellationAfterTheLastChunkDrawsNothingOfTheFinalFlush)
{
    QStringList features;
    for (int i = 0; i < 10; ++i)
        features.append(squareFeature(i * 5.0, 10, 2.0));
    load(writeVector(dir, QStringLiteral("late.gpkg"), features));
    const RenderContext c = context(true);
    ClipRecordingBackend backend;
    supersedeAtFirstPart(backend);
    EXPECT_TRUE(drawPass(backend, c));
    EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchPart")), 10);
    EXPECT_EQ(backend.count(QStringLiteral("endPolygonBatch")), 0);
    EXPECT_EQ(backend.count(QStringLiteral("discardPolygonBatch")), 1);
    EXPECT_EQ(backend.calls.last(), QStringLiteral("restore"));
    EXPECT_EQ(backend.saveDepth, 0);
    EXPECT_EQ(c.metrics->featureCount, 0);
}

TEST_F(GisViewerFeatureSourceLayerTest, SkiaCpuClipsTightlyAndFillsCoveringRectangles)
{
    load(writeVector(dir, QStringLiteral("cover.gpkg"), {squareFeature(-20, -20, 120)}));
    const RenderContext c = context();
    ClipRecordingBackend backend;
    backend.backendKind = RenderBackendKind::SkiaCpu;
    EXPECT_TRUE(drawPass(backend, c));
    ASSERT_EQ(backend.clips.size(), 1);
    EXPECT_EQ(backend.clips.front(), QRect(-8, -8, 176, 176));
    ASSERT_EQ(backend.rects.size(), 1);
    EXPECT_EQ(backend.rects.front(), QRectF(-8, -8, 176, 176));
    EXPECT_EQ(backend.count(QStringLiteral("beginPolygonBatch")), 0);
    EXPECT_EQ(backend.saveDepth, 0);
}

TEST_F(GisViewerFeatureSourceLayerTest, CategorizedSubPixelPolygonsShowTheirColours)
{
    QStringList features;
    for (int i = 0; i < 5000; ++i) {
        const double x = (i % 100) * 0.8;
        const double y = (i / 100) * 0.8 + 20;
        features.append(squareFeature(x, y, 0.3, i % 2 ? QStringLiteral("b") : QStringLiteral("a")));
    }
    load(writeVector(dir, QStringLiteral("tiny.gpkg"), features));
    auto renderer = std::make_unique<Core::Symbology::GisCategorizedSymbolRenderer>(QStringLiteral("kind"));
    Core::Layers::GisLayerStyle red;
    red.setFillColor(QStringLiteral("#ff0000"));
    red.setLineColor(QStringLiteral("#ff0000"));
    red.setLineWidth(1.0f);
    Core::Layers::GisLayerStyle blue = red;
    blue.setFillColor(QStringLiteral("#0000ff"));
    blue.setLineWidth(0.0f);
    renderer->addClass({QStringLiteral("a"), red, QString(), true});
    renderer->addClass({QStringLiteral("b"), blue, QString(), true});
    viewer.layerAt(0)->setSymbolRenderer(std::move(renderer));
    const QImage image = render(context());
    int reds = 0;
    int blues = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            reds += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 ? 1 : 0;
            blues += qBlue(p) > 200 && qGreen(p) < 60 && qRed(p) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(reds, 100);
    EXPECT_GT(blues, 100);
}

TEST_F(GisViewerFeatureSourceLayerTest, DeletedProviderRowsAreNeitherCountedNorDrawn)
{
    QStringList features;
    for (int i = 0; i < 200; ++i)
        features.append(squareFeature((i % 30) * 2.5, (i / 30) * 2.5 + 1, 1.0));
    load(writeVector(dir, QStringLiteral("deleted.gpkg"), features));
    auto* gdal = dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector*>(viewer.layerAt(0));
    ASSERT_NE(gdal, nullptr);
    ASSERT_TRUE(gdal->beginEdit());
    // Every second row (feature ids 2, 4, ... are rows 1, 3, ...).
    for (int id = 2; id <= 200; id += 2)
        ASSERT_TRUE(gdal->deleteProviderFeatureEdit(id)) << id;
    ASSERT_TRUE(gdal->isProviderRowDeleted(1));
    ASSERT_FALSE(gdal->isProviderRowDeleted(0));

    {
        const RenderContext c = context(true);
        ClipRecordingBackend backend;
        EXPECT_TRUE(drawPass(backend, c));
        EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchPart")), 100);
        EXPECT_EQ(c.metrics->featureCount, 100);
        EXPECT_EQ(c.metrics->drawnFeatureCount, 100);
        EXPECT_EQ(backend.saveDepth, 0);
    }
    // Deleted rows do not advance the candidate count: the test at 64 still
    // comes after 64 drawn records, not after 32.
    {
        const RenderContext c = context(true);
        ClipRecordingBackend backend;
        supersedeAtFirstPart(backend);
        EXPECT_TRUE(drawPass(backend, c));
        EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchPart")), 64);
        EXPECT_EQ(backend.saveDepth, 0);
    }
    // The drawn image leaves the deleted squares empty: row 0 at map (0..1, 1..2),
    // row 1 at (2.5..3.5, 1..2).
    QString error;
    const QImage image = viewer.renderToImage(QSize(160, 160), GisExtent(0, 0, 80, 80), &error)
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_NE(image.pixel(1, 157), image.pixel(6, 157));
    EXPECT_EQ(image.pixelColor(6, 157), image.pixelColor(150, 20));
}

TEST_F(GisViewerFeatureSourceLayerTest, MovedProviderRowsAreDrawnAtTheirNewPlaceOnly)
{
    // Square 0 is stored in the view and moved out of it; square 1 is stored
    // outside the view (so the query never returns it) and moved into it.
    load(writeVector(dir, QStringLiteral("moved.gpkg"), {squareFeature(10, 10, 10), squareFeature(100, 10, 10)}));
    auto* gdal = dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector*>(viewer.layerAt(0));
    ASSERT_NE(gdal, nullptr);
    const auto square = [](double x, double y) {
        auto polygon = std::make_unique<Core::Shapes::GisShapePolygon>();
        polygon->parts().append({GisShapePoint(x, y), GisShapePoint(x + 10, y), GisShapePoint(x + 10, y + 10),
                                 GisShapePoint(x, y + 10), GisShapePoint(x, y)});
        return polygon;
    };
    ASSERT_TRUE(gdal->beginEdit());
    ASSERT_TRUE(gdal->setProviderFeatureGeometryEdit(1, square(200, 200)));
    ASSERT_TRUE(gdal->setProviderFeatureGeometryEdit(2, square(50, 50)));
    QString error;
    const QImage image = viewer.renderToImage(QSize(160, 160), GisExtent(0, 0, 80, 80), &error)
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    const QRgb background = image.pixel(150, 150);
    // Map (15, 15) is pixel (30, 130); map (55, 55) is pixel (110, 50).
    EXPECT_EQ(image.pixel(30, 130), background);
    EXPECT_NE(image.pixel(110, 50), background);
}

TEST_F(GisViewerFeatureSourceLayerTest, RenderToImageMatchesAPainterReference)
{
    const QStringList features{
        QStringLiteral(
            R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[5,5],[45,5],[45,45],[5,45],[5,5]],[[15,15],[35,15],[35,35],[15,35],[15,15]]]}})"),
        QStringLiteral(
            R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[50,10],[75,30],[55,70],[50,10]]]}})"),
        squareFeature(10, 55, 12.5),
    };
    const QString path = writeVector(dir, QStringLiteral("reference.gpkg"), features);
    load(path);
    const QColor fill(0x33, 0x66, 0xcc);
    auto& style = viewer.layerAt(0)->style();
    style.setFillColor(fill.name());
    style.setFillOpacity(255);
    style.setLineWidth(0.0f);
    QString error;
    const QImage image = viewer.renderToImage(QSize(160, 160), GisExtent(0, 0, 80, 80), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    const QImage reference = referenceImage(path, QSize(160, 160), fill, [](double x, double y) {
        return QPointF(x * 2.0, (80.0 - y) * 2.0);
    });
    ASSERT_FALSE(reference.isNull());
    EXPECT_LT(mismatchedPixels(image, reference, fill), 160 * 160 / 100);
    // Hole centre (25, 25) is empty, the ring (10, 10) and the triangle are filled.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(argb.pixelColor(50, 110), fill);
    EXPECT_EQ(argb.pixelColor(20, 140), fill);
    EXPECT_EQ(argb.pixelColor(114, 100), fill);
}

TEST_F(GisViewerFeatureSourceLayerTest, Epsg4326LayerInAMercatorViewMatchesProjPoints)
{
    // Latitudes up to 70 degrees: a layer drawn unprojected or with the wrong
    // axis order lands far from the PROJ positions.
    const QStringList features{
        squareFeature(-20, 10, 30),
        squareFeature(20, 45, 20),
        QStringLiteral(
            R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[-30,50],[0,50],[-15,70],[-30,50]]]}})"),
    };
    const QString path = writeVector(dir, QStringLiteral("wgs84.gpkg"), features);
    // The first layer gives the viewer its system, so the view is set after it.
    load(path);
    viewer.setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857));
    ASSERT_EQ(viewer.layerAt(0)->coordinateSystem()->epsgCode(), 4326);
    const QColor fill(0xcc, 0x33, 0x33);
    auto& style = viewer.layerAt(0)->style();
    style.setFillColor(fill.name());
    style.setFillOpacity(255);
    style.setLineWidth(0.0f);

    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH mercator = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRImportFromEPSG(mercator, 3857);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(mercator, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(wgs84, mercator);
    ASSERT_NE(transform, nullptr);
    const double half = 6000000.0;
    const GisExtent extent(-half, 0.0, half, 2 * half);
    const double scale = 200.0 / (2 * half);
    QString error;
    const QImage image = viewer.renderToImage(QSize(200, 200), extent, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    const QImage reference = referenceImage(path, QSize(200, 200), fill, [&](double lon, double lat) {
        double x = lon;
        double y = lat;
        OCTTransform(transform, 1, &x, &y, nullptr);
        return QPointF((x - extent.xMin()) * scale, (extent.yMax() - y) * scale);
    });
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(wgs84);
    OSRDestroySpatialReference(mercator);
    ASSERT_FALSE(reference.isNull());
    int covered = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            covered += qAlpha(reference.pixel(x, y)) > 224 ? 1 : 0;
    ASSERT_GT(covered, 2000);
    EXPECT_LT(mismatchedPixels(image, reference, fill), 200 * 200 / 100);
}

TEST_F(GisViewerFeatureSourceLayerTest, DenseStrokeLeavesNineByNineUnstrokedAndStrokesTenByThree)
{
    // The policy needs 10000 records: 9998 sub-pixel squares (provider points)
    // plus a 9x9 px square and a 10x3 px rectangle (2 px per unit).
    QStringList features{
        squareFeature(10, 10, 4.5),
        QStringLiteral(
            R"({"type":"Feature","properties":{"kind":"a"},"geometry":{"type":"Polygon","coordinates":[[[30,10],[35,10],[35,11.5],[30,11.5],[30,10]]]}})"),
    };
    for (int i = 0; i < 9998; ++i)
        features.append(squareFeature((i % 100) * 0.4, (i / 100) * 0.4 + 40, 0.2));
    load(writeVector(dir, QStringLiteral("dense.gpkg"), features));
    viewer.layerAt(0)->style().setLineWidth(1.0f);
    const RenderContext c = context();
    ClipRecordingBackend backend;
    backend.backendKind = RenderBackendKind::SkiaCpu;
    EXPECT_TRUE(drawPass(backend, c));
    ASSERT_EQ(backend.polygonBatches.size(), 2) << backend.calls.mid(0, 20).join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(backend.batchPens.size(), 2);
    ASSERT_EQ(backend.polygonBatches[0].size(), 1);
    EXPECT_EQ(backend.polygonBatches[0].front().boundingRect().size(), QSizeF(9, 9));
    EXPECT_EQ(backend.batchPens[0].style(), Qt::NoPen);
    ASSERT_EQ(backend.polygonBatches[1].size(), 1);
    EXPECT_EQ(backend.polygonBatches[1].front().boundingRect().size(), QSizeF(10, 3));
    EXPECT_NE(backend.batchPens[1].style(), Qt::NoPen);
    EXPECT_EQ(backend.saveDepth, 0);
}

TEST_F(GisViewerFeatureSourceLayerTest, PolylineBatchFlushesAt8192Lines)
{
    QStringList features;
    for (int i = 0; i < 8193; ++i) {
        const double x = (i % 90) * 0.8 + 1;
        const double y = (i / 90) * 0.8 + 1;
        features.append(QStringLiteral(
                            R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[%1,%2],[%3,%2]]}})")
                            .arg(x)
                            .arg(y)
                            .arg(x + 0.5));
    }
    load(writeVector(dir, QStringLiteral("lines.gpkg"), features));
    const RenderContext c = context(true);
    ClipRecordingBackend backend;
    EXPECT_TRUE(drawPass(backend, c));
    EXPECT_EQ(backend.count(QStringLiteral("drawPolylines")), 2);
    EXPECT_EQ(backend.count(QStringLiteral("drawPolylines:8192")), 1);
    EXPECT_EQ(backend.calls.count(QStringLiteral("drawPolylines:1")), 1);
    EXPECT_EQ(backend.polylines.size(), 8193);
    EXPECT_EQ(c.metrics->drawnFeatureCount, 8193);
    EXPECT_EQ(backend.saveDepth, 0);
}

TEST_F(GisViewerFeatureSourceLayerTest, LabelsOnKeepThePolygonsAndDrawTheirText)
{
    // Large squares keep their labels far from the fill edges.
    const QStringList features{squareFeature(5, 5, 30, QStringLiteral("West")),
                               squareFeature(45, 45, 30, QStringLiteral("East"))};
    const QString path = writeVector(dir, QStringLiteral("labelled.gpkg"), features);
    load(path);
    const QColor fill(0x33, 0x99, 0x33);
    auto& style = viewer.layerAt(0)->style();
    style.setFillColor(fill.name());
    style.setFillOpacity(255);
    style.setLineWidth(0.0f);
    QString error;
    const QImage plain = viewer.renderToImage(QSize(160, 160), GisExtent(0, 0, 80, 80), &error)
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(plain.isNull()) << error.toStdString();
    style.setShowLabels(true);
    style.setLabelField(QStringLiteral("kind"));
    style.setLabelFontFamily(QStringLiteral("DejaVu Sans"));
    style.setLabelFontSize(10.0f);
    const QImage labelled = viewer.renderToImage(QSize(160, 160), GisExtent(0, 0, 80, 80), &error)
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(labelled.isNull()) << error.toStdString();
    const QImage reference = referenceImage(path, QSize(160, 160), fill, [](double x, double y) {
        return QPointF(x * 2.0, (80.0 - y) * 2.0);
    });
    EXPECT_LT(mismatchedPixels(plain, reference, fill), 160 * 160 / 100);
    // The text changes pixels only inside each square, near its centre
    // (map (20, 20) and (60, 60) are pixels (40, 120) and (120, 40)).
    int inWest = 0;
    int inEast = 0;
    int elsewhere = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) {
            if (plain.pixel(x, y) == labelled.pixel(x, y))
                continue;
            if (std::abs(x - 40) < 30 && std::abs(y - 120) < 20)
                ++inWest;
            else if (std::abs(x - 120) < 30 && std::abs(y - 40) < 20)
                ++inEast;
            else
                ++elsewhere;
        }
    }
    EXPECT_GT(inWest, 10);
    EXPECT_GT(inEast, 10);
    EXPECT_EQ(elsewhere, 0);
    // The fill corners are untouched by the labels.
    EXPECT_EQ(labelled.pixelColor(14, 146), fill);
    EXPECT_EQ(labelled.pixelColor(146, 14), fill);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
