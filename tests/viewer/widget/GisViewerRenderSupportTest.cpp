#include "support/viewer/widget/GisViewerTestAccess.h"

#include "support/EventWait.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Vantrel::Viewer::Tests {
namespace {

using Rendering::RenderContext;


TEST(GisViewerRenderSupport, CancellationTable)
{
    GisViewer viewer;
    for (int i = 0; i < 7; ++i)
        viewer.invalidateRenderCache(false, false);
    ASSERT_EQ(viewer.renderGeneration(), 7);
    const struct {
        int generation;
        bool tolerates;
        int lag;
        bool cancelled;
    } cases[] = {{7, false, 0, false}, {5, true, 2, false}, {5, true, 1, true},
                 {5, false, 2, true},  {8, true, 5, true},  {8, false, 0, true}};
    for (const auto& c : cases) {
        RenderContext context;
        context.generation = c.generation;
        context.obsoletePreview = c.tolerates;
        context.obsoletePreviewGap = c.lag;
        EXPECT_EQ(viewer.isRenderCancelled(context), c.cancelled) << c.generation << ' ' << c.lag;
    }
}

TEST(GisViewerRenderSupport, ObsoletePreviewNeedsSizeAndSignature)
{
    GisViewer viewer;
    viewer.resize(100, 80);
    RenderContext context = viewer.createRenderContext(0);
    EXPECT_TRUE(viewer.canUseRenderContextForObsoletePreview(context));
    viewer.invalidateRenderCache(false, false);
    EXPECT_FALSE(viewer.canUseRenderContextForObsoletePreview(context));
    context.obsoletePreview = true;
    context.obsoletePreviewGap = 1;
    EXPECT_TRUE(viewer.canUseRenderContextForObsoletePreview(context));
    context.size = QSize(99, 80);
    EXPECT_FALSE(viewer.canUseRenderContextForObsoletePreview(context));
}

TEST(GisViewerRenderSupport, TileWorldExtent)
{
    GisViewer viewer;
    RenderContext context;
    context.scale = 2.0;
    context.extent = GisExtent(100, -1000, 1000, 50);
    const GisExtent tile = viewer.tileWorldExtent(context, QRect(QPoint(0, 0), QPoint(255, 255)));
    EXPECT_DOUBLE_EQ(tile.xMin(), 96.0);
    EXPECT_DOUBLE_EQ(tile.yMin(), -81.5);
    EXPECT_DOUBLE_EQ(tile.xMax(), 231.5);
    EXPECT_DOUBLE_EQ(tile.yMax(), 54.0);
    context.scale = 0.0;
    EXPECT_EQ(viewer.tileWorldExtent(context, QRect(0, 0, 10, 10)).xMax(), 1000.0);
}

TEST(GisViewerRenderSupport, InformativeLabelText)
{
    EXPECT_FALSE(GisViewer::hasInformativeLabelText(QStringLiteral("-- . -")));
    EXPECT_TRUE(GisViewer::hasInformativeLabelText(QStringLiteral("   x  ")));
    EXPECT_TRUE(GisViewer::hasInformativeLabelText(QStringLiteral("7")));
    EXPECT_FALSE(GisViewer::hasInformativeLabelText(QString()));
}

TEST(GisViewerRenderSupport, LayerPredicatesAndCachePreparation)
{
    Core::Layers::GisLayerVector layer;
    layer.addShape(std::make_unique<GisShapePoint>(1, 1));
    GisViewer viewer;
    viewer.resize(100, 100);
    viewer.addLayer(layer);
    EXPECT_FALSE(viewer.hasVisibleRasterLayer());
    EXPECT_FALSE(viewer.hasVisibleFileRasterLayer());
    EXPECT_TRUE(viewer.hasVisibleNonFileRasterLayer());
    EXPECT_FALSE(viewer.layerUsesFeatureDependentSymbology(layer));
    layer.setSymbolRenderer(std::make_unique<Core::Symbology::GisSimpleSymbolRenderer>(layer.style()));
    EXPECT_FALSE(viewer.layerUsesFeatureDependentSymbology(layer));
    const RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
    viewer.prepareRenderCaches(context);
    EXPECT_EQ(layer.query(GisExtent(0, 0, 2, 2)).size(), 1);
}

TEST(GisViewerRenderSupport, PostedCallsCheckTheGeneration)
{
    GisViewer viewer;
    QList<int> progress;
    QStringList texts;
    QObject::connect(&viewer, &GisViewer::drawingProgressChanged, [&](int value, const QString& text) {
        progress.append(value);
        texts.append(text);
    });
    const int generation = viewer.renderGeneration();
    auto post = viewer.drawingProgressPoster(generation);
    std::thread([&post] { post(20); }).join();
    Vantrel::Support::pumpEventsFor(20);
    EXPECT_EQ(progress, QList<int>{20});
    EXPECT_EQ(texts, QStringList{QStringLiteral("Drawing... %p%")});
    std::thread([&post] { post(40); }).join();
    viewer.invalidateRenderCache(false, false);
    Vantrel::Support::pumpEventsFor(20);
    EXPECT_EQ(progress, QList<int>{20});
}

TEST(GisViewerRenderSupport, ViewportQueryCallbacks)
{
    GisViewer viewer;
    const int generation = viewer.renderGeneration();
    auto callbacks = viewer.viewportQueryCallbacks(generation);
    EXPECT_FALSE(callbacks.isCancelled());
    // A batch posted for an older generation does nothing on arrival.
    std::thread([&callbacks] { callbacks.batchReady(); }).join();
    viewer.invalidateRenderCache(false, false);
    EXPECT_TRUE(callbacks.isCancelled());
    Vantrel::Support::pumpEventsFor(10);
    auto fresh = viewer.viewportQueryCallbacks(viewer.renderGeneration());
    EXPECT_FALSE(fresh.isCancelled());
}

TEST(GisViewerRenderSupport, CallablesAfterTheViewerIsGoneDoNothing)
{
    auto viewer = std::make_unique<GisViewer>();
    auto callbacks = viewer->viewportQueryCallbacks(viewer->renderGeneration());
    auto tileReady = viewer->tileReadyCallback();
    auto retry = viewer->renderRetryPoster(viewer->renderGeneration());
    auto progress = viewer->drawingProgressPoster(viewer->renderGeneration());
    viewer.reset();
    std::thread([&] {
        EXPECT_TRUE(callbacks.isCancelled());
        callbacks.batchReady();
        tileReady();
        retry();
        progress(50);
    }).join();
    Vantrel::Support::pumpEventsFor(10);
}

TEST(GisViewerRenderSupport, TileArrivalsPostedBeforeDestructionAreDropped)
{
    auto viewer = std::make_unique<GisViewer>();
    auto tileReady = viewer->tileReadyCallback();
    std::thread([&tileReady] { tileReady(); }).join();
    viewer.reset();
    Vantrel::Support::pumpEventsFor(10);
}

// A render job that makes a blocking call into the GUI thread ends while the
// widget is being destroyed; the destructor waits for it.
TEST(GisViewerRenderSupport, DestructionWaitsForAJobThatCallsIntoTheGuiThread)
{
    auto viewer = std::make_unique<GisViewer>();
    GisViewer* raw = viewer.get();
    Rendering::RenderWorkerPool& pool = GisViewerTestAccess::pool(*viewer);
    std::atomic<bool> started{false};
    std::atomic<bool> called{false};
    std::atomic<bool> finished{false};
    std::thread job([&] {
        pool.run(1, [&](std::int32_t, Rendering::RenderWorkerPool::BackendSlot&) {
            started = true;
            QThread::msleep(30);
            QMetaObject::invokeMethod(raw, [&] { called = true; }, Qt::BlockingQueuedConnection);
            finished = true;
        });
    });
    while (!started)
        QThread::msleep(1);
    viewer.reset();
    EXPECT_TRUE(called);
    EXPECT_TRUE(finished);
    job.join();
}

} // namespace
} // namespace Vantrel::Viewer::Tests
