// The layer dispatch and the queried vector path of the viewer, observed
// through a recording back end: batch splitting, flush order, collapsed
// rings, fill-only batches, cancellation and the metrics merge.
#include "DrawTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/RenderMetrics.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapeType;
using Rendering::RenderBackendKind;
using Rendering::RenderContext;

// A source that is open but not one the feature-source drawing reads.
class OpenFeatureSource : public FeatureSources::GisFeatureSource {
public:
    bool open() override { return true; }
    bool isOpen() const override { return true; }
    QString path() const override { return QStringLiteral("memory"); }
    GisShapeType shapeType() const override { return GisShapeType::Polygon; }
    GisExtent extent() const override { return GisExtent(0, 0, 100, 100); }
    int featureCount() const override { return 0; }
    using GisFeatureSource::query;
    QList<int> query(const GisExtent&) const override { return {}; }
};

class SmallRaster : public Core::Layers::GisLayerRaster {
public:
    const QImage& image() const override { return m_image; }
    GisExtent extent() const override { return GisExtent(0, 0, 100, 100); }
    void open() override { }
    void close() override { }

private:
    QImage m_image{4, 4, QImage::Format_ARGB32};
};

class GisViewerDrawLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(200, 200);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
        layer = memoryLayer(GisShapeType::Polygon);
    }

    RenderContext context(bool withMetrics = false)
    {
        RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
        c.layers = {LayerEntry{layer.get(), nullptr}};
        if (withMetrics)
            c.metrics = viewer.createRenderMetrics(c);
        return c;
    }

    void draw(RecordingRenderBackend& backend, const RenderContext& c)
    {
        Access::drawLayer(viewer, backend, LayerEntry{layer.get(), nullptr}, 0, c);
    }

    // A 2x2 map-unit square (4x4 pixels) at column i of a 40-wide grid.
    void addSmallSquares(int count, double size = 2.0)
    {
        for (int i = 0; i < count; ++i) {
            const double x = (i % 40) * 2.5;
            const double y = (i / 40) % 40 * 2.5;
            layer->addShape(polygonOf({rectRing(x, y, x + size, y + size)}));
        }
    }

    GisViewer viewer;
    std::unique_ptr<GisLayerVector> layer;
};

TEST_F(GisViewerDrawLayerTest, The513thRingOpensANewBatch)
{
    addSmallSquares(513);
    RecordingRenderBackend backend;
    draw(backend, context());
    ASSERT_EQ(backend.polygonBatches.size(), 2);
    EXPECT_EQ(backend.polygonBatches[0].size(), 512);
    EXPECT_EQ(backend.polygonBatches[1].size(), 1);
    EXPECT_EQ(backend.count(QStringLiteral("beginPolygonBatch")), 2);
    EXPECT_EQ(backend.count(QStringLiteral("endPolygonBatch")), 2);
    EXPECT_EQ(backend.saveDepth, 0);
}

TEST_F(GisViewerDrawLayerTest, VertexLimitSplitsBatches)
{
    addSmallSquares(4);
    RecordingRenderBackend backend;
    backend.maxVertices = 10; // two rings of 5 points each
    draw(backend, context());
    ASSERT_EQ(backend.polygonBatches.size(), 2);
    EXPECT_EQ(backend.polygonBatches[0].size(), 2);
    EXPECT_EQ(backend.polygonBatches[1].size(), 2);
}

TEST_F(GisViewerDrawLayerTest, PointAmongPolygonsFlushesTheBatchFirst)
{
    layer = memoryLayer(GisShapeType::None);
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    layer->addShape(polygonOf({rectRing(30, 10, 40, 20)}));
    layer->addShape(std::make_unique<GisShapePoint>(50, 50));
    layer->addShape(polygonOf({rectRing(60, 10, 70, 20)}));
    RecordingRenderBackend backend;
    draw(backend, context());
    const QStringList expected = {QStringLiteral("beginPolygonBatch"), QStringLiteral("addPolygonBatchPart:5"),
                                  QStringLiteral("addPolygonBatchPart:5"), QStringLiteral("endPolygonBatch"),
                                  QStringLiteral("drawEllipse"), QStringLiteral("beginPolygonBatch"),
                                  QStringLiteral("addPolygonBatchPart:5"), QStringLiteral("endPolygonBatch")};
    EXPECT_EQ(backend.calls, expected);
}

