#include "viewer/widget/GisViewer.h"

#include "support/viewer/widget/GisViewerTestAccess.h"
#include "RenderHostTestSupport.h"
#include "../render/TestPattern.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/render/SkiaCpuRenderBackend.h"

#include <QImage>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Rendering::RenderWorkerPool;

struct Recorded {
    QList<bool> busy;
    QList<int> progress;
    QStringList progressTexts;
    QStringList backends;
};

// A 1000 x 700 widget with one polygon layer and the pattern host.
struct JobFixture {
    JobFixture()
    {
        viewer = std::make_unique<GisViewer>();
        viewer->resize(1000, 700);
        auto owned = std::make_unique<PatternRenderHost>(*viewer);
        host = owned.get();
        GisViewerTestAccess::setRenderHost(*viewer, std::move(owned));
        viewer->addPolygonLayer(QStringLiteral("square"),
                                {{GisShapePoint(0, 0), GisShapePoint(100, 0), GisShapePoint(100, 70),
                                  GisShapePoint(0, 70), GisShapePoint(0, 0)}},
                                GisViewer::GisLayerStyle(), nullptr);
        viewer->setViewExtent(GisExtent(0, 0, 100, 70));
        QObject::connect(viewer.get(), &GisViewer::busyChanged, [this](bool busy) { recorded.busy.append(busy); });
        QObject::connect(viewer.get(), &GisViewer::drawingProgressChanged, [this](int value, const QString& text) {
            recorded.progress.append(value);
            recorded.progressTexts.append(text);
        });
        QObject::connect(viewer.get(), &GisViewer::renderBackendChanged,
                         [this](const QString& name, bool, bool fallback) {
                             recorded.backends.append(name + (fallback ? QStringLiteral("+fallback") : QString()));
                         });
    }
    bool finished() const { return !recorded.busy.isEmpty() && !recorded.busy.last(); }

    std::unique_ptr<GisViewer> viewer;
    PatternRenderHost* host = nullptr;
    Recorded recorded;
};

TEST(GisViewerRenderJob, EndToEndFrameEqualsASingleThreadedRender)
{
    JobFixture f;
    f.viewer->setRenderBackendPreference(Rendering::RenderBackendPreference::QtPainter);
    StepLog log;
    f.viewer->requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return f.finished(); }));
    const Rendering::RenderSnapshot& snapshot = GisViewerTestAccess::renderSnapshot(*f.viewer);
    EXPECT_EQ(snapshot.generation, f.viewer->renderGeneration());
    ASSERT_EQ(snapshot.image.size(), QSize(1000, 700));
    EXPECT_LE(Rendering::Tests::differingPixels(snapshot.image, Rendering::Tests::testPatternFrame(QSize(1000, 700), f.viewer->mapBackgroundColor())), 8);

    EXPECT_EQ(log.rows(QStringLiteral("tile.render.start")).size(), 4);
    for (const char* rect : {"tile=0,0,512,512", "tile=512,0,488,512", "tile=0,512,512,188", "tile=512,512,488,188"})
        EXPECT_EQ(log.rows(QStringLiteral("tile.render.start")).filter(QString::fromLatin1(rect)).size(), 1) << rect;
    QStringList jobSteps;
    for (const QString& step : log.stepNames()) {
        if (!step.startsWith(QLatin1String("tile.")) && !step.startsWith(QLatin1String("snapshot.preview."))
            && step != QLatin1String("render.backend.selected"))
            jobSteps.append(step);
    }
    // Each published tile was drawn into the interaction preview, seeded once.
    EXPECT_EQ(log.rows(QStringLiteral("snapshot.preview.progressive.start")).size(), 1);
    EXPECT_EQ(log.rows(QStringLiteral("snapshot.preview.tile")).size(), 4);
    EXPECT_EQ(jobSteps,
              (QStringList{QStringLiteral("render.graph"), QStringLiteral("job.request"), QStringLiteral("job.start"),
                           QStringLiteral("cache.prepare.start"), QStringLiteral("cache.prepare.end"),
                           QStringLiteral("tiles.created"), QStringLiteral("layer.tile.plan"),
                           QStringLiteral("layer.tile.compose.plan"), QStringLiteral("layer.tile.scheduler.plan"),
                           QStringLiteral("layer.parallel.decision"), QStringLiteral("layer.tile.smoke.plan"),
                           QStringLiteral("layer.tile.execute.passive.plan"), QStringLiteral("render.worker.plan"),
                           QStringLiteral("render.graph"), QStringLiteral("job.commit.policy"),
                           QStringLiteral("snapshot.commit"), QStringLiteral("job.commit")}));
    EXPECT_EQ(log.rows(QStringLiteral("render.backend.selected")).size(), 1);
    EXPECT_EQ(f.viewer->currentRenderBackendName(), QStringLiteral("Qt QPainter"));
    EXPECT_EQ(f.recorded.backends, QStringList{QStringLiteral("Qt QPainter")});
    EXPECT_EQ(f.recorded.busy, (QList<bool>{true, false}));
    ASSERT_GE(f.recorded.progress.size(), 3);
    EXPECT_EQ(f.recorded.progress.first(), -1);
    EXPECT_EQ(f.recorded.progressTexts.first(), QStringLiteral("Preparing drawing... %p%"));
    EXPECT_EQ(f.recorded.progress.last(), 100);
    EXPECT_EQ(f.recorded.progressTexts.last(), QStringLiteral("Drawing... %p%"));
    EXPECT_TRUE(f.recorded.progress.contains(99));
    EXPECT_FALSE(GisViewerTestAccess::renderInProgress(*f.viewer));
}

