// Layer-tile composition: per-layer tile images composed per tile.
#include "../draw/DrawTestSupport.h"
#include "../draw/GisViewerDrawTestAccess.h"

#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderComposeResult.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerTileResult.h"
#include "viewer/render/RenderLayerTileStatus.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/RenderLayerPlanEntry.h"
#include "viewer/widget/RenderPlanning.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>
#include <new>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapeType;
using Rendering::RenderContext;
using Rendering::RenderLayerTilePlan;

std::unique_ptr<GisLayerVector> polygonLayer(const Ring& ring, const QString& fill)
{
    auto layer = memoryLayer(GisShapeType::Polygon);
    layer->addShape(polygonOf({ring}));
    layer->style().setFillColor(fill);
    layer->style().setFillOpacity(255);
    layer->style().setLineColor(fill);
    layer->style().setLineWidth(1.0f);
    return layer;
}

// A layer whose query throws, as an allocation failure inside a driver would.
class ThrowingLayer : public GisLayerVector {
public:
    ThrowingLayer()
    {
        setName(QStringLiteral("throwing"));
        addShape(polygonOf({rectRing(1, 1, 9, 9)}));
    }
    QList<Core::Shapes::GisShape*> query(const GisExtent&) override { throw std::bad_alloc(); }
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
            polygonLayer(rectRing(1, 1, 7, 7), QStringLiteral("#ff0000"))));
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
    QImage composeAll(const RenderContext& context, const RenderLayerTilePlan& plan)
    {
        QImage frame(context.size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        Rendering::QtPainterRenderBackend backend;
        for (const Rendering::RenderComposeJob& job : plan.composes) {
            const Rendering::RenderComposeResult result =
                viewer.renderLayerTileComposeSequential(backend, job, plan, context);
            EXPECT_TRUE(result.composed) << result.diagnostic.toStdString();
            painter.drawImage(job.tileRect.topLeft(), result.image);
        }
        return frame;
    }
    GisViewer viewer;
};

TEST_F(GisViewerLayerTileComposeTest, ComposedTilesEqualTheWholeFrame)
{
    addThreeLayers();
    RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    ASSERT_EQ(context.layers.size(), 3);
    const RenderLayerTilePlan plan = planFor(context, quarters());
    ASSERT_EQ(plan.composes.size(), 4);
    QImage whole(context.size, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        Rendering::QtPainterRenderBackend backend;
        ASSERT_TRUE(backend.begin(whole));
        Access::renderMap(viewer, backend, context);
        backend.end();
    }
    for (const int preference : {1, 0}) { // Qt painter (sequential or parallel), Auto
        context.backendPreference = preference;
        const QImage tiled = composeAll(context, plan);
        // Antialiased edges may differ a little along the tile seams only.
        EXPECT_LE(differingPixels(tiled, whole, 40), 60) << preference;
        // Away from the seams the images are the same.
        int inner = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (std::abs(x - 50) <= 2 || std::abs(y - 50) <= 2)
                    continue;
                inner += tiled.pixel(x, y) != whole.convertToFormat(tiled.format()).pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(inner, 0) << preference;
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
    const RenderContext context;
    const RenderLayerTilePlan plan;
    QString reason;
    EXPECT_FALSE(viewer.shouldRunLayerTileSmokeDiagnostic(context, plan, &reason));
    EXPECT_EQ(reason, QStringLiteral("disabled-by-feature-flag"));
    reason.clear();
    EXPECT_FALSE(viewer.shouldRunLayerTilePassiveExecutionDiagnostic(context, plan, &reason));
    EXPECT_EQ(reason, QStringLiteral("disabled-by-feature-flag"));
    EXPECT_FALSE(viewer.shouldRunLayerTileSmokeDiagnostic(context, plan, nullptr));
}

TEST_F(GisViewerLayerTileComposeTest, ParallelDecisionReasons)
{
    addThreeLayers();
    RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    const RenderLayerTilePlan plan = planFor(context, quarters());
    RenderLayerTilePlan single = plan;
    single.visibleLayers = 1;
    RenderLayerTilePlan empty = plan;
    empty.tiles = 0;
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
        {1, &empty, false, false, "empty-plan"},
        {2, &overlay, false, false, "overlay-pass-not-supported-yet"},
        {3, &plan, false, false, "gpu-backend-disabled-by-feature-flag"},
        {9, &plan, false, false, "backend-not-eligible"},
    };
    for (const Case& c : cases) {
        context.backendPreference = c.preference;
        QString reason;
        EXPECT_EQ(viewer.shouldUseLayerParallelRendering(context, *c.plan, c.singleGpu, &reason), c.expected)
            << c.reason;
        EXPECT_EQ(reason, QLatin1String(c.reason));
        EXPECT_EQ(viewer.shouldUseLayerParallelRendering(context, *c.plan, c.singleGpu, nullptr), c.expected);
    }
}

