// Render scheduling of the viewer widget: coalescing, deferral, suppression,
// background jobs and the widget's end while jobs are in flight.
#include "../draw/DrawTestSupport.h"
#include "support/EventWait.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/logging/LoggingMode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Common::Logger;
using Core::Common::LoggingMode;
using Core::Shapes::GisShapeType;

using Vantrel::Support::waitUntil;

// Runs the event loop for `ms`: a check that nothing starts meanwhile.
void pump(int ms)
{
    Vantrel::Support::pumpEventsFor(ms);
}

// A vector layer whose query sleeps, so that jobs stay in flight.
class SlowLayer : public Core::Layers::GisLayerVector {
public:
    SlowLayer()
    {
        setName(QStringLiteral("slow"));
        addShape(polygonOf({rectRing(1, 1, 9, 9)}));
    }
    QList<Core::Shapes::GisShape*> query(const GisExtent& extent) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return GisLayerVector::query(extent);
    }
};

class GisViewerRenderSchedulingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousLog = Logger::logPath();
        Logger::setLogPath(dir.filePath(QStringLiteral("log.tsv")));
        Logger::setMode(LoggingMode::Verbose);
        viewer = std::make_unique<GisViewer>();
        viewer->resize(100, 100);
        auto layer = memoryLayer(GisShapeType::Polygon);
        layer->addShape(polygonOf({rectRing(1, 1, 9, 9)}));
        viewer->addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::move(layer)));
        viewer->setViewExtent(GisExtent(0, 0, 10, 10));
        QObject::connect(viewer.get(), &GisViewer::busyChanged, [this](bool busy) {
            if (busy)
                starts.append(clock.elapsed());
            else
                ++finishes;
        });
        waitUntil([this] { return !Access::timerActive(*viewer) && finishes == int(starts.size()); });
        starts.clear();
        finishes = 0;
        clock.start();
    }
    void TearDown() override
    {
        viewer.reset();
        Logger::setMode(LoggingMode::None);
        Logger::setLogPath(previousLog);
    }
    QString log() const
    {
        QFile f(dir.filePath(QStringLiteral("log.tsv")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString previousLog;
    std::unique_ptr<GisViewer> viewer;
    QElapsedTimer clock;
    QList<qint64> starts;
    int finishes = 0;
};

TEST_F(GisViewerRenderSchedulingTest, RequestsCoalesceIntoOneJob)
{
    viewer->scheduleRender();
    pump(100);
    const qint64 second = clock.elapsed();
    viewer->scheduleRender();
    waitUntil([this] { return finishes > 0; });
    pump(300);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_GE(starts.front() - second, 140);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(Access::snapshot(*viewer).image.isNull());
    EXPECT_TRUE(log().contains(QStringLiteral("obsoletePreview=0;obsoletePreviewGap=0")));
}

TEST_F(GisViewerRenderSchedulingTest, NoTimerDuringAnInteraction)
{
    Access::interacting(*viewer) = true;
    viewer->scheduleRender();
    EXPECT_FALSE(Access::timerActive(*viewer));
    pump(300);
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(Access::renderRequested(*viewer));
    Access::completeInteraction(*viewer);
    EXPECT_EQ(starts.size(), 1);
    EXPECT_FALSE(Access::renderRequested(*viewer));
    waitUntil([this] { return finishes > 0; });
}

TEST_F(GisViewerRenderSchedulingTest, ARequestWhileAJobRunsIsDeferred)
{
    Access::setRenderInProgress(*viewer, true);
    viewer->requestAsyncRender();
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(Access::fullRenderPending(*viewer));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("job.pending")));
    EXPECT_TRUE(text.contains(QStringLiteral("reason=render-already-running")));
    EXPECT_TRUE(text.contains(QStringLiteral("defer-render-in-progress")));
    Access::setRenderInProgress(*viewer, false);
}

TEST_F(GisViewerRenderSchedulingTest, ZeroWidthWidgetWritesNothing)
{
    viewer->resize(0, 100);
    const qsizetype before = log().size();
    viewer->requestAsyncRender();
    EXPECT_EQ(log().size(), before);
    EXPECT_TRUE(starts.isEmpty());
}

TEST_F(GisViewerRenderSchedulingTest, SuppressionOnlyRecords)
{
    Access::suppressed(*viewer) = true;
    viewer->scheduleRender();
    EXPECT_FALSE(Access::timerActive(*viewer));
    EXPECT_TRUE(Access::requestedWhileSuppressed(*viewer));
    Access::requestedWhileSuppressed(*viewer) = false;
    Access::renderRequested(*viewer) = false;
    viewer->requestAsyncRender();
    EXPECT_TRUE(Access::renderRequested(*viewer));
    EXPECT_TRUE(Access::requestedWhileSuppressed(*viewer));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("render.schedule.suppressed")));
    EXPECT_TRUE(text.contains(QStringLiteral("job.request.suppressed")));
    pump(250);
    EXPECT_TRUE(starts.isEmpty());
    Access::suppressed(*viewer) = false;
}

// A request deferred behind a job whose frame went stale is followed by a
// new job once that job ends (a job still current commits and ends the wish).
TEST_F(GisViewerRenderSchedulingTest, ADeferredRequestFollowsTheRunningJob)
{
    viewer->requestAsyncRender();
    viewer->requestAsyncRender(); // deferred behind the first job
    EXPECT_TRUE(Access::fullRenderPending(*viewer));
    Access::advanceGeneration(*viewer);
    waitUntil([this] { return finishes >= 2; });
    EXPECT_EQ(starts.size(), 2);
    EXPECT_EQ(finishes, 2);
}

// The widget goes while jobs over a slow layer are still running: every job
// thread must be done with it first (ASan finds any late touch).
TEST(GisViewerRenderJobsTest, DestroyingTheWidgetWaitsForJobsInFlight)
{
    for (int round = 0; round < 50; ++round) {
        auto viewer = std::make_unique<GisViewer>();
        viewer->resize(64, 64);
        viewer->addLayer(std::unique_ptr<Core::Layers::GisLayer>(std::make_unique<SlowLayer>()));
        viewer->setViewExtent(GisExtent(0, 0, 10, 10));
        const Rendering::RenderContext context = viewer->createRenderContext(viewer->renderGeneration());
        for (int job = 0; job < 20; ++job)
            Access::startRenderJob(*viewer, context);
        viewer.reset();
    }
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
} // namespace Vantrel::Viewer::Tests