TEST_F(GisViewerDrawLayerTest, CollapsedRingsBecomeLineAndPointAtTheNextFlush)
{
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    // A sliver 40 map units long: two screen points.
    layer->addShape(polygonOf({{GisShapePoint(30, 30), GisShapePoint(70, 30), GisShapePoint(70, 30.0001),
                                GisShapePoint(30, 30)}}));
    // A tenth of a unit: one screen point.
    layer->addShape(polygonOf({rectRing(80, 80, 80.1, 80.1)}));
    RecordingRenderBackend backend;
    draw(backend, context(true));
    const QStringList expected = {QStringLiteral("beginPolygonBatch"), QStringLiteral("addPolygonBatchPart:5"),
                                  QStringLiteral("endPolygonBatch"), QStringLiteral("drawPolylines:1"),
                                  QStringLiteral("drawPoints:1")};
    EXPECT_EQ(backend.calls, expected);
    ASSERT_EQ(backend.polylines.size(), 1);
    EXPECT_EQ(backend.polylines.front().size(), 2);
}

TEST_F(GisViewerDrawLayerTest, HoledPolygonIsOnePartWithAllItsRingVertices)
{
    // Three polygons of two rings (5 + 5 points): one part each.
    for (int i = 0; i < 3; ++i) {
        const double x = i * 30.0;
        layer->addShape(polygonOf({rectRing(x, 0, x + 20, 20), rectRing(x + 5, 5, x + 10, 10)}));
    }
    RecordingRenderBackend backend;
    backend.maxParts = 2;
    draw(backend, context());
    EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchRings:2")), 3);
    ASSERT_EQ(backend.polygonBatches.size(), 2);
    EXPECT_EQ(backend.polygonBatches[0].size(), 4); // two polygons of two rings
    EXPECT_EQ(backend.polygonBatches[1].size(), 2);

    RecordingRenderBackend tight;
    tight.maxVertices = 19; // one holed polygon holds 20 ring points (closing points included)
    layer = memoryLayer(GisShapeType::Polygon);
    for (int i = 0; i < 2; ++i) {
        const double x = i * 30.0;
        layer->addShape(polygonOf({rectRing(x, 0, x + 20, 20), rectRing(x + 5, 5, x + 10, 10)}));
    }
    draw(tight, context());
    EXPECT_EQ(tight.polygonBatches.size(), 2);
}

struct FillOnlyCase {
    RenderBackendKind kind;
    int smallCount;
    bool expectFillOnly;
};

class GisViewerFillOnlyTest : public GisViewerDrawLayerTest, public ::testing::WithParamInterface<FillOnlyCase> { };

