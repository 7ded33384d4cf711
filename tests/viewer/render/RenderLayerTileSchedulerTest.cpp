#include "viewer/render/RenderBackendCapabilities.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderLayerTileScheduler.h"

#include <QImage>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Rendering {
namespace {

QImage filled(const QColor& color, int side = 4)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Two layers over two tiles: jobs 0,1 (layer 0) and 2,3 (layer 1); tile t
// stacks job 2+t over job t.
RenderLayerTilePlan twoByTwoPlan()
{
    RenderLayerTilePlan plan;
    plan.layers = 2;
    plan.visibleLayers = 2;
    plan.tiles = 2;
    for (int layer = 0; layer < 2; ++layer) {
        for (int tile = 0; tile < 2; ++tile)
            plan.jobs.append({layer, tile, QRect(tile * 4, 0, 4, 4), QStringLiteral("L%1").arg(layer),
                              QStringLiteral("vector")});
    }
    for (int tile = 0; tile < 2; ++tile)
        plan.composes.append({tile, QRect(tile * 4, 0, 4, 4), {2 + tile, tile}, tile == 1});
    plan.layerTileJobs = 4;
    plan.composeJobs = 2;
    plan.overlayJobs = 2;
    return plan;
}

TEST(RenderLayerTileScheduler, SlotsCopyTheJobsAndStartPending)
{
    const RenderLayerTilePlan plan = twoByTwoPlan();
    const QList<RenderLayerTileResult> resultSlots = makeLayerTileResultSlots(plan);
    ASSERT_EQ(resultSlots.size(), 4);
    EXPECT_EQ(resultSlots[3].layerIndex, 1);
    EXPECT_EQ(resultSlots[3].tileIndex, 1);
    EXPECT_EQ(resultSlots[3].tileRect, QRect(4, 0, 4, 4));
    EXPECT_EQ(resultSlots[3].layerName, QStringLiteral("L1"));
    EXPECT_EQ(resultSlots[3].layerKind, QStringLiteral("vector"));
    EXPECT_TRUE(resultSlots[3].image.isNull());
    EXPECT_EQ(resultSlots[3].elapsedMs, -1);
    EXPECT_TRUE(resultSlots[3].externalComplete);
    EXPECT_EQ(resultSlots[3].state, 0);
    EXPECT_TRUE(resultSlots[3].diagnostic.isEmpty());
}

TEST(RenderLayerTileScheduler, EmptyPlan)
{
    RenderLayerTilePlan plan;
    plan.composes.append({0, QRect(0, 0, 4, 4), {}, false});
    const RenderLayerTileSchedulerState state = makeInitialLayerTileSchedulerState(plan);
    EXPECT_EQ(state.layerTileJobs, 0);
    EXPECT_EQ(state.pendingLayerTileJobs, 0);
    EXPECT_EQ(state.readyComposeJobs, 1);
    EXPECT_EQ(state.blockedComposeJobs, 0);
    EXPECT_EQ(layerTileSchedulerStateText(state),
              QStringLiteral("mode=scheduler-skeleton;layerTileJobs=0;pendingLayerTileJobs=0;completedLayerTileJobs=0;"
                             "renderedLayerTileJobs=0;skippedLayerTileJobs=0;cancelledLayerTileJobs=0;"
                             "failedLayerTileJobs=0;readyLayerTileJobs=0;composeJobs=1;readyComposeJobs=1;"
                             "blockedComposeJobs=0;invalidComposeDependencies=0;nextLayerTileJob=-1;"
                             "nextComposeJob=0"));
}

TEST(RenderLayerTileScheduler, StatesShortResultsAndInvalidInputs)
{
    RenderLayerTilePlan plan = twoByTwoPlan();
    QList<RenderLayerTileResult> results = makeLayerTileResultSlots(plan);
    results[0].state = 1;
    results[2].state = 7; // any unknown final state counts as failed
    results.removeLast();  // job 3 has no slot yet: pending
    RenderLayerTileSchedulerState state = buildLayerTileSchedulerState(plan, results);
    EXPECT_EQ(state.pendingLayerTileJobs, 2);
    EXPECT_EQ(state.readyJobs, (QList<std::int32_t>{1, 3}));
    EXPECT_EQ(state.completedLayerTileJobs, 2);
    EXPECT_EQ(state.renderedLayerTileJobs, 1);
    EXPECT_EQ(state.failedLayerTileJobs, 1);
    // Tile 0 (inputs 2, 0) is complete; tile 1 (inputs 3, 1) is not: 3 is
    // outside the short result list and 1 is pending.
    EXPECT_EQ(state.readyComposes, QList<std::int32_t>{0});
    EXPECT_EQ(state.blockedComposes, QList<std::int32_t>{1});
    EXPECT_EQ(state.invalidComposeDependencies, 1);
    EXPECT_EQ(pendingComposeInputs(plan.composes[1], results), QList<std::int32_t>{1});

    plan.composes[0].inputs = {-5, 2, 0, 99, 0};
    std::int32_t pending = -1;
    std::int32_t invalid = -1;
    EXPECT_FALSE(composeJobInputsReady(plan.composes[0], results, &pending, &invalid));
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(invalid, 2);
    EXPECT_TRUE(composeJobInputsReady(plan.composes[0], results.mid(0, 3)) == false);
    results[1].state = 0;
    plan.composes[1].inputs = {1, 1, -1};
    EXPECT_EQ(pendingComposeInputs(plan.composes[1], results), (QList<std::int32_t>{1, 1}));
    state = buildLayerTileSchedulerState(plan, results);
    EXPECT_EQ(state.invalidComposeDependencies, 3);
    EXPECT_EQ(state.blockedComposeJobs, 2);
}

TEST(RenderLayerTileScheduler, StateAndDependencyTexts)
{
    const RenderLayerTilePlan plan = twoByTwoPlan();
    QList<RenderLayerTileResult> results = makeLayerTileResultSlots(plan);
    results[0].state = 1;
    results[0].image = filled(Qt::red);
    results[1].state = 2;
    results[2].state = 1; // rendered without an image
    results[3].state = 3;
    const RenderLayerTileSchedulerState state = buildLayerTileSchedulerState(plan, results);
    EXPECT_EQ(layerTileSchedulerStateText(state),
              QStringLiteral("mode=scheduler-skeleton;layerTileJobs=4;pendingLayerTileJobs=0;completedLayerTileJobs=4;"
                             "renderedLayerTileJobs=2;skippedLayerTileJobs=1;cancelledLayerTileJobs=1;"
                             "failedLayerTileJobs=0;readyLayerTileJobs=0;composeJobs=2;readyComposeJobs=2;"
                             "blockedComposeJobs=0;invalidComposeDependencies=0;nextLayerTileJob=-1;"
                             "nextComposeJob=0"));
    EXPECT_EQ(composeJobDependencyText(plan.composes[0], results),
              QStringLiteral("tileIndex=0;dependencies=2;ready=1;terminalInputs=2;renderedInputs=1;pendingInputs=0;"
                             "invalidInputs=0;overlay=0"));
    RenderComposeJob job = plan.composes[1];
    job.inputs = {3, 1, -5, 40};
    results[1].state = 0;
    EXPECT_EQ(composeJobDependencyText(job, results),
              QStringLiteral("tileIndex=1;dependencies=4;ready=0;terminalInputs=1;renderedInputs=0;pendingInputs=1;"
                             "invalidInputs=2;overlay=1"));
}

TEST(RenderLayerTileScheduler, ParallelDecisionTable)
{
    RenderBackendCapabilities cpu;
    RenderBackendCapabilities gpu;
    gpu.hardwareAccelerated = true;
    RenderContext plain;
    plain.workers = 2;
    RenderContext preview = plain;
    preview.preview = true;
    RenderContext diagnostic = plain;
    diagnostic.diagnosticRender = true;
    RenderContext both = preview;
    both.diagnosticRender = true;
    RenderContext noWorkers;
    noWorkers.workers = 0;
    const struct {
        const RenderContext* context;
        const RenderBackendCapabilities* capabilities;
        int ready;
        unsigned hardware;
        bool enabled;
        int workers;
        int budget;
        int outer;
        int threads;
        const char* reason;
    } cases[] = {
        {&plain, &cpu, 6, 8, true, 4, 4, 2, 8, "enabled"},
        {&plain, &cpu, 6, 3, false, 1, 1, 2, 3, "insufficient-worker-budget"},
        {&plain, &cpu, 2, 16, true, 2, 8, 2, 16, "enabled"},
        {&noWorkers, &cpu, 9, 32, true, 4, 32, 1, 32, "enabled"},
        {&plain, &cpu, 6, 0, false, 1, 1, 2, 1, "insufficient-worker-budget"},
        // Precedence: ready jobs, preview, diagnostic, hardware back end.
        {&both, &gpu, 1, 8, false, 1, 4, 2, 8, "insufficient-ready-jobs"},
        {&both, &gpu, 6, 8, false, 1, 4, 2, 8, "preview-render"},
        {&diagnostic, &gpu, 6, 8, false, 1, 4, 2, 8, "diagnostic-render"},
        {&plain, &gpu, 6, 8, false, 1, 4, 2, 8, "hardware-backend-context-cost-guard"},
    };
    for (const auto& c : cases) {
        const LayerTileParallelDecision d =
            Detail::decideLayerTileParallelism(*c.context, *c.capabilities, c.ready, c.hardware);
        EXPECT_EQ(d.enabled, c.enabled) << c.reason;
        EXPECT_EQ(d.workers, c.workers) << c.reason;
        EXPECT_EQ(d.readyJobs, c.ready) << c.reason;
        EXPECT_EQ(d.perTileWorkerBudget, c.budget) << c.reason;
        EXPECT_EQ(d.outerWorkers, c.outer) << c.reason;
        EXPECT_EQ(d.hardwareThreads, c.threads) << c.reason;
        EXPECT_EQ(d.reason, QString::fromLatin1(c.reason));
    }
    EXPECT_EQ(decideLayerTileParallelism(plain, cpu, 1).reason, QStringLiteral("insufficient-ready-jobs"));
}

TEST(RenderLayerTileScheduler, ComposeStacksInInputOrder)
{
    const RenderLayerTilePlan plan = twoByTwoPlan();
    QList<RenderLayerTileResult> results = makeLayerTileResultSlots(plan);
    results[0].state = 1;
    results[0].image = filled(Qt::red);
    results[2].state = 1;
    QImage half = filled(Qt::transparent);
    half.setPixelColor(0, 0, Qt::blue);
    results[2].image = half;
    results[2].externalComplete = false;
    const ComposeBackground white{Qt::white, false};
    // Inputs 2 then 0: the later input is drawn on top.
    const RenderComposeResult composed = composeLayerTileResults(plan.composes[0], results, white);
    EXPECT_TRUE(composed.composed);
    EXPECT_EQ(composed.tileIndex, 0);
    EXPECT_EQ(composed.image.size(), QSize(4, 4));
    EXPECT_EQ(composed.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(composed.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(composed.externalComplete);
    EXPECT_GE(composed.elapsedMs, 0);
    EXPECT_EQ(composed.diagnostic,
              QStringLiteral("state=composed;inputs=2;rendered=2;skipped=0;invalid=0;overlay=0;externalComplete=0"));
}

TEST(RenderLayerTileScheduler, ComposeEdgeCases)
{
    const RenderLayerTilePlan plan = twoByTwoPlan();
    QList<RenderLayerTileResult> results = makeLayerTileResultSlots(plan);
    results[1].state = 2;
    results[3].state = 1; // rendered but null image: skipped
    const ComposeBackground grey{QColor(10, 20, 30), false};

    const RenderComposeResult empty = composeLayerTileResults(plan.composes[1], results, grey);
    EXPECT_FALSE(empty.composed);
    EXPECT_EQ(empty.image.pixelColor(2, 2), QColor(10, 20, 30));
    EXPECT_EQ(empty.diagnostic,
              QStringLiteral("state=empty;inputs=2;rendered=0;skipped=2;invalid=0;overlay=1;externalComplete=1"));

    RenderComposeJob none{0, QRect(0, 0, 3, 2), {}, false};
    const RenderComposeResult bare = composeLayerTileResults(none, results, ComposeBackground{Qt::red, true});
    EXPECT_TRUE(bare.composed);
    EXPECT_EQ(bare.image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(bare.diagnostic,
              QStringLiteral("state=composed;inputs=0;rendered=0;skipped=0;invalid=0;overlay=0;externalComplete=1"));

    RenderComposeJob invalid{0, QRect(0, 0, 4, 4), {-5, 99}, false};
    const RenderComposeResult bad = composeLayerTileResults(invalid, results, grey);
    EXPECT_FALSE(bad.composed);
    EXPECT_EQ(bad.diagnostic,
              QStringLiteral("state=empty;inputs=2;rendered=0;skipped=0;invalid=2;overlay=0;externalComplete=1"));

    RenderComposeJob emptyTile{3, QRect(5, 5, 0, 4), {0}, false};
    const RenderComposeResult skipped = composeLayerTileResults(emptyTile, results, grey);
    EXPECT_TRUE(skipped.image.isNull());
    EXPECT_FALSE(skipped.composed);
    EXPECT_EQ(skipped.tileIndex, 3);
    EXPECT_GE(skipped.elapsedMs, 0);
    EXPECT_EQ(skipped.diagnostic, QStringLiteral("state=skipped;reason=empty-tile"));
}

TEST(RenderDiagnosticTexts, PlanAndGraphLines)
{
    RenderLayerTilePlan plan;
    plan.layers = 3;
    plan.visibleLayers = 0;
    plan.tiles = 4;
    EXPECT_EQ(layerTilePlanText(plan),
              QStringLiteral("mode=planning-only;layers=3;visibleLayers=0;tiles=4;layerTileJobs=0;composeJobs=0;"
                             "overlayJobs=0;composeEdges=0"));
    EXPECT_EQ(layerTilePlanText(twoByTwoPlan()),
              QStringLiteral("mode=planning-only;layers=2;visibleLayers=2;tiles=2;layerTileJobs=4;composeJobs=2;"
                             "overlayJobs=2;composeEdges=4"));

    RenderGraphInput input;
    input.generation = 12;
    input.renderInProgress = true;
    input.externalComplete = false;
    input.completedExternalTiles = 5;
    input.expectedExternalMissing = 2;
    input.readinessTarget = 7;
    input.externalDeferrals = 3;
    RenderGraphDecision decision;
    decision.action = RenderGraphCoalesceExternalTiles;
    decision.reason = QStringLiteral("why");
    decision.update = true;
    EXPECT_EQ(renderGraphDecisionText(QStringLiteral("tile-ready"), decision, input),
              QStringLiteral("event=tile-ready;action=coalesce-external-tiles;reason=why;generation=12;"
                             "renderInProgress=1;interacting=0;fullRenderPending=0;externalTileRenderPending=0;"
                             "waitingExternalTiles=0;externalComplete=0;completedExternalTiles=5;"
                             "expectedExternalMissing=2;readinessTarget=7;externalDeferrals=3;requestRender=0;"
                             "update=1"));
    decision.action = 42;
    EXPECT_TRUE(renderGraphDecisionText(QString(), decision, input).startsWith(QStringLiteral("event=;action=none;")));
}

} // namespace
} // namespace Vantrel::Viewer::Rendering