TEST(GisViewerRenderJob, ASecondIdenticalRenderTakesItsTilesFromTheTileCache)
{
    JobFixture f;
    f.viewer->setRenderBackendPreference(Rendering::RenderBackendPreference::QtPainter);
    f.viewer->requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return f.finished(); }));
    ASSERT_EQ(f.host->mapDraws.load(), 4);
    const qint64 firstFrame = GisViewerTestAccess::renderSnapshot(*f.viewer).image.cacheKey();

    StepLog log;
    f.recorded.busy.clear();
    f.viewer->requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return f.finished(); }));
    EXPECT_EQ(f.host->mapDraws.load(), 4);
    EXPECT_EQ(log.rows(QStringLiteral("tile.cache.hit")).size(), 4);
    EXPECT_EQ(log.rows(QStringLiteral("job.commit")).size(), 1);
    const Rendering::RenderSnapshot& snapshot = GisViewerTestAccess::renderSnapshot(*f.viewer);
    EXPECT_NE(snapshot.image.cacheKey(), firstFrame);
    EXPECT_LE(Rendering::Tests::differingPixels(
                  snapshot.image, Rendering::Tests::testPatternFrame(QSize(1000, 700), f.viewer->mapBackgroundColor())),
              8);

    // Another view is another key: every tile is drawn again, once.
    f.viewer->setViewExtent(GisExtent(10, 0, 110, 70));
    ASSERT_TRUE(waitUntil([&] { return !GisViewerTestAccess::renderInProgress(*f.viewer); }));
    f.recorded.busy.clear();
    f.viewer->requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return f.finished(); }));
    pumpEventsFor(100);
    EXPECT_EQ(f.host->mapDraws.load(), 8);
}

TEST(GisViewerRenderJob, ABackEndThatCannotBeginIsReportedAsAFallbackOnce)
{
    StepLog log;
    JobFixture f;
    GisViewerTestAccess::pool(*f.viewer).run(4, [](std::int32_t, RenderWorkerPool::BackendSlot& slot) {
        slot = std::make_unique<Rendering::SkiaCpuRenderBackend>();
    });
    f.viewer->requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return f.finished(); }));
    const QStringList fallback = log.rows(QStringLiteral("render.backend.fallback"));
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_TRUE(fallback.first().contains(QStringLiteral("reason=Skia CPU begin() failed")));
    EXPECT_TRUE(log.rows(QStringLiteral("render.backend.selected")).isEmpty());
    EXPECT_EQ(f.recorded.backends, QStringList{QStringLiteral("Qt QPainter+fallback")});
}

