// Layer-tile composition: per-layer tile images composed per tile.
#include "../draw/DrawTestSupport.h"
#include "../draw/FeatureSourceTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "../draw/RecordingRenderBackend.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderComposeResult.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerTileResult.h"
#include "viewer/render/RenderLayerTileScheduler.h"
#include "viewer/render/RenderLayerTileStatus.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderDiagnosticNames.h"
#include "viewer/render/RenderLayerPlanEntry.h"
#include "viewer/render/RenderPlanning.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cpl_error.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapeType;
using Rendering::RenderBackendKind;
using Rendering::RenderContext;
using Rendering::RenderLayerTilePlan;

std::unique_ptr<GisLayerVector> composePolygonLayer(const Ring& ring, const QString& fill)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->addShape(polygonOf({ring}));
    layer->style().setFillColor(fill);
    layer->style().setFillOpacity(255);
    layer->style().setLineColor(fill);
    layer->style().setLineWidth(1.0f);
    return layer;
}

// An in-memory polygon layer that may carry a file path and runs a hook
// whenever the drawing queries it.
class HookLayer : public GisLayerVector {
public:
    explicit HookLayer(const QString& path = QString()) : GisLayerVector(path)
    {
        setName(QStringLiteral("hook"));
        setShapeType(GisShapeType::Polygon);
        open();
        addShape(polygonOf({rectRing(2, 2, 8, 8)}));
        style().setFillColor(QStringLiteral("#00ff00"));
        style().setFillOpacity(255);
    }
    QList<Core::Shapes::GisShape*> query(const GisExtent& extent) override
    {
        ++queries;
        if (onQuery)
            onQuery();
        return GisLayerVector::query(extent);
    }
    std::atomic<int> queries{0};
    std::function<void()> onQuery;
};

// A layer whose query throws, as an allocation failure inside a driver would.
class ThrowingLayer : public HookLayer {
public:
    ThrowingLayer()
    {
        onQuery = [] { throw std::bad_alloc(); };
    }
};

// Names a remote PMTiles archive; this GDAL has no PMTiles driver, so only
// the path is real.
class RemotePmTilesSource : public FeatureSources::GisFeatureSource {
public:
    bool open() override { return true; }
    bool isOpen() const override { return true; }
    QString path() const override { return QStringLiteral("/VSICURL/https://tiles.example/base.PMTiles"); }
    GisShapeType shapeType() const override { return GisShapeType::Polygon; }
    GisExtent extent() const override { return GisExtent(0, 0, 10, 10); }
    int featureCount() const override { return 1; }
    using GisFeatureSource::query;
    QList<int> query(const GisExtent&) const override { return {}; }
};

// A raster layer that is never drawn here; only its kind matters.
class BlankRaster : public Core::Layers::GisLayerRaster {
public:
    const QImage& image() const override { return m_image; }
    GisExtent extent() const override { return GisExtent(0, 0, 10, 10); }
    void open() override {}
    void close() override {}

private:
    QImage m_image;
};

RenderLayerTilePlan planFor(const RenderContext& context, const QList<QRect>& tiles)
{
    QList<Rendering::RenderLayerPlanEntry> entries;
    for (int i = 0; i < context.layers.size(); ++i) {
        Rendering::RenderLayerPlanEntry entry;
        entry.layerIndex = i;
        entry.name = QStringLiteral("L%1").arg(i);
        entry.kind = QStringLiteral("vector");
        entry.visible = context.layers.at(i).layer->isVisibleAtScale(context.scale);
        entries.append(entry);
    }
    return Rendering::buildRenderLayerTilePlan(entries, tiles, false);
}

QList<QRect> quarters() { return {QRect(0, 0, 50, 50), QRect(50, 0, 50, 50), QRect(0, 50, 50, 50), QRect(50, 50, 50, 50)}; }

bool parallelPossible() { return std::thread::hardware_concurrency() >= 2; }

