#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/interop/SceneLoadQueue.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Vantrel3D::LoadControl;
using Vantrel3D::SceneLoadProgress;
using Vantrel3D::SceneLoadQueue;
using Vantrel3D::SceneLoadTask;

// Generous bound for anything the worker thread must reach.
constexpr std::chrono::seconds loadQueueTestWait{60};

template <typename Condition>
bool loadQueueTestWaitFor(Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + loadQueueTestWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool loadQueueTestFinished(const SceneLoadTask& task)
{
    return loadQueueTestWaitFor([&] { return task.progress().state >= 2; });
}

// A flag the test raises to let a job go on.
struct LoadQueueTestGate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};

    void passFromJob()
    {
        entered = true;
        loadQueueTestWaitFor([this] { return open.load(); });
    }
};

TEST(SceneLoadQueueTest, RunsJobsInOrderAndSkipsOneCancelledWhileQueued)
{
    SceneLoadQueue queue;
    LoadQueueTestGate gate;
    std::mutex orderMutex;
    std::vector<int> order;
    std::atomic<bool> secondCalled{false};
    auto record = [&](int job) {
        const std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(job);
    };

    const auto first = queue.submit([&](const LoadControl&) {
        record(1);
        gate.passFromJob();
    });
    const auto second = queue.submit([&](const LoadControl&) {
        secondCalled = true;
        record(2);
    });
    const auto third = queue.submit([&](const LoadControl&) { record(3); });
    EXPECT_EQ(third->progress().state, 0);

    ASSERT_TRUE(loadQueueTestWaitFor([&] { return gate.entered.load(); }));
    EXPECT_EQ(first->progress().state, 1);
    EXPECT_EQ(second->progress().state, 0);
    second->cancel();
    gate.open = true;

    ASSERT_TRUE(loadQueueTestFinished(*third));
    ASSERT_TRUE(loadQueueTestFinished(*second));
    const SceneLoadProgress cancelled = second->progress();
    EXPECT_EQ(cancelled.state, 4);
    EXPECT_EQ(cancelled.error, QStringLiteral("Loading cancelled"));
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(first->progress().state, 2);
    EXPECT_EQ(third->progress().state, 2);
    const std::lock_guard<std::mutex> lock(orderMutex);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(SceneLoadQueueTest, FailuresBecomeStateThreeWithTheirText)
{
    struct Case {
        std::function<void(const LoadControl&)> work;
        QString error;
    };
    const Case cases[] = {
        {[](const LoadControl&) { throw std::runtime_error(""); }, QStringLiteral("Loading failed")},
        {[](const LoadControl&) { throw 7; }, QStringLiteral("Unexpected loading failure")},
        {[](const LoadControl&) { throw std::invalid_argument("Bad DEM \xc3\xa9"); },
         QStringLiteral("Bad DEM \u00e9")},
    };
    SceneLoadQueue queue;
    for (const Case& c : cases) {
        const auto task = queue.submit(c.work);
        ASSERT_TRUE(loadQueueTestFinished(*task));
        const SceneLoadProgress progress = task->progress();
        EXPECT_EQ(progress.state, 3);
        EXPECT_EQ(progress.error, c.error);
        EXPECT_EQ(progress.message, QStringLiteral("Starting load"));
    }
}

TEST(SceneLoadQueueTest, EmptyWorkIsRefused)
{
    SceneLoadQueue queue;
    try {
        queue.submit({});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Scene load work must not be empty");
    }
}

TEST(SceneLoadQueueTest, CancelAfterTheLoadFinishedChangesNothing)
{
    SceneLoadQueue queue;
    const auto task = queue.submit([](const LoadControl&) {});
    ASSERT_TRUE(loadQueueTestFinished(*task));
    // A copy of the handle cancels the same load.
    SceneLoadTask copy = *task;
    copy.cancel();
    const SceneLoadProgress progress = task->progress();
    EXPECT_EQ(progress.state, 2);
    EXPECT_EQ(progress.percent, 100);
    EXPECT_EQ(progress.message, QStringLiteral("Ready"));
    EXPECT_TRUE(progress.error.isEmpty());
}

TEST(SceneLoadQueueTest, AnIgnoredCancelStillEndsCancelled)
{
    SceneLoadQueue queue;
    LoadQueueTestGate gate;
    std::atomic<bool> returned{false};
    const auto task = queue.submit([&](const LoadControl&) {
        gate.passFromJob();
        returned = true;
    });
    ASSERT_TRUE(loadQueueTestWaitFor([&] { return gate.entered.load(); }));
    task->cancel();
    gate.open = true;
    ASSERT_TRUE(loadQueueTestFinished(*task));
    EXPECT_TRUE(returned);
    EXPECT_EQ(task->progress().state, 4);
    EXPECT_EQ(task->progress().error, QStringLiteral("Loading cancelled"));
}

TEST(SceneLoadQueueTest, ProgressIsClampedAndReadWhileTheJobReports)
{
    SceneLoadQueue queue;
    LoadQueueTestGate high;
    LoadQueueTestGate low;
    std::atomic<bool> stop{false};
    const auto task = queue.submit([&](const LoadControl& control) {
        control.report(150, QStringLiteral("too far"));
        high.passFromJob();
        control.report(-5, QStringLiteral("too low"));
        low.passFromJob();
        for (int i = 0; !stop; i = (i + 1) % 100)
            control.report(i, QStringLiteral("step %1").arg(i));
    });
    ASSERT_TRUE(loadQueueTestWaitFor([&] { return high.entered.load(); }));
    EXPECT_EQ(task->progress().percent, 100);
    EXPECT_EQ(task->progress().message, QStringLiteral("too far"));
    high.open = true;
    ASSERT_TRUE(loadQueueTestWaitFor([&] { return low.entered.load(); }));
    EXPECT_EQ(task->progress().percent, 0);
    EXPECT_EQ(task->progress().message, QStringLiteral("too low"));
    low.open = true;

    // Reads race the worker's reports; the mutex keeps each copy whole.
    for (int read = 0; read < 20000; ++read) {
        const SceneLoadProgress progress = task->progress();
        ASSERT_GE(progress.percent, 0);
        ASSERT_LE(progress.percent, 100);
        ASSERT_FALSE(progress.message.isEmpty());
    }
    stop = true;
    ASSERT_TRUE(loadQueueTestFinished(*task));
    EXPECT_EQ(task->progress().state, 2);
    EXPECT_EQ(task->progress().message, QStringLiteral("Ready"));
}

TEST(SceneLoadQueueTest, DestroyingTheQueueCancelsAndWaitsForTheRunningJob)
{
    LoadQueueTestGate gate;
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> ended{false};
    std::shared_ptr<SceneLoadTask> task;
    std::shared_ptr<SceneLoadTask> queued;
    {
        SceneLoadQueue queue;
        task = queue.submit([&](const LoadControl& control) {
            gate.entered = true;
            // Polls the control the way a loader does, with a bound.
            sawCancel = loadQueueTestWaitFor([&] { return control.cancelled(); });
            ended = true;
        });
        queued = queue.submit([](const LoadControl&) {});
        ASSERT_TRUE(loadQueueTestWaitFor([&] { return gate.entered.load(); }));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(task->progress().state, 4);
    EXPECT_EQ(queued->progress().state, 4);
}

TEST(SceneLoadQueueTest, LoadsTheFixtureSceneThroughTheLoader)
{
    const Vantrel3D::Testing::SceneInstallationProject* project = Vantrel3D::Testing::interopSceneProject();
    ASSERT_TRUE(project);
    const QString path = project->path();
    std::mutex resultMutex;
    std::unique_ptr<Vantrel3D::LoadedScene> loaded;
    QString loadError;
    std::vector<int> percents;

    SceneLoadQueue queue;
    const auto task = queue.submit([&](const LoadControl& control) {
        // Records the loader's reports beside the queue's own clamp.
        LoadControl observed = control;
        observed.progress = [&](int percent, const QString& text) {
            control.progress(percent, text);
            const std::lock_guard<std::mutex> lock(resultMutex);
            percents.push_back(percent);
        };
        Vantrel3D::SceneOptions options;
        options.imageryPath.clear();
        QString error;
        std::unique_ptr<Vantrel3D::LoadedScene> scene = Vantrel3D::loadPreparedScene(path, options, error, observed);
        if (!scene)
            throw std::runtime_error(error.toStdString());
        const std::lock_guard<std::mutex> lock(resultMutex);
        loaded = std::move(scene);
    });
    ASSERT_TRUE(loadQueueTestFinished(*task));
    const SceneLoadProgress progress = task->progress();
    EXPECT_EQ(progress.state, 2) << progress.error.toStdString();
    EXPECT_EQ(progress.percent, 100);
    const std::lock_guard<std::mutex> lock(resultMutex);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(percents.empty());
}

TEST(SceneLoadQueueTest, AFixtureLoadCancelledWhileRunningEndsCancelled)
{
    const Vantrel3D::Testing::SceneInstallationProject* project = Vantrel3D::Testing::interopSceneProject();
    ASSERT_TRUE(project);
    const QString path = project->path();
    LoadQueueTestGate gate;
    SceneLoadQueue queue;
    const auto task = queue.submit([&](const LoadControl& control) {
        // Holds the loader in its first report until the host has cancelled.
        LoadControl held = control;
        held.progress = [&](int percent, const QString& text) {
            control.progress(percent, text);
            if (!gate.entered)
                gate.passFromJob();
        };
        Vantrel3D::SceneOptions options;
        options.imageryPath.clear();
        QString error;
        // The loader may end by throwing or by returning null with the text.
        Vantrel3D::loadPreparedScene(path, options, error, held);
    });
    ASSERT_TRUE(loadQueueTestWaitFor([&] { return gate.entered.load(); }));
    EXPECT_EQ(task->progress().state, 1);
    task->cancel();
    gate.open = true;
    ASSERT_TRUE(loadQueueTestFinished(*task));
    EXPECT_EQ(task->progress().state, 4);
    EXPECT_EQ(task->progress().error, QStringLiteral("Loading cancelled"));
}

} // namespace
