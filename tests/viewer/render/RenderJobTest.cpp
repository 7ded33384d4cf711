#include "viewer/render/RenderJob.h"

#include "RenderJobTestSupport.h"
#include "TestPattern.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderTileProgress.h"
#include "viewer/render/SkiaCpuRenderBackend.h"

#include <QSet>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

using namespace Qt::Literals::StringLiterals;

const QList<QRect> FourTiles{QRect(0, 0, 512, 512), QRect(512, 0, 488, 512), QRect(0, 512, 512, 188),
                             QRect(512, 512, 488, 188)};

RenderJobStart startOf(FakeRenderJobHost& host, const RenderContext& context, bool visible = true)
{
    RenderJobStart start;
    start.host = &host;
    start.context = context;
    start.hasVisibleLayers = visible;
    return start;
}

// A job's shared record for driving the tile worker directly.
struct SharedJob {
    SharedJob(FakeRenderJobHost& host, const RenderContext& context)
    {
        shared.host = &host;
        shared.context = context;
        shared.tiles = host.tiles;
        shared.nextTile = &next;
        shared.results = &results;
        shared.resultsMutex = &mutex;
    }
    RenderJobShared shared;
    std::atomic<std::int32_t> next{0};
    QList<RenderTile> results;
    std::mutex mutex;
};

TEST(RenderJob, TiledFrameEqualsASingleThreadedFrame)
{
    FakeRenderJobHost host(4);
    host.tiles = FourTiles;
    RenderContext context = host.context(1000, 700);
    context.metrics = std::make_shared<RenderMetrics>();
    renderJobBody(startOf(host, context));
    ASSERT_EQ(host.outcomes.size(), 1);
    const RenderJobOutcome& outcome = host.outcomes.first();
    EXPECT_EQ(outcome.expectedTiles, 4);
    ASSERT_EQ(outcome.results.size(), 4);
    EXPECT_TRUE(outcome.tilesComplete->load());
    const QImage frame = stitch(outcome.results, QSize(1000, 700), Qt::black);
    EXPECT_LE(differingPixels(frame, testPatternFrame(QSize(1000, 700), host.backgroundColor())), 8);
    EXPECT_EQ(host.cacheStores, 4);
    EXPECT_EQ(context.metrics->completedTiles, 4);
    EXPECT_EQ(context.metrics->tileCount, 4);
    EXPECT_EQ(context.metrics->backend, QStringLiteral("Qt QPainter"));
    EXPECT_EQ(host.reports.size(), 1);

    // The job's steps in the order of its body.
    QStringList jobSteps;
    for (const QString& step : host.steps) {
        if (!step.startsWith(u"tile."_s))
            jobSteps.append(step);
    }
    EXPECT_EQ(jobSteps, (QStringList{u"cache.prepare.start"_s, u"cache.prepare.end"_s, u"tiles.created"_s, u"layer.tile.plan"_s,
                                     u"layer.tile.compose.plan"_s, u"layer.tile.scheduler.plan"_s,
                                     u"layer.parallel.decision"_s, u"layer.tile.smoke.plan"_s,
                                     u"layer.tile.execute.passive.plan"_s, u"render.worker.plan"_s}));
    EXPECT_EQ(host.stepsNamed(u"tiles.created"_s), QStringList{u"count=4;tileSize=512;gpuSingleCanvas=0"_s});
    EXPECT_EQ(host.stepsNamed(u"layer.tile.smoke.plan"_s),
              QStringList{u"enabled=0;reason=disabled-by-feature-flag;jobIndex=-1"_s});
    EXPECT_EQ(host.stepsNamed(u"layer.tile.compose.plan"_s),
              QStringList{u"mode=result-slots;layerTileJobs=0;layerTileResultSlots=0;composeJobs=0;composeResultSlots=0;overlayJobs=0"_s});
    EXPECT_EQ(host.stepsNamed(u"layer.tile.execute.passive.plan"_s),
              QStringList{u"enabled=0;reason=disabled-by-feature-flag;tileIndex=-1;selectedJobs=0;resultSlots=0;visibleLayers=0;tiles=4"_s});
    EXPECT_EQ(host.stepsNamed(u"layer.parallel.decision"_s),
              QStringList{u"enabled=0;reason=requires-multiple-visible-layers;visibleLayers=0;tiles=4;layerTileJobs=0;composeJobs=0;overlayJobs=0"_s});
    // One tile's steps, classic path.
    EXPECT_EQ(host.stepsNamed(u"tile.render.start"_s).size(), 4);
    EXPECT_TRUE(host.stepsNamed(u"tile.render.start"_s).contains(u"tile=512,512,488,188"_s));
    // A worker makes its backend at its first tile; under load one worker
    // may claim several tiles before another starts.
    EXPECT_GE(host.stepsNamed(u"tile.backend.create"_s).size(), 1);
    EXPECT_LE(host.stepsNamed(u"tile.backend.create"_s).size(), std::min(4, outcome.context.workers));
    EXPECT_EQ(host.stepsNamed(u"tile.backend.configured"_s).size(), 4);
    EXPECT_TRUE(host.stepsNamed(u"tile.render.end"_s).contains(u"tileIndex=3;cacheable=1;progressivePreview=0"_s));
}