// The per-dispatch decision divides the hardware threads by the frame's
// outer workers: one outer worker leaves room for layer threads, a huge
// number leaves a budget of one, which keeps the layers sequential.
void makeParallel(RenderContext& context) { context.workers = 1; }
void makeSequential(RenderContext& context) { context.workers = 1 << 20; }

class GisViewerLayerTileComposeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(100, 100);
        viewer.setMapBackgroundColor(QColor(10, 20, 30));
    }
    void addThreeLayers()
    {
        viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(
            composePolygonLayer(rectRing(1, 1, 7, 7), QStringLiteral("#ff0000"))));
        auto lines = memoryLayer(GisShapeType::Polyline);
        lines->addShape(polylineOf({{GisShapePoint(0, 2), GisShapePoint(10, 8)}}));
        lines->style().setLineColor(QStringLiteral("#0000ff"));
        lines->style().setLineWidth(3.0f);
        viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(lines)));
        auto points = memoryLayer(GisShapeType::Point);
        points->addShape(std::make_unique<GisShapePoint>(5, 5));
        points->addShape(std::make_unique<GisShapePoint>(2, 8));
        viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(points)));
        viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    }
    // Adds the layer (drawn after the layers added before it) and keeps a handle.
    template <typename Layer>
    Layer* add(std::unique_ptr<Layer> layer)
    {
        Layer* raw = layer.get();
        viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)));
        return raw;
    }
    RenderContext context(bool metrics = false)
    {
        RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
        if (metrics)
            c.metrics = std::make_shared<Rendering::RenderMetrics>();
        return c;
    }
    QImage composeAll(const RenderContext& c, const RenderLayerTilePlan& plan, const QString& mode)
    {
        QImage frame(c.size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        Rendering::QtPainterRenderBackend backend;
        for (const Rendering::RenderComposeJob& job : plan.composes) {
            const Rendering::RenderComposeResult result = viewer.renderLayerTileComposeSequential(backend, job, plan, c);
            EXPECT_TRUE(result.composed) << result.diagnostic.toStdString();
            EXPECT_TRUE(result.diagnostic.contains(QStringLiteral(";mode=") + mode + QLatin1Char(';')))
                << result.diagnostic.toStdString();
            painter.drawImage(job.tileRect.topLeft(), result.image);
        }
        return frame;
    }
    GisViewer viewer;
};

TEST_F(GisViewerLayerTileComposeTest, ComposedTilesEqualTheWholeFrame)
{
    addThreeLayers();
    RenderContext c = context();
    ASSERT_EQ(c.layers.size(), 3);
    const RenderLayerTilePlan plan = planFor(c, quarters());
    ASSERT_EQ(plan.composes.size(), 4);
    QImage whole(c.size, QImage::Format_ARGB32_Premultiplied);
    whole.fill(QColor(10, 20, 30));
    {
        Rendering::QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(whole));
        backend.setAntialiasing(true); // as a render tile is drawn
        Access::renderMap(viewer, backend, c);
        backend.end();
    }
    struct Mode {
        bool parallel;
        const char* name;
    };
    for (const Mode mode : {Mode{false, "scheduler-controlled-sequential-compose"},
                            Mode{true, "scheduler-controlled-parallel-compose"}}) {
        if (mode.parallel && !parallelPossible())
            continue;
        mode.parallel ? makeParallel(c) : makeSequential(c);
        const QImage tiled = composeAll(c, plan, QLatin1String(mode.name));
        // Antialiased edges may differ a little along the tile seams only.
        EXPECT_LE(differingPixels(tiled, whole, 40), 60) << mode.name;
        // Away from the seams the images are the same.
        const QImage reference = whole.convertToFormat(tiled.format());
        int inner = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (std::abs(x - 50) <= 2 || std::abs(y - 50) <= 2)
                    continue;
                inner += differingPixels(tiled.copy(x, y, 1, 1), reference.copy(x, y, 1, 1), 2);
            }
        }
        EXPECT_EQ(inner, 0) << mode.name;
    }
}