TEST_F(GisViewerLayerTileComposeTest, SmokeAndPassiveSelection)
{
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(RenderLayerTilePlan()), -1);
    addThreeLayers();
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    RenderLayerTilePlan plan = planFor(context, quarters());
    ASSERT_GT(plan.jobs.size(), 0);
    const int smoke = GisViewer::selectLayerTileSmokeJobIndex(plan);
    ASSERT_GE(smoke, 0);
    EXPECT_EQ(plan.jobs.at(smoke).tileIndex, 0);
    plan.jobs[smoke + 1].layerKind = QStringLiteral("raster");
    EXPECT_EQ(GisViewer::selectLayerTileSmokeJobIndex(plan), smoke + 1);

    // The widget centre (50, 50) lies in the fourth quarter.
    const QList<int> passive = viewer.selectLayerTilePassiveDiagnosticJobIndexes(context, plan);
    ASSERT_FALSE(passive.isEmpty());
    for (const int index : passive)
        EXPECT_EQ(plan.jobs.at(index).tileRect, QRect(50, 50, 50, 50));
    EXPECT_TRUE(viewer.selectLayerTilePassiveDiagnosticJobIndexes(RenderContext(), plan).isEmpty());
}

TEST_F(GisViewerLayerTileComposeTest, InvalidInputBlocksTheTile)
{
    addThreeLayers();
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    const RenderLayerTilePlan plan = planFor(context, quarters());
    Rendering::RenderComposeJob job = plan.composes.first();
    job.inputs.append(static_cast<int>(plan.jobs.size()));
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, job, plan, context);
    EXPECT_FALSE(result.composed);
    EXPECT_TRUE(result.image.isNull());
    EXPECT_TRUE(result.diagnostic.startsWith(
        QStringLiteral("state=blocked;mode=scheduler-controlled;reason=compose-dependencies-not-ready;")))
        << result.diagnostic.toStdString();
}

TEST_F(GisViewerLayerTileComposeTest, StaleFrameIsCancelledWithoutComposition)
{
    addThreeLayers();
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    const RenderLayerTilePlan plan = planFor(context, quarters());
    Access::advanceGeneration(viewer);
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, context);
    EXPECT_FALSE(result.composed);
    EXPECT_TRUE(result.diagnostic.startsWith(QStringLiteral("state=cancelled;"))) << result.diagnostic.toStdString();
}

TEST_F(GisViewerLayerTileComposeTest, OffscreenJobEdgeCases)
{
    addThreeLayers();
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    Rendering::QtPainterRenderBackend backend;
    Rendering::RenderLayerTileJob job;
    job.layerIndex = 0;
    job.tileIndex = 0;
    auto result = viewer.renderLayerTileOffscreen(backend, job, context);
    EXPECT_EQ(result.state, Rendering::LayerTileSkipped);
    EXPECT_EQ(result.diagnostic, QStringLiteral("state=skipped;reason=empty-tile"));
    EXPECT_TRUE(result.image.isNull());
    job.tileRect = QRect(0, 0, 50, 50);
    job.layerIndex = 3;
    result = viewer.renderLayerTileOffscreen(backend, job, context);
    EXPECT_EQ(result.diagnostic, QStringLiteral("state=failed;reason=invalid-layer-index"));
    job.layerIndex = 0;
    result = viewer.renderLayerTileOffscreen(backend, job, context);
    EXPECT_EQ(result.state, Rendering::LayerTileRendered);
    EXPECT_EQ(result.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(result.image.size(), QSize(50, 50));
    EXPECT_TRUE(result.diagnostic.startsWith(QStringLiteral("state=rendered;backend="))) << result.diagnostic.toStdString();
    EXPECT_GE(result.elapsedMs, 0);
}

TEST_F(GisViewerLayerTileComposeTest, ThrowingLayerFailsAloneOnTheSequentialPath)
{
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(
        polygonLayer(rectRing(1, 1, 9, 9), QStringLiteral("#ff0000"))));
    viewer.addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::make_unique<ThrowingLayer>()));
    viewer.setViewExtent(GisExtent(0, 0, 10, 10));
    RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    context.metrics = std::make_shared<Rendering::RenderMetrics>();
    context.backendPreference = 3; // no parallel layers: the sequential path
    const RenderLayerTilePlan plan = planFor(context, {QRect(0, 0, 100, 100)});
    Rendering::QtPainterRenderBackend backend;
    const auto result = viewer.renderLayerTileComposeSequential(backend, plan.composes.first(), plan, context);
    EXPECT_TRUE(result.composed) << result.diagnostic.toStdString();
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("renderedLayers=1;skippedLayers=0;cancelledLayers=0;failedLayers=1")))
        << result.diagnostic.toStdString();
    EXPECT_TRUE(result.diagnostic.contains(QStringLiteral("mode=scheduler-controlled-sequential-compose")));
    EXPECT_EQ(result.image.pixelColor(50, 50), QColor(255, 0, 0));
    std::lock_guard<std::mutex> lock(context.metrics->mutex);
    EXPECT_EQ(context.metrics->layerTileSchedulerJobCount, 2);
    EXPECT_EQ(context.metrics->layerTileSchedulerComposeCount, 1);
    EXPECT_EQ(context.metrics->layerTileParallelDispatchCount, 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