TEST_P(GisViewerFillOnlyTest, SmallPolygonsOfDenseLayersAreOnlyFilled)
{
    const FillOnlyCase c = GetParam();
    addSmallSquares(c.smallCount / 2);
    layer->addShape(polygonOf({rectRing(0, 0, 90, 90)})); // 180 px: always outlined
    addSmallSquares(c.smallCount - c.smallCount / 2);
    RecordingRenderBackend backend;
    backend.backendKind = c.kind;
    draw(backend, context());
    ASSERT_EQ(backend.polygonBatches.size(), backend.batchPens.size());
    int fillOnlyParts = 0;
    bool bigOutlined = false;
    for (int b = 0; b < backend.polygonBatches.size(); ++b) {
        const bool noPen = backend.batchPens[b].style() == Qt::NoPen;
        for (const QPolygonF& part : backend.polygonBatches[b]) {
            const QRectF r = part.boundingRect();
            if (std::max(r.width(), r.height()) > 9.0) {
                EXPECT_FALSE(noPen);
                bigOutlined = !noPen;
            } else if (noPen) {
                ++fillOnlyParts;
            }
        }
    }
    EXPECT_TRUE(bigOutlined);
    EXPECT_EQ(fillOnlyParts, c.expectFillOnly ? c.smallCount : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GisViewerFillOnlyTest,
                         ::testing::Values(FillOnlyCase{RenderBackendKind::SkiaCpu, 9999, true},
                                           FillOnlyCase{RenderBackendKind::SkiaCpu, 9998, false},
                                           FillOnlyCase{RenderBackendKind::QtPainter, 9999, false}));

TEST_F(GisViewerDrawLayerTest, LineWidthZeroTurnsFillOnlyModeOff)
{
    addSmallSquares(10000);
    layer->style().setLineWidth(0.0f);
    RecordingRenderBackend backend;
    backend.backendKind = RenderBackendKind::SkiaCpu;
    draw(backend, context());
    // NoPen everywhere, but every batch came from the outlined branch: one
    // batch per 512 parts, never split by the outline flag.
    EXPECT_EQ(backend.polygonBatches.size(), (10000 + 511) / 512);
}

TEST_F(GisViewerDrawLayerTest, CancellationDiscardsTheOpenBatchAndLeavesMetricsAlone)
{
    addSmallSquares(20);
    RecordingRenderBackend backend;
    int parts = 0;
    backend.onCall = [&](const QString& call) {
        if (call.startsWith(QStringLiteral("addPolygonBatchPart")) && ++parts == 3)
            Access::advanceGeneration(viewer);
    };
    const RenderContext c = context(true);
    draw(backend, c);
    EXPECT_EQ(parts, 3);
    EXPECT_EQ(backend.calls.last(), QStringLiteral("discardPolygonBatch"));
    EXPECT_EQ(backend.count(QStringLiteral("endPolygonBatch")), 0);
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->featureCount, 0);
    EXPECT_EQ(c.metrics->layers[0].drawCallCount, 0);
    EXPECT_EQ(c.metrics->layers[0].elapsedMs, 0);
}

TEST_F(GisViewerDrawLayerTest, MetricsCountVisitedDrawnAndSkipped)
{
    addSmallSquares(3);
    // A polygon whose only ring is too short to draw: visited and skipped.
    layer->addShape(polygonOf({{GisShapePoint(50, 50), GisShapePoint(52, 52)}}));
    const RenderContext c = context(true);
    RecordingRenderBackend backend;
    draw(backend, c);
    draw(backend, c);
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->featureCount, 8);
    EXPECT_EQ(c.metrics->drawnFeatureCount, 6);
    EXPECT_EQ(c.metrics->skippedFeatureCount, 2);
    EXPECT_EQ(c.metrics->layers[0].featureCount, 8);
    EXPECT_EQ(c.metrics->layers[0].drawnCount, 6);
    EXPECT_EQ(c.metrics->layers[0].skippedCount, 2);
    EXPECT_EQ(c.metrics->layers[0].drawCallCount, 2);
}

TEST_F(GisViewerDrawLayerTest, MetricsWithoutAPerLayerRecordOnlyGrowTheTotals)
{
    addSmallSquares(2);
    const RenderContext c = context(true);
    RecordingRenderBackend backend;
    Access::drawLayer(viewer, backend, LayerEntry{layer.get(), nullptr}, 5, c);
    Access::drawLayer(viewer, backend, LayerEntry{layer.get(), nullptr}, -1, c);
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->featureCount, 2);
    EXPECT_EQ(c.metrics->layers[0].drawCallCount, 0);
}

TEST_F(GisViewerDrawLayerTest, AQueryWithoutShapesStillCountsOneCall)
{
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    layer->addShape(polygonOf({rectRing(80, 80, 90, 90)}));
    viewer.setViewExtent(GisExtent(40, 40, 60, 60)); // inside the layer's extent, no shape there
    const RenderContext c = context(true);
    RecordingRenderBackend backend;
    draw(backend, c);
    EXPECT_TRUE(backend.calls.isEmpty());
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layers[0].drawCallCount, 1);
    EXPECT_EQ(c.metrics->layers[0].featureCount, 0);
}