TEST(GisViewerRenderJob, AFailingJobFinishesWithoutACommitOrAFollowUp)
{
    StepLog log;
    JobFixture f;
    f.host->throwOnTiles = true;
    const QImage before = GisViewerTestAccess::renderSnapshot(*f.viewer).image;
    f.viewer->requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return f.finished(); }));
    EXPECT_FALSE(GisViewerTestAccess::renderInProgress(*f.viewer));
    EXPECT_EQ(f.recorded.progress.last(), 0);
    EXPECT_EQ(f.recorded.progressTexts.last(), QStringLiteral("%p%"));
    EXPECT_EQ(GisViewerTestAccess::renderSnapshot(*f.viewer).image.cacheKey(), before.cacheKey());
    pumpEventsFor(300);
    EXPECT_EQ(log.rows(QStringLiteral("job.start")).size(), 1);
    EXPECT_EQ(f.recorded.busy, (QList<bool>{true, false}));
    bool warned = false;
    for (const QString& line : log.lines())
        warned = warned || (line.contains(QLatin1String("\tjob.failed\t")) && line.contains(QLatin1String("tiles failed")));
    EXPECT_TRUE(warned);
}

TEST(GisViewerRenderJob, DestroyingTheViewerDuringSlowCachePreparationWaitsForTheJob)
{
    for (int round = 0; round < 3; ++round) {
        JobFixture f;
        f.host->prepareDelayMs = 80;
        f.viewer->requestAsyncRender();
        pumpEventsFor(10);
        const auto prepared = f.host->prepared;
        f.viewer.reset();
        // The destructor returned only after the job's last read of the widget.
        EXPECT_TRUE(prepared->load());
    }
}

TEST(GisViewerRenderJob, DestroyingTheViewerBetweenTheRunAndThePostWaitsForTheJob)
{
    for (int round = 0; round < 3; ++round) {
        JobFixture f;
        f.host->holdAfterRunMs = 80;
        std::atomic<bool>* inHold = &f.host->inHold;
        f.viewer->requestAsyncRender();
        const auto held = f.host->heldDone;
        ASSERT_TRUE(waitUntil([&] { return inHold->load(); }));
        f.viewer.reset();
        EXPECT_TRUE(held->load());
    }
}

// A frame larger than the render budget is refused before any image is
// allocated; the viewer is not busy afterwards and renders again once smaller.
TEST(GisViewerRenderJob, AFrameOverTheRenderBudgetIsRefusedAndTheViewerRecovers)
{
    StepLog log;
    GisViewer viewer;
    bool busy = false;
    QObject::connect(&viewer, &GisViewer::busyChanged, [&busy](bool value) { busy = value; });
    viewer.addPolygonLayer(QStringLiteral("square"),
                           {{GisShapePoint(0, 0), GisShapePoint(100, 0), GisShapePoint(100, 70), GisShapePoint(0, 70),
                             GisShapePoint(0, 0)}},
                           GisViewer::GisLayerStyle(), nullptr);
    viewer.resize(32767, 32767);
    viewer.setViewExtent(GisExtent(0, 0, 100, 70));
    viewer.requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] {
        return log.lines().filter(QStringLiteral("exceeds the render budget")).size() > 0 && !busy;
    }));
    EXPECT_TRUE(log.rows(QStringLiteral("tile.render.start")).isEmpty());
    EXPECT_NE(GisViewerTestAccess::renderSnapshot(viewer).image.size(), QSize(32767, 32767));

    viewer.resize(400, 300);
    viewer.setViewExtent(GisExtent(0, 0, 100, 70));
    viewer.requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return GisViewerTestAccess::renderSnapshot(viewer).image.size() == QSize(400, 300); }));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