TEST(RenderJob, EveryTileIsClaimedOnceByTwoThreads)
{
    FakeRenderJobHost host(2);
    for (int i = 0; i < 5; ++i)
        host.tiles.append(QRect(i * 64, 0, 64, 64));
    RenderContext context = host.context(320, 64);
    SharedJob job(host, context);
    RenderJobShared& shared = job.shared;
    QList<RenderTile>& results = job.results;
    host.pool->run(2, [&](std::int32_t worker, RenderWorkerPool::BackendSlot& slot) {
        renderTileStep(shared, worker, slot);
    });
    ASSERT_EQ(results.size(), 5);
    QSet<int> lefts;
    for (const RenderTile& tile : results)
        lefts.insert(tile.rect.left());
    EXPECT_EQ(lefts.size(), 5);
    EXPECT_EQ(host.stepsNamed(u"tile.render.start"_s).size(), 5);
}

TEST(RenderJob, ACacheHitIsCountedAndAppendedButNotStoredAgain)
{
    FakeRenderJobHost host(1);
    host.tiles = FourTiles;
    RenderTile cached;
    cached.rect = FourTiles[1];
    cached.image = QImage(FourTiles[1].size(), QImage::Format_ARGB32_Premultiplied);
    cached.image.fill(Qt::yellow);
    host.cache.insert(host.renderTileCacheKey(RenderContext(), FourTiles[1]), cached);
    RenderContext context = host.context(1000, 700);
    context.metrics = std::make_shared<RenderMetrics>();
    renderJobBody(startOf(host, context));
    ASSERT_EQ(host.outcomes.size(), 1);
    EXPECT_EQ(host.outcomes[0].results.size(), 4);
    EXPECT_EQ(host.cacheStores, 3);
    EXPECT_EQ(context.metrics->completedTiles, 4);
    EXPECT_EQ(host.stepsNamed(u"tile.cache.hit"_s), QStringList{u"tileIndex=1;progressivePreview=0"_s});
    EXPECT_EQ(host.progress, (QList<int>{20, 39, 59, 79, 99}));
}

TEST(RenderJob, ProgressValues)
{
    for (const auto& [done, expected, value] :
         std::initializer_list<std::tuple<int, int, int>>{{1, 4, 39}, {2, 4, 59}, {3, 4, 79}, {4, 4, 99},
                                                          {9, 4, 99}, {1, 3, 46}, {0, 4, 20}, {1, 0, 20}})
        EXPECT_EQ(RenderTileProgress::progressValue(done, expected), value) << done << "/" << expected;
    FakeRenderJobHost host(0);
    RenderTileProgress progress;
    progress.host = &host;
    progress.expectedTiles = 2;
    progress.tileDone();
    EXPECT_TRUE(host.progress.isEmpty()) << "disabled without visible layers";
}