TEST_F(GisViewerLayerTileComposeTest, StateTextsAndGates)
{
    EXPECT_EQ(Rendering::layerTileStateText(0), QStringLiteral("pending"));
    EXPECT_EQ(Rendering::layerTileStateText(1), QStringLiteral("rendered"));
    EXPECT_EQ(Rendering::layerTileStateText(2), QStringLiteral("skipped"));
    EXPECT_EQ(Rendering::layerTileStateText(3), QStringLiteral("cancelled"));
    EXPECT_EQ(Rendering::layerTileStateText(4), QStringLiteral("failed"));
    EXPECT_EQ(Rendering::layerTileStateText(7), QStringLiteral("failed"));
    EXPECT_EQ(Rendering::layerTileStateText(-1), QStringLiteral("failed"));
    const RenderContext empty;
    const RenderLayerTilePlan plan;
    QString reason;
    EXPECT_FALSE(viewer.shouldRunLayerTileSmokeDiagnostic(empty, plan, &reason));
    EXPECT_EQ(reason, QStringLiteral("disabled-by-feature-flag"));
    reason.clear();
    EXPECT_FALSE(viewer.shouldRunLayerTilePassiveExecutionDiagnostic(empty, plan, &reason));
    EXPECT_EQ(reason, QStringLiteral("disabled-by-feature-flag"));
    EXPECT_FALSE(viewer.shouldRunLayerTileSmokeDiagnostic(empty, plan, nullptr));
    EXPECT_FALSE(viewer.shouldRunLayerTilePassiveExecutionDiagnostic(empty, plan, nullptr));
}

TEST_F(GisViewerLayerTileComposeTest, ParallelDecisionReasons)
{
    addThreeLayers();
    RenderContext c = context();
    const RenderLayerTilePlan plan = planFor(c, quarters());
    RenderLayerTilePlan single = plan;
    single.visibleLayers = 1;
    RenderLayerTilePlan noTiles = plan;
    noTiles.tiles = 0;
    RenderLayerTilePlan noJobs = plan;
    noJobs.layerTileJobs = 0;
    RenderLayerTilePlan noComposes = plan;
    noComposes.composeJobs = 0;
    RenderLayerTilePlan overlay = plan;
    overlay.overlayJobs = 1;
    struct Case {
        int preference;
        const RenderLayerTilePlan* plan;
        bool singleGpu;
        bool expected;
        const char* reason;
    } cases[] = {
        {0, &plan, false, true, "enabled-deferred-backend"},
        {1, &plan, false, true, "enabled"},
        {2, &plan, false, true, "enabled"},
        {0, &plan, true, false, "single-gpu-worker"},
        {0, &single, false, false, "requires-multiple-visible-layers"},
        {1, &noTiles, false, false, "empty-plan"},
        {1, &noJobs, false, false, "empty-plan"},
        {1, &noComposes, false, false, "empty-plan"},
        {2, &overlay, false, false, "overlay-pass-not-supported-yet"},
        {3, &plan, false, false, "gpu-backend-disabled-by-feature-flag"},
        {3, &plan, true, false, "gpu-backend-disabled-by-feature-flag"},
        {9, &plan, false, false, "backend-not-eligible"},
        {-1, &plan, false, false, "backend-not-eligible"},
    };
    for (const Case& test : cases) {
        c.backendPreference = test.preference;
        QString reason;
        EXPECT_EQ(viewer.shouldUseLayerParallelRendering(c, *test.plan, test.singleGpu, &reason), test.expected)
            << test.reason;
        EXPECT_EQ(reason, QLatin1String(test.reason));
        EXPECT_EQ(viewer.shouldUseLayerParallelRendering(c, *test.plan, test.singleGpu, nullptr), test.expected);
    }

    // A visible layer reading a remote PMTiles archive wins over every other rule.
    auto remote = memoryLayer(GisShapeType::Polygon);
    remote->addShape(polygonOf({rectRing(1, 1, 2, 2)}));
    c.layers.append(LayerEntry{remote.get(), std::make_shared<RemotePmTilesSource>()});
    c.backendPreference = 0;
    QString reason;
    EXPECT_FALSE(viewer.shouldUseLayerParallelRendering(c, plan, false, &reason));
    EXPECT_EQ(reason, QStringLiteral("remote-pmtiles-shared-archive"));
    remote->setVisible(false);
    EXPECT_TRUE(viewer.shouldUseLayerParallelRendering(c, plan, false, &reason));
    EXPECT_EQ(reason, QStringLiteral("enabled-deferred-backend"));
}

