// The feature-source layer pass over GeoPackages written by the test: batch
// splitting, tiny records, cancellation, the clip policy and pixels.
#include "DrawTestSupport.h"
#include "FeatureSourceTestSupport.h"
#include "GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"

#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"

#include <QTemporaryDir>

#include <cpl_error.h>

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

} // namespace
} // namespace Vantrel::Viewer::Tests