TEST(RenderJob, ABackEndThatCannotBeginFallsBackToQtPainter)
{
    FakeRenderJobHost host(1);
    host.tiles = {QRect(0, 0, 64, 64), QRect(64, 0, 64, 64)};
    host.pool->run(1, [](std::int32_t, RenderWorkerPool::BackendSlot& slot) {
        slot = std::make_unique<SkiaCpuRenderBackend>();
    });
    RenderContext context = host.context(128, 64);
    renderJobBody(startOf(host, context));
    ASSERT_EQ(host.reports.size(), 1);
    EXPECT_TRUE(host.reports[0].fallback);
    EXPECT_EQ(host.reports[0].fallbackReason, QStringLiteral("Skia CPU begin() failed"));
    EXPECT_EQ(host.reports[0].name, QStringLiteral("Qt QPainter"));
    // The elapsed milliseconds depend on the machine's load.
    const QStringList failed = host.stepsNamed(u"tile.backend.begin.failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^tileIndex=0;elapsed=\\d+;backend=Skia CPU$"_s).match(failed[0]).hasMatch())
        << failed[0].toStdString();
    EXPECT_EQ(host.stepsNamed(u"tile.backend.fallback.begin"_s).size(), 1);
    // The replacement stays in the slot: the second tile begins normally.
    EXPECT_EQ(host.stepsNamed(u"tile.backend.begin"_s).size(), 1);
    EXPECT_EQ(host.outcomes[0].results.size(), 2);
}

TEST(RenderJob, OneBackEndReportPerJobWithManyWorkers)
{
    FakeRenderJobHost host(4);
    for (int i = 0; i < 16; ++i)
        host.tiles.append(QRect((i % 4) * 32, (i / 4) * 32, 32, 32));
    RenderContext context = host.context(128, 128);
    SharedJob job(host, context);
    RenderJobShared& shared = job.shared;
    QList<RenderTile>& results = job.results;
    host.pool->run(4, [&](std::int32_t worker, RenderWorkerPool::BackendSlot& slot) {
        renderTileStep(shared, worker, slot);
    });
    EXPECT_EQ(host.reports.size(), 1);
    EXPECT_EQ(results.size(), 16);
}

TEST(RenderJob, CancellationCheckpoints)
{
    struct Case {
        QString stage;
        std::function<void(FakeRenderJobHost&)> arm;
    };
    const std::vector<Case> cases{
        {u"before-image"_s, [](FakeRenderJobHost& h) { h.onCacheLookup = [&h](int) { h.generation = 99; }; }},
        {u"before-map"_s, [](FakeRenderJobHost& h) { h.onBackendReport = [&h] { h.generation = 99; }; }},
        {u"after-map"_s, [](FakeRenderJobHost& h) { h.onRenderMap = [&h](const RenderContext&) { h.generation = 99; }; }},
    };
    for (const Case& c : cases) {
        FakeRenderJobHost host(1);
        host.tiles = FourTiles;
        c.arm(host);
        renderJobBody(startOf(host, host.context(1000, 700)));
        EXPECT_EQ(host.stepsNamed(u"tile.render.cancelled"_s),
                  QStringList{QStringLiteral("tileIndex=0;stage=%1").arg(c.stage)})
            << c.stage.toStdString();
        ASSERT_EQ(host.outcomes.size(), 1);
        EXPECT_TRUE(host.outcomes[0].results.isEmpty()) << c.stage.toStdString();
        EXPECT_EQ(host.stepsNamed(u"tile.render.start"_s).size(), 1) << "the next turn leaves the loop";
    }
}

TEST(RenderJob, AGenerationChangeDuringCachePreparationEndsTheJobEarly)
{
    FakeRenderJobHost host(1);
    host.tiles = FourTiles;
    host.onPrepare = [&host] { host.generation = 5; };
    renderJobBody(startOf(host, host.context(1000, 700)));
    EXPECT_EQ(host.earlyCancels, 1);
    EXPECT_TRUE(host.outcomes.isEmpty());
    EXPECT_TRUE(host.stepsNamed(u"tiles.created"_s).isEmpty());
    EXPECT_EQ(host.progress, QList<int>{20});
}