TEST(GisViewerLayerTileSize, RemotePmTilesGetOneCanvas)
{
    auto vector = memoryLayer(GisShapeType::Polygon);
    vector->addShape(polygonOf({rectRing(1, 1, 2, 2)}));
    RenderContext c;
    c.layers.append(LayerEntry{vector.get(), std::make_shared<RemotePmTilesSource>()});
    const struct {
        QSize size;
        int edge;
    } cases[] = {{QSize(1200, 700), 1200}, {QSize(300, 200), 512}, {QSize(4000, 100), 2048}, {QSize(700, 1300), 1300}};
    for (const auto& test : cases) {
        c.size = test.size;
        EXPECT_EQ(GisViewer::renderTileSize(c), test.edge) << test.size.width() << "x" << test.size.height();
    }
    c.size = QSize(1200, 700);
    c.preview = true;
    EXPECT_EQ(GisViewer::renderTileSize(c), 512);
    c.preview = false;

    // A visible raster layer ends the single canvas.
    BlankRaster raster;
    c.layers.append(LayerEntry{&raster, nullptr});
    EXPECT_EQ(GisViewer::renderTileSize(c), 512);
    c.obsoletePreview = true;
    EXPECT_EQ(GisViewer::renderTileSize(c), 384);
    raster.setVisible(false);
    c.obsoletePreview = false;
    EXPECT_EQ(GisViewer::renderTileSize(c), 1200);
}

TEST_F(GisViewerLayerTileComposeTest, SmokeAndPassiveSelection)
{
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(RenderLayerTilePlan()), -1);
    addThreeLayers();
    const RenderContext c = context();
    RenderLayerTilePlan plan = planFor(c, quarters());
    ASSERT_EQ(plan.jobs.size(), 12);
    // Vector jobs only: the first job of tile 0.
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(plan), 0);
    // A raster job wins over vector jobs, a tile-0 raster job over an earlier one elsewhere.
    plan.jobs[5].layerKind = QStringLiteral("raster");
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(plan), 5);
    plan.jobs[8].layerKind = QStringLiteral("raster");
    EXPECT_EQ(plan.jobs.at(8).tileIndex, 0);
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(plan), 8);
    plan.jobs[9].layerKind = QStringLiteral("xyz");
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(plan), 9);
    // No known kind at all: the first job.
    for (Rendering::RenderLayerTileJob& job : plan.jobs)
        job.layerKind = QStringLiteral("other");
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(plan), 0);

    // The widget centre (50, 50) lies in the fourth quarter: all its jobs, in job order.
    const QList<int> passive = viewer.selectLayerTilePassiveDiagnosticJobIndexes(c, plan);
    EXPECT_EQ(passive, (QList<int>{3, 7, 11}));
    EXPECT_TRUE(viewer.selectLayerTilePassiveDiagnosticJobIndexes(RenderContext(), plan).isEmpty());
    EXPECT_TRUE(viewer.selectLayerTilePassiveDiagnosticJobIndexes(c, RenderLayerTilePlan()).isEmpty());
    // Without a tile holding the centre, the nearest tile centre wins.
    const RenderLayerTilePlan corners = planFor(c, {QRect(0, 0, 20, 20), QRect(60, 60, 20, 20)});
    EXPECT_EQ(viewer.selectLayerTilePassiveDiagnosticJobIndexes(c, corners), (QList<int>{1, 3, 5}));
}