TEST_F(GisViewerDrawLayerTest, NothingIsDrawnNorCountedForHiddenOrEmptyQueries)
{
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"outside scale range", [&] { layer->setMinVisibleScale(1000.0); }},
        {"hidden", [&] { layer->setVisible(false); }},
        {"query extent disjoint", [&] { viewer.setViewExtent(GisExtent(500, 500, 600, 600)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
        c.prepare();
        const RenderContext ctx = context(true);
        RecordingRenderBackend backend;
        draw(backend, ctx);
        EXPECT_TRUE(backend.calls.isEmpty());
        std::lock_guard<std::mutex> lock(ctx.metrics->mutex);
        EXPECT_EQ(ctx.metrics->layers[0].drawCallCount, 0);
    }
}

TEST_F(GisViewerDrawLayerTest, NullLayersDrawNothingAndRasterLayersDrawTheirImage)
{
    RecordingRenderBackend backend;
    SmallRaster raster;
    Access::drawLayer(viewer, backend, LayerEntry{nullptr, nullptr}, 0, context());
    EXPECT_TRUE(backend.calls.isEmpty());
    Access::drawLayer(viewer, backend, LayerEntry{&raster, nullptr}, 0, context());
    EXPECT_EQ(backend.calls, (QStringList{QStringLiteral("save"), QStringLiteral("setSmoothImageTransform"),
                                          QStringLiteral("drawImage"), QStringLiteral("restore")}));
}

TEST_F(GisViewerDrawLayerTest, ALayerWhoseSourceDrawingDeclinesTakesTheQueriedPath)
{
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    RecordingRenderBackend backend;
    Access::drawLayer(viewer, backend, LayerEntry{layer.get(), std::make_shared<OpenFeatureSource>()}, 0,
                      context());
    EXPECT_EQ(backend.count(QStringLiteral("addPolygonBatchPart")), 1);
}

TEST_F(GisViewerDrawLayerTest, PerFeatureSymbologyDrawsShapesOneByOne)
{
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    layer->addShape(polygonOf({rectRing(30, 10, 40, 20)}));
    auto renderer = std::make_unique<Core::Symbology::GisCategorizedSymbolRenderer>(QStringLiteral("kind"));
    ASSERT_TRUE(renderer->usesFeatureAttributes());
    layer->setSymbolRenderer(std::move(renderer));
    RecordingRenderBackend backend;
    draw(backend, context());
    EXPECT_EQ(backend.count(QStringLiteral("beginPolygonBatch")), 0);
    EXPECT_EQ(backend.count(QStringLiteral("drawPolygons:1")), 2);
}

TEST_F(GisViewerDrawLayerTest, InMemoryShapesAreDrawnWithTheirOwnStyle)
{
    layer->addShape(polygonOf({rectRing(10, 10, 20, 20)}));
    layer->addShape(std::make_unique<GisShapePoint>(500, 500)); // outside the view: not counted
    RecordingRenderBackend backend;
    EXPECT_TRUE(Access::drawInMemory(viewer, backend, *layer, context()));
    EXPECT_EQ(backend.calls, QStringList({QStringLiteral("drawPolygons:1"), QStringLiteral("drawPolylines:0")}));

    auto empty = memoryLayer(GisShapeType::Polygon);
    RecordingRenderBackend none;
    EXPECT_FALSE(Access::drawInMemory(viewer, none, *empty, context()));
    EXPECT_TRUE(none.calls.isEmpty());
}

TEST_F(GisViewerDrawLayerTest, SymbolStyleWithoutRendererIsTheLayerStyle)
{
    layer->style().setFillColor(QStringLiteral("#010203"));
    const GisShapePoint point(1, 1);
    EXPECT_EQ(Access::symbolStyle(viewer, *layer, point, context()).fillColor(), QStringLiteral("#010203"));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