TEST(RenderJob, NoVisibleLayersNoProgressMessages)
{
    FakeRenderJobHost host(1);
    host.tiles = FourTiles;
    renderJobBody(startOf(host, host.context(1000, 700), false));
    EXPECT_TRUE(host.progress.isEmpty());
    EXPECT_EQ(host.outcomes.size(), 1);
}

TEST(RenderJob, TilesMissingWebTilesArePublishedUncached)
{
    FakeRenderJobHost host(2);
    host.tiles = FourTiles;
    host.onRenderMap = [](const RenderContext& tile) { *tile.externalComplete = false; };
    renderJobBody(startOf(host, host.context(1000, 700)));
    ASSERT_EQ(host.outcomes.size(), 1);
    EXPECT_EQ(host.outcomes[0].results.size(), 4);
    EXPECT_FALSE(host.outcomes[0].tilesComplete->load());
    EXPECT_EQ(host.cacheStores, 0);
    EXPECT_TRUE(host.stepsNamed(u"tile.render.end"_s).contains(u"tileIndex=2;cacheable=0;published=1"_s));
}

TEST(RenderJob, AThrowingTileIsCancelledAndPublishedUncached)
{
    FakeRenderJobHost host(1);
    host.tiles = FourTiles;
    host.onRenderMap = [](const RenderContext& tile) {
        if (tile.target.left() == 512 && tile.target.top() == 0)
            throw std::runtime_error("GDAL said no");
    };
    renderJobBody(startOf(host, host.context(1000, 700)));
    ASSERT_EQ(host.outcomes.size(), 1);
    EXPECT_EQ(host.outcomes[0].results.size(), 4);
    EXPECT_FALSE(host.outcomes[0].tilesComplete->load());
    EXPECT_EQ(host.cacheStores, 3);
    EXPECT_TRUE(host.stepsNamed(u"tile.render.end"_s).contains(u"tileIndex=1;cacheable=0;published=1"_s));
}

TEST(RenderJob, AThrowingJobPostsAFailureCompletion)
{
    FakeRenderJobHost host(1);
    host.throwOnCreateTiles = true;
    renderJobBody(startOf(host, host.context(100, 100)));
    EXPECT_EQ(host.failures, 1);
    EXPECT_TRUE(host.outcomes.isEmpty());
}

TEST(RenderJob, WithoutAPoolTheOutcomeIsEmpty)
{
    FakeRenderJobHost host(0);
    host.tiles = FourTiles;
    renderJobBody(startOf(host, host.context(1000, 700)));
    ASSERT_EQ(host.outcomes.size(), 1);
    EXPECT_TRUE(host.outcomes[0].results.isEmpty());
    EXPECT_EQ(host.outcomes[0].expectedTiles, 4);
}

TEST(RenderJob, ComposePathPublishesOrFallsBack)
{
    FakeRenderJobHost host(1);
    host.tiles = {QRect(0, 0, 32, 32), QRect(32, 0, 32, 32)};
    host.layerParallel = true;
    // The plan has no compose jobs without layers: both tiles fall back.
    renderJobBody(startOf(host, host.context(64, 32)));
    EXPECT_EQ(host.stepsNamed(u"tile.layer.parallel.fallback"_s),
              (QStringList{u"tileIndex=0;reason=compose-job-not-found"_s, u"tileIndex=1;reason=compose-job-not-found"_s}));
    EXPECT_EQ(host.outcomes[0].results.size(), 2);

    // With compose jobs (driven through the shared record), a usable result
    // is published and an unusable one falls back to the classic path.
    host.cache.clear();
    SharedJob job(host, host.context(64, 32));
    RenderJobShared& shared = job.shared;
    QList<RenderTile>& results = job.results;
    shared.layerParallel = true;
    shared.plan.composes = {{0, host.tiles[0], {}, false}, {1, host.tiles[1], {}, false}};
    host.compose = [](const RenderComposeJob& job) {
        RenderComposeResult result;
        result.tileIndex = job.tileIndex;
        result.composed = job.tileIndex == 0;
        result.image = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
        result.image.fill(Qt::blue);
        result.diagnostic = QStringLiteral("state=composed");
        return result;
    };
    host.pool->run(1, [&](std::int32_t worker, RenderWorkerPool::BackendSlot& slot) {
        renderTileStep(shared, worker, slot);
    });
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(host.stepsNamed(u"tile.layer.parallel.path"_s).contains(u"tileIndex=0;active=1;mode=sequential-compose;inputs=0"_s));
    EXPECT_TRUE(host.stepsNamed(u"tile.layer.parallel.fallback"_s).contains(u"tileIndex=1;reason=compose-not-usable"_s));
    EXPECT_TRUE(host.stepsNamed(u"tile.layer.parallel.path"_s).contains(u"tileIndex=1;active=1;fallback=classic-render-map"_s));
}