TEST_F(GisViewerLayerTileComposeTest, PassiveExecutionLeavesTheCallersSlotsAlone)
{
    addThreeLayers();
    const RenderContext c = context(true);
    const RenderLayerTilePlan plan = planFor(c, quarters());
    const QList<Rendering::RenderLayerTileResult> resultSlots = Rendering::makeLayerTileResultSlots(plan);
    Rendering::QtPainterRenderBackend backend;
    viewer.runLayerTilePassiveExecutionDiagnostic(backend, plan, resultSlots, {3, 7, 11, 99}, c);
    viewer.runLayerTilePassiveExecutionDiagnostic(backend, plan, resultSlots, {}, c);
    for (const Rendering::RenderLayerTileResult& slot : resultSlots) {
        EXPECT_EQ(slot.state, Rendering::LayerTilePending);
        EXPECT_TRUE(slot.image.isNull());
    }
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layerTileSchedulerJobCount, 0);
}

TEST_F(GisViewerLayerTileComposeTest, InvalidInputBlocksTheTile)
{
    addThreeLayers();
    const RenderContext c = context();
    const RenderLayerTilePlan plan = planFor(c, quarters());
    Rendering::RenderComposeJob job = plan.composes.first();
    job.inputs.append(static_cast<int>(plan.jobs.size()));
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, job, plan, c);
    EXPECT_FALSE(result.composed);
    EXPECT_TRUE(result.image.isNull());
    EXPECT_EQ(result.tileRect, job.tileRect);
    EXPECT_TRUE(result.diagnostic.startsWith(
        QStringLiteral("state=blocked;mode=scheduler-controlled;reason=compose-dependencies-not-ready;")))
        << result.diagnostic.toStdString();
    // The valid inputs were still drawn before the scheduler found nothing more to run.
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("renderedLayers=3;"))) << result.diagnostic.toStdString();
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("invalidInputs=1"))) << result.diagnostic.toStdString();
}

TEST_F(GisViewerLayerTileComposeTest, StaleFrameIsCancelledWithoutComposition)
{
    addThreeLayers();
    const RenderContext c = context(true);
    const RenderLayerTilePlan plan = planFor(c, quarters());
    Access::advanceGeneration(viewer);
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, c);
    EXPECT_FALSE(result.composed);
    EXPECT_TRUE(result.diagnostic.startsWith(
        QStringLiteral("state=cancelled;mode=scheduler-controlled;reason=compose-dependencies-not-ready;")))
        << result.diagnostic.toStdString();
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layerTileSchedulerJobCount, 0);
    EXPECT_EQ(c.metrics->layerTileSchedulerComposeCount, 0);
}

TEST_F(GisViewerLayerTileComposeTest, CancelledSecondJobNeverRunsTheThird)
{
    add(composePolygonLayer(rectRing(1, 1, 9, 9), QStringLiteral("#ff0000")));
    HookLayer* second = add(std::make_unique<HookLayer>());
    HookLayer* third = add(std::make_unique<HookLayer>());
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    RenderContext c = context(true);
    makeSequential(c);
    const RenderLayerTilePlan plan = planFor(c, {QRect(0, 0, 100, 100)});
    ASSERT_EQ(plan.composes.first().inputs, (QList<std::int32_t>{2, 1, 0}));
    second->onQuery = [this] { Access::advanceGeneration(viewer); };
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, c);
    EXPECT_EQ(second->queries.load(), 1);
    EXPECT_EQ(third->queries.load(), 0);
    EXPECT_FALSE(result.composed);
    EXPECT_TRUE(result.image.isNull());
    EXPECT_TRUE(result.diagnostic.startsWith(QStringLiteral("state=cancelled;"))) << result.diagnostic.toStdString();
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("renderedLayers=1;skippedLayers=0;cancelledLayers=1;")))
        << result.diagnostic.toStdString();
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layerTileSchedulerDispatchCount, 1);
    EXPECT_EQ(c.metrics->layerTileSchedulerJobCount, 2);
    EXPECT_EQ(c.metrics->layerTileSchedulerCancelledJobCount, 1);
    EXPECT_EQ(c.metrics->layerTileSchedulerComposeCount, 0);
    EXPECT_EQ(c.metrics->layerTileParallelDispatchCount, 0);
}

TEST_F(GisViewerLayerTileComposeTest, OffscreenJobEdgeCases)
{
    addThreeLayers();
    const RenderContext c = context();
    Rendering::QtPainterRenderBackend backend;
    Rendering::RenderLayerTileJob job{0, 2, QRect(), QStringLiteral("points"), QStringLiteral("vector")};
    auto result = viewer.renderLayerTileOffscreen(backend, job, c);
    EXPECT_EQ(result.state, Rendering::LayerTileSkipped);
    EXPECT_EQ(result.diagnostic, QStringLiteral("state=skipped;reason=empty-tile"));
    EXPECT_TRUE(result.image.isNull());
    EXPECT_EQ(result.tileIndex, 2);
    EXPECT_EQ(result.layerName, QStringLiteral("points"));
    EXPECT_GE(result.elapsedMs, 0);

    job.tileRect = QRect(0, 0, 50, 50);
    for (const int index : {3, -1}) {
        job.layerIndex = index;
        result = viewer.renderLayerTileOffscreen(backend, job, c);
        EXPECT_EQ(result.state, Rendering::LayerTileFailed);
        EXPECT_EQ(result.diagnostic, QStringLiteral("state=failed;reason=invalid-layer-index"));
    }

    job.layerIndex = 0;
    result = viewer.renderLayerTileOffscreen(backend, job, c);
    EXPECT_EQ(result.state, Rendering::LayerTileRendered);
    EXPECT_EQ(result.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(result.image.size(), QSize(50, 50));
    EXPECT_TRUE(result.externalComplete);
    EXPECT_EQ(result.diagnostic,
              QStringLiteral("state=rendered;backend=%1;labels=0;externalComplete=1").arg(backend.capabilities().name));
    // Transparent where the layer draws nothing.
    EXPECT_EQ(result.image.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(Rendering::countVisiblePixels(result.image), 0);

    c.layers.at(0).layer->setVisible(false);
    result = viewer.renderLayerTileOffscreen(backend, job, c);
    EXPECT_EQ(result.state, Rendering::LayerTileSkipped);
    EXPECT_EQ(result.diagnostic, QStringLiteral("state=skipped;reason=hidden-or-null-layer"));
    c.layers.at(0).layer->setVisible(true);

    Access::advanceGeneration(viewer);
    result = viewer.renderLayerTileOffscreen(backend, job, c);
    EXPECT_EQ(result.state, Rendering::LayerTileCancelled);
    EXPECT_EQ(result.diagnostic, QStringLiteral("state=cancelled;stage=before-begin"));
    EXPECT_TRUE(result.image.isNull());
}

TEST_F(GisViewerLayerTileComposeTest, BackEndThatCannotBeginFailsTheJob)
{
    addThreeLayers();
    const RenderContext c = context();
    struct RefusingBackend : RecordingRenderBackend {
        bool begin(QImage&) override { return false; }
    } backend;
    const Rendering::RenderLayerTileJob job{0, 0, QRect(0, 0, 50, 50), QStringLiteral("points"),
                                            QStringLiteral("vector")};
    const auto result = viewer.renderLayerTileOffscreen(backend, job, c);
    EXPECT_EQ(result.state, Rendering::LayerTileFailed);
    EXPECT_EQ(result.diagnostic, QStringLiteral("state=failed;reason=backend-begin-failed"));
    EXPECT_TRUE(backend.calls.isEmpty());
}

TEST_F(GisViewerLayerTileComposeTest, GmlOnTheGpuBackEndDrawsThroughAPainterOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gml = writeVector(dir, QStringLiteral("squares.gml"), {squareFeature(2, 2, 6)});
    ASSERT_FALSE(gml.isEmpty()) << CPLGetLastErrorMsg();
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(gml, &error)) << error.toStdString();
    add(composePolygonLayer(rectRing(1, 1, 9, 9), QStringLiteral("#ff0000")));
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    const RenderContext c = context();
    ASSERT_EQ(c.layers.size(), 2);
    const QString painterName = Rendering::QtPainterRenderBackend().capabilities().name;
    const struct {
        RenderBackendKind kind;
        int layerIndex; // 1: the GML file, 0: the in-memory layer
        bool fallback;
    } cases[] = {
        {RenderBackendKind::SkiaGpu, 1, true},
        {RenderBackendKind::QtPainter, 1, false},
        {RenderBackendKind::SkiaCpu, 1, false},
        {RenderBackendKind::SkiaGpu, 0, false},
    };
    for (const auto& test : cases) {
        RecordingRenderBackend backend;
        backend.backendKind = test.kind;
        const Rendering::RenderLayerTileJob job{test.layerIndex, 0, QRect(0, 0, 100, 100), QStringLiteral("layer"),
                                                QStringLiteral("vector")};
        const auto result = viewer.renderLayerTileOffscreen(backend, job, c);
        const std::string why = result.diagnostic.toStdString();
        EXPECT_EQ(result.state, Rendering::LayerTileRendered) << why;
        if (test.fallback) {
            EXPECT_EQ(result.diagnostic,
                      QStringLiteral("state=rendered;backend=%1;labels=0;externalComplete=1;gmlFallback=qt-painter")
                          .arg(painterName));
            // The given back end is never touched; the own painter drew the square.
            EXPECT_TRUE(backend.calls.isEmpty()) << backend.calls.join(QLatin1Char(',')).toStdString();
            EXPECT_GT(Rendering::countVisiblePixels(result.image), 0) << why;
            EXPECT_EQ(result.image.pixelColor(0, 0).alpha(), 0);
        } else {
            EXPECT_EQ(result.diagnostic, QStringLiteral("state=rendered;backend=Recording;labels=0;externalComplete=1"));
            EXPECT_EQ(backend.calls.count(QStringLiteral("begin")), 1);
            EXPECT_EQ(backend.calls.count(QStringLiteral("end")), 1);
            EXPECT_EQ(backend.saveDepth, 0);
        }
    }
}

TEST_F(GisViewerLayerTileComposeTest, OsmLayerJobsWriteTheirOsmEvents)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("roads.osm"));
    add(std::make_unique<HookLayer>(path));
    add(composePolygonLayer(rectRing(1, 1, 9, 9), QStringLiteral("#ff0000")));
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    const RenderContext c = context();
    ASSERT_EQ(c.layers.size(), 2);
    Rendering::QtPainterRenderBackend backend;
    // The in-memory layer writes nothing, the OSM layer both events.
    for (const int layerIndex : {0, 1}) {
        const Rendering::RenderLayerTileJob job{layerIndex, 1, QRect(50, 0, 50, 50), QStringLiteral("roads"),
                                                QStringLiteral("vector")};
        EXPECT_EQ(viewer.renderLayerTileOffscreen(backend, job, c).state, Rendering::LayerTileRendered);
    }

    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("osm_render_diag.tsv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList events;
    QStringList details;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 7 || fields.at(5) != path)
            continue;
        events.append(fields.at(1));
        details.append(fields.at(6));
        EXPECT_EQ(fields.at(3), QString::number(c.generation));
        EXPECT_EQ(fields.at(4), QStringLiteral("roads"));
    }
    ASSERT_EQ(events, (QStringList{QStringLiteral("layer.tile.start"), QStringLiteral("layer.tile.end")}));
    EXPECT_TRUE(details.at(0).startsWith(
        QStringLiteral("layerIndex=1;tileIndex=1;tile=50,0,50,50;layerKind=vector;scale=")))
        << details.at(0).toStdString();
    EXPECT_TRUE(details.at(0).endsWith(QStringLiteral(";backend=") + backend.capabilities().name));
    EXPECT_TRUE(details.at(1).startsWith(QStringLiteral("layerIndex=1;tileIndex=1;tile=50,0,50,50;opaquePixels=")))
        << details.at(1).toStdString();
    EXPECT_TRUE(details.at(1).contains(QStringLiteral(";externalComplete=1;elapsedMs=")));
    EXPECT_FALSE(details.at(1).contains(QStringLiteral("opaquePixels=0;")));
}

TEST_F(GisViewerLayerTileComposeTest, ThrowingLayerFailsAloneOnTheSequentialPath)
{
    add(composePolygonLayer(rectRing(1, 1, 9, 9), QStringLiteral("#ff0000")));
    add(std::make_unique<ThrowingLayer>());
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    RenderContext c = context(true);
    makeSequential(c);
    const RenderLayerTilePlan plan = planFor(c, {QRect(0, 0, 100, 100)});
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, c);
    EXPECT_TRUE(result.composed) << result.diagnostic.toStdString();
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("renderedLayers=1;skippedLayers=0;cancelledLayers=0;failedLayers=1")))
        << result.diagnostic.toStdString();
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("mode=scheduler-controlled-sequential-compose")));
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("offscreenRenderedLayers=1;")));
    EXPECT_EQ(result.image.pixelColor(50, 50), QColor(255, 0, 0));
    // The back end was left ended: the next tile begins on it again.
    const auto again = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, c);
    EXPECT_TRUE(again.composed);
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layerTileSchedulerDispatchCount, 2);
    EXPECT_EQ(c.metrics->layerTileSchedulerJobCount, 4);
    EXPECT_EQ(c.metrics->layerTileSchedulerComposeCount, 2);
    EXPECT_EQ(c.metrics->layerTileParallelDispatchCount, 0);
    EXPECT_EQ(c.metrics->layerTileParallelJobCount, 0);
}

TEST_F(GisViewerLayerTileComposeTest, ThrowingLayerOnAParallelThreadFailsAlone)
{
    if (!parallelPossible())
        GTEST_SKIP() << "one hardware thread: layers never run in parallel";
    add(composePolygonLayer(rectRing(1, 1, 9, 9), QStringLiteral("#ff0000")));
    add(std::make_unique<ThrowingLayer>());
    add(std::make_unique<HookLayer>());
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    RenderContext c = context(true);
    makeParallel(c);
    const RenderLayerTilePlan plan = planFor(c, {QRect(0, 0, 100, 100)});
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, c);
    const std::string why = result.diagnostic.toStdString();
    EXPECT_TRUE(result.composed) << why;
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral(";mode=scheduler-controlled-parallel-compose;"))) << why;
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("renderedLayers=2;skippedLayers=0;cancelledLayers=0;failedLayers=1;")))
        << why;
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("parallelDispatches=1;parallelLayerTileJobs=3;"))) << why;
    // The failed layer's thread never reached the layer renderer's result.
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("offscreenRenderedLayers=2;"))) << why;
    EXPECT_EQ(result.image.pixelColor(15, 15), QColor(255, 0, 0));
    EXPECT_EQ(result.image.pixelColor(50, 50), QColor(0, 255, 0));
    std::lock_guard<std::mutex> lock(c.metrics->mutex);
    EXPECT_EQ(c.metrics->layerTileSchedulerDispatchCount, 1);
    EXPECT_EQ(c.metrics->layerTileSchedulerJobCount, 3);
    EXPECT_EQ(c.metrics->layerTileSchedulerComposeCount, 1);
    EXPECT_EQ(c.metrics->layerTileParallelDispatchCount, 1);
    EXPECT_EQ(c.metrics->layerTileParallelJobCount, 3);
    EXPECT_EQ(c.metrics->layerTileParallelCancelledJobCount, 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