TEST(RenderJob, ProgressivePreviewTable)
{
    using E = RenderLayerPlanEntry;
    EXPECT_TRUE(usesProgressivePreview({E{0, u"w"_s, u"xyz"_s, true}}));
    EXPECT_FALSE(usesProgressivePreview({E{0, u"a"_s, u"raster"_s, true}, E{1, u"b"_s, u"raster"_s, true}}));
    EXPECT_TRUE(usesProgressivePreview({E{0, u"a"_s, u"raster"_s, true}, E{1, u"b"_s, u"raster"_s, false}}));
    EXPECT_TRUE(usesProgressivePreview(
        {E{0, u"a"_s, u"raster"_s, true}, E{1, u"b"_s, u"xyz"_s, true}, E{2, u"v"_s, u"vector"_s, true}}));
    EXPECT_FALSE(usesProgressivePreview({E{0, u"v"_s, u"vector"_s, false}, E{1, u"l"_s, u"layer"_s, true}}));
    EXPECT_FALSE(usesProgressivePreview({}));
}

TEST(RenderJob, WorkerPlanTable)
{
    RenderContext context;
    context.hardwareRequested = false;
    context.backendPreference = 0;
    const QList<RenderLayerPlanEntry> none;
    EXPECT_EQ(planRenderWorkers(context, none, 6, 0, 8).workers, 2);
    EXPECT_EQ(planRenderWorkers(context, none, 6, 0, 16).workers, 4);
    EXPECT_EQ(planRenderWorkers(context, none, 6, 0, 2).workers, 1);
    EXPECT_EQ(planRenderWorkers(context, none, 0, 0, 8).workers, 1);

    context.hardwareRequested = true;
    RenderWorkerPlan readback = planRenderWorkers(context, none, 3, 0, 8);
    EXPECT_EQ(readback.workers, 2);
    EXPECT_TRUE(readback.gpuReadbackPipelineWorkers);
    EXPECT_EQ(renderWorkerPlanText(context, readback),
              QStringLiteral("workers=2;singleGpuWorker=0;preference=Auto;hardwareRequested=1;gpuVectorOnlyWorkers=0;"
                             "gpuVectorWorkerLimit=3;gpuReadbackPipelineWorkers=1;pipelineWorkerLimit=2"));
    EXPECT_EQ(planRenderWorkers(context, none, 2, 0, 8).gpuReadbackPipelineWorkers, false);

    const QList<RenderLayerPlanEntry> vectors{{0, u"a"_s, u"vector"_s, true}, {1, u"b"_s, u"raster"_s, false}};
    RenderWorkerPlan vectorOnly = planRenderWorkers(context, vectors, 8, 1, 8);
    EXPECT_TRUE(vectorOnly.gpuVectorOnlyWorkers);
    EXPECT_EQ(vectorOnly.workers, 3);
    EXPECT_EQ(planRenderWorkers(context, vectors, 2, 1, 8).workers, 2);
    EXPECT_EQ(planRenderWorkers(context, vectors, 8, 1, 2).workers, 1);
    EXPECT_EQ(planRenderWorkers(context, vectors, 0, 1, 8).workers, 0);
    context.backendPreference = 2;
    EXPECT_FALSE(planRenderWorkers(context, vectors, 8, 1, 8).gpuVectorOnlyWorkers);
    EXPECT_TRUE(renderWorkerPlanText(context, planRenderWorkers(context, vectors, 8, 1, 8))
                    .contains(QStringLiteral(";preference=SkiaCpu;")));
}

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests
